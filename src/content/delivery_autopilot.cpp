#include "content/delivery_autopilot.h"

#include <algorithm>
#include <cmath>

#include "challenges/delivery_manager.h"
#include "platform/physics.h"
#include "platform/time.h"

namespace content {

namespace {

constexpr float kStuckSpeed = 0.4f;  // m/s under throttle that counts as not moving
constexpr float kStuckAfter = 2;     // seconds
constexpr float kReverseFor = 1.5f;
constexpr float kOnAxis = 1.2f;      // metres off the axis that still count as on it
constexpr float kLinedUp = 12;       // degrees off the axis that still count as lined up
constexpr float kSpinRpm = 6500;     // engine speed at a crawl that means wheelspin
constexpr float kJoin = 0.4f;        // per metre off the axis: how steeply it heads back to it

engine::Vector3 Flat(engine::Vector3 v) { return {v.x, 0, v.z}; }

engine::Vector3 Direction(engine::Vector3 v) {
    const float length = glm::length(v);
    return length > 1e-4f ? v / length : engine::Vector3{0, 0, 1};
}

// Signed angle in degrees from `from` to `to` about the vertical; positive turns right.
float SignedYaw(engine::Vector3 from, engine::Vector3 to) {
    return glm::degrees(std::atan2(from.z * to.x - from.x * to.z, from.x * to.x + from.z * to.z));
}

}  // namespace

void DeliveryAutopilot::Start() {
    if (!car) car = GetComponent<CarController>();
}

void DeliveryAutopilot::Enter(Phase next) {
    phase = next;
    phaseStart = engine::Time::time();
    stuckFor = 0;
}

void DeliveryAutopilot::Retarget(const DeliveryPoint& point, engine::Vector3 position) {
    // Come in from the end of the axis the car is on; either way round counts as lined up.
    const engine::Vector3 forward = Direction(Flat(point.transform().forward()));
    const engine::Vector3 centre = Flat(point.transform().position());
    axis = glm::dot(centre - position, forward) >= 0 ? forward : -forward;
    const float along = glm::dot(centre - position, axis);
    Enter(along > runUp ? Phase::Approach : Phase::SwingOut);
}

CarInput DeliveryAutopilot::GetCarInput(const CarController& controller) {
    lastInput = Drive(controller);
    return lastInput;
}

CarInput DeliveryAutopilot::Drive(const CarController& controller) {
    CarInput input;
    const engine::Rigidbody* body = controller.rigidbody();
    DeliveryManager* manager = DeliveryManager::Instance();
    DeliveryPoint* point = manager ? manager->CurrentPoint() : nullptr;
    if (!body || parked || !point) {
        input.brake = 1;
        input.handbrake = true;
        return input;
    }
    const engine::Vector3 position = Flat(controller.transform().position());
    const engine::Vector3 forward = Direction(Flat(controller.transform().forward()));
    if (target != point) {
        target = point;
        Retarget(*point, position);
    }
    const float inPhase = engine::Time::time() - phaseStart;
    const float speed = glm::length(body->velocity());
    const engine::Vector3 centre = Flat(point->transform().position());
    const float along = glm::dot(centre - position, axis);  // still to go along the axis
    const engine::Vector3 offAxis = (centre - position) - axis * along;
    const float lateral = glm::length(offAxis);
    const float headingError = std::abs(SignedYaw(forward, axis));

    if (phase == Phase::SwingOut || phase == Phase::Approach) {
        const bool pushing = lastInput.throttle > 0.2f;
        stuckFor = speed < kStuckSpeed && pushing ? stuckFor + engine::Time::deltaTime() : 0;
        if (stuckFor > kStuckAfter) Enter(Phase::Reverse);
    }

    auto steerTowards = [&](engine::Vector3 aim) {
        return std::clamp(SignedYaw(forward, aim - position) / 25.0f, -1.0f, 1.0f);
    };
    auto holdSpeed = [&](float wanted) {
        const float forwardSpeed = controller.forwardSpeed();
        if (forwardSpeed > wanted + 0.5f) {
            input.brake = std::clamp((forwardSpeed - wanted) / 3.0f, 0.2f, 1.0f);
        } else if (forwardSpeed < wanted) {
            input.throttle = std::clamp((wanted - forwardSpeed) / 2.0f, 0.25f, 1.0f);
        }
    };

    switch (phase) {
        case Phase::SwingOut: {
            // Out to a spot on the axis, far enough back to have a straight run in.
            const engine::Vector3 start = centre - axis * (runUp + lookAhead);
            input.steer = steerTowards(start);
            holdSpeed(std::abs(input.steer) > 0.8f ? 5.0f : cruiseSpeed * 0.8f);
            if (glm::length(start - position) < 6) Enter(Phase::Approach);
            break;
        }
        case Phase::Approach: {
            const bool lined = lateral < kOnAxis && headingError < kLinedUp;
            if (along < stopWithin || (along < 1.5f && lined && speed < 0.3f)) {
                if (lateral > 1.5f) {
                    Enter(Phase::SwingOut);
                    break;
                }
                Enter(Phase::Hold);
                ++pointsReached;
                input.brake = 1;
                break;
            }
            // Too close to straighten out before the point: swing out and come again.
            if (along < lookAhead && (lateral > kOnAxis || headingError > kLinedUp)) {
                Enter(Phase::SwingOut);
                break;
            }
            // Head for the axis the more steeply the farther off it the car is, so it joins the
            // axis well before the point and runs in along it.
            const engine::Vector3 right{axis.z, 0, -axis.x};
            const float offSide = glm::dot(position - centre, right);
            const engine::Vector3 wantedHeading = Direction(axis - right * std::clamp(kJoin * offSide, -1.7f, 1.7f));
            const float turn = SignedYaw(forward, wantedHeading);
            input.steer = std::clamp(turn / 25.0f, -1.0f, 1.0f);
            const float turning = std::clamp(std::abs(turn) / 60.0f, 0.0f, 1.0f);
            const float wanted = std::clamp(0.7f * along, 1.2f, cruiseSpeed * 0.7f) * (1 - 0.6f * turning);
            holdSpeed(std::max(wanted, 1.2f));
            break;
        }
        case Phase::Hold:
            input.brake = 1;
            // Slid off the point while stopping: line up again.
            if (inPhase > 1 && (std::abs(along) > 1.8f || lateral > 1.5f)) Retarget(*point, position);
            // Standing there long after the hold should have been done: the point did not take it.
            if (inPhase > manager->stayInTriggerTime + 2) Enter(Phase::SwingOut);
            break;
        case Phase::Reverse:
            input.throttle = -0.8f;
            input.steer = -steerTowards(centre);
            if (inPhase > kReverseFor) Enter(Phase::Approach);
            break;
    }
    // Wheels spinning on the spot push nothing: let them grip again.
    if (controller.engineRpm() > kSpinRpm && std::abs(controller.forwardSpeed()) < 4) input.throttle = 0;
    return input;
}

}  // namespace content
