#include "content/drift_autopilot.h"

#include <algorithm>
#include <cmath>

#include "platform/physics.h"
#include "platform/time.h"

namespace content {

namespace {

constexpr float kStuckSpeed = 0.5f;  // m/s under throttle that counts as not moving
constexpr float kStuckAfter = 1.5f;  // seconds
constexpr float kReverseFor = 1.5f;
constexpr float kHomeReached = 8;  // metres
constexpr float kSpunOut = 4;  // m/s in a slide: too slow to hold it, straighten out
constexpr float kSliding = 20;  // degrees between nose and travel that need catching

engine::Vector3 Flat(engine::Vector3 v) { return {v.x, 0, v.z}; }

// Signed angle in degrees from `from` to `to` about the vertical; positive turns right.
float SignedYaw(engine::Vector3 from, engine::Vector3 to) {
    const float angle = std::atan2(from.z * to.x - from.x * to.z, from.x * to.x + from.z * to.z);
    return glm::degrees(angle);
}

}  // namespace

void DriftAutopilot::Start() {
    if (!car) car = GetComponent<CarController>();
    home = Flat(transform().position());
    Enter(Phase::RunUp);
}

void DriftAutopilot::Enter(Phase next) {
    phase = next;
    phaseStart = engine::Time::time();
    stuckFor = 0;
    if (next == Phase::Slide) ++slidesStarted;
}

CarInput DriftAutopilot::GetCarInput(const CarController& controller) {
    lastInput = Drive(controller);
    return lastInput;
}

CarInput DriftAutopilot::Drive(const CarController& controller) {
    CarInput input;
    const engine::Rigidbody* body = controller.rigidbody();
    if (!body) return input;
    if (parked) {
        input.brake = 1;
        input.handbrake = true;
        return input;
    }
    const float now = engine::Time::time();
    const float inPhase = now - phaseStart;
    const float speed = glm::length(body->velocity());
    const engine::Vector3 position = Flat(controller.transform().position());
    const engine::Vector3 forward = Flat(controller.transform().forward());
    // Positive when the car travels to the right of its nose; steering that way catches a slide.
    const float slip = speed > 2 ? SignedYaw(forward, Flat(body->velocity())) : 0;
    const bool sliding = std::abs(slip) > kSliding && std::abs(slip) < 120;
    const float countersteer = std::clamp(slip / 25.0f, -1.0f, 1.0f);

    if (phase != Phase::Reverse) {
        stuckFor = speed < kStuckSpeed ? stuckFor + engine::Time::deltaTime() : 0;
        if (stuckFor > kStuckAfter) Enter(Phase::Reverse);
    }
    if (phase != Phase::Return && phase != Phase::Reverse && glm::length(position - home) > leashRadius) {
        Enter(Phase::Return);
    }

    switch (phase) {
        case Phase::RunUp:
            input.throttle = sliding ? 0.3f : 1;
            input.steer = countersteer;
            if (controller.forwardSpeed() > runUpSpeed) Enter(Phase::Slide);
            break;
        case Phase::Slide:
            // Full lock and throttle hold the tail out once the handbrake has broken it loose.
            input.throttle = 1;
            input.steer = steerSign;
            input.handbrake = inPhase < kickSeconds;
            if (inPhase > slideSeconds || (inPhase > 1 && speed < kSpunOut)) {
                steerSign = -steerSign;
                Enter(Phase::RunUp);
            }
            break;
        case Phase::Return: {
            const engine::Vector3 toHome = home - position;
            input.steer = sliding ? countersteer : std::clamp(SignedYaw(forward, toHome) / 30.0f, -1.0f, 1.0f);
            input.throttle = sliding ? 0.3f : (speed > 8 ? 0 : 0.7f);
            input.brake = speed > 12 ? 0.5f : 0;
            if (glm::length(toHome) < kHomeReached) Enter(Phase::RunUp);
            break;
        }
        case Phase::Reverse:
            input.throttle = -1;
            input.steer = -steerSign;
            if (inPhase > kReverseFor) Enter(Phase::RunUp);
            break;
    }
    return input;
}

}  // namespace content
