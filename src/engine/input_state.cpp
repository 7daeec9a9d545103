#include <algorithm>
#include <cmath>

#include "platform/input.h"

namespace engine {

namespace {
// Smoothed axes move toward their target at this many units per second and snap through 0
// when the direction reverses.
constexpr float kAxisSensitivity = 3;
constexpr float kAxisGravity = 3;
}  // namespace

void InputState::PressKey(KeyCode key) {
    held.insert(key);
    pressedSinceFrame.insert(key);
}

void InputState::ReleaseKey(KeyCode key) {
    if (held.erase(key)) releasedSinceFrame.insert(key);
}

void InputState::SetAxis(std::string_view axis, float value) {
    axisTarget[std::string(axis)] = std::clamp(value, -1.0f, 1.0f);
}

void InputState::MoveMouse(float dx, float dy) {
    mouseX += dx;
    mouseY += dy;
}

float InputState::GetAxis(std::string_view axis) const {
    if (axis == "Mouse X") return mouseXFrame;
    if (axis == "Mouse Y") return mouseYFrame;
    auto it = axisValue.find(axis);
    return it == axisValue.end() ? 0 : it->second;
}

float InputState::GetAxisRaw(std::string_view axis) const {
    if (axis == "Mouse X") return mouseXFrame;
    if (axis == "Mouse Y") return mouseYFrame;
    auto it = axisTarget.find(axis);
    return it == axisTarget.end() ? 0 : it->second;
}

void InputState::BeginFrame(float unscaledDelta) {
    downThisFrame = pressedSinceFrame;
    upThisFrame = releasedSinceFrame;
    heldThisFrame = held;
    // A tap that went down and up between two frames still counts as held for this frame.
    for (KeyCode k : pressedSinceFrame) heldThisFrame.insert(k);
    pressedSinceFrame.clear();
    releasedSinceFrame.clear();
    mouseXFrame = mouseX;
    mouseYFrame = mouseY;
    mouseX = mouseY = 0;
    for (auto& [name, target] : axisTarget) {
        float& value = axisValue[name];
        if (target != 0 && value != 0 && std::signbit(target) != std::signbit(value)) value = 0;
        float rate = target == 0 ? kAxisGravity : kAxisSensitivity;
        float step = rate * unscaledDelta;
        if (std::abs(target - value) <= step) {
            value = target;
        } else {
            value += target > value ? step : -step;
        }
    }
}

}  // namespace engine
