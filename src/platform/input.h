#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace engine {

enum class KeyCode {
    None, Tab, B, T, LeftShift, Escape, Space, Return, W, A, S, D, E, F, R, Q, Alpha1, Alpha2, Alpha3,
    UpArrow, DownArrow, LeftArrow, RightArrow, Mouse0,
};

enum class CursorLockMode { None, Locked, Confined };

// A world's input: what the player (or a test) has pressed, sampled at the start of each frame.
class InputState {
public:
    // Injection.
    void PressKey(KeyCode key);
    void ReleaseKey(KeyCode key);
    // "Horizontal"/"Vertical": the raw target the smoothed axis moves toward, -1..1.
    void SetAxis(std::string_view axis, float value);
    // "Mouse X"/"Mouse Y": movement since the last frame.
    void MoveMouse(float dx, float dy);
    void SetKeyboardPresent(bool present) { keyboard = present; }

    // Queries for the current frame.
    bool GetKeyDown(KeyCode key) const { return downThisFrame.count(key) != 0; }
    bool GetKey(KeyCode key) const { return heldThisFrame.count(key) != 0; }
    bool GetKeyUp(KeyCode key) const { return upThisFrame.count(key) != 0; }
    float GetAxis(std::string_view axis) const;
    float GetAxisRaw(std::string_view axis) const;
    bool keyboardPresent() const { return keyboard; }

    CursorLockMode lockState = CursorLockMode::None;
    bool cursorVisible = true;

    // Called by the world at the start of a frame with its unscaled delta.
    void BeginFrame(float unscaledDelta);

private:
    std::set<KeyCode> held, pressedSinceFrame, releasedSinceFrame;
    std::set<KeyCode> heldThisFrame, downThisFrame, upThisFrame;
    std::map<std::string, float, std::less<>> axisTarget, axisValue;
    float mouseX = 0, mouseY = 0, mouseXFrame = 0, mouseYFrame = 0;
    bool keyboard = true;
};

class Input {
public:
    static InputState& state();
    static bool GetKeyDown(KeyCode key) { return state().GetKeyDown(key); }
    static bool GetKey(KeyCode key) { return state().GetKey(key); }
    static bool GetKeyUp(KeyCode key) { return state().GetKeyUp(key); }
    static float GetAxis(std::string_view axis) { return state().GetAxis(axis); }
    static float GetAxisRaw(std::string_view axis) { return state().GetAxisRaw(axis); }
    static bool keyboardPresent() { return state().keyboardPresent(); }
};

class Cursor {
public:
    static CursorLockMode lockState() { return Input::state().lockState; }
    static void SetLockState(CursorLockMode mode) { Input::state().lockState = mode; }
    static bool visible() { return Input::state().cursorVisible; }
    static void SetVisible(bool value) { Input::state().cursorVisible = value; }
};

}  // namespace engine
