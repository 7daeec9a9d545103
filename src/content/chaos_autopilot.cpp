#include "content/chaos_autopilot.h"

#include <algorithm>
#include <cmath>

#include "challenges/bush_destructable.h"
#include "challenges/bush_splush.h"
#include "challenges/destructable_health.h"
#include "challenges/destructable_prop.h"
#include "challenges/physics_joint_setup.h"
#include "platform/time.h"

namespace content {

namespace {

constexpr float kSharpTurn = 25;   // degrees off the nose that call for the turn speed
constexpr float kStuckAfter = 0.8f;  // seconds without moving under throttle
constexpr float kReverseFor = 1.2f;
constexpr float kPassed = 3;  // metres from a lapped route point that count as there

engine::Vector3 Flat(engine::Vector3 v) { return {v.x, 0, v.z}; }

}  // namespace

bool ChaosAutopilot::Standing(const engine::GameObject* object) {
    if (!object || !object->activeInHierarchy()) return false;
    if (object->GetComponent<DestructableProp>() || object->GetComponent<BushSplush>() ||
        object->GetComponent<BushDestructable>() || object->GetComponent<DestructableHealth>()) {
        return true;
    }
    const PhysicsJointSetup* held = object->GetComponent<PhysicsJointSetup>();
    return held && held->joint;
}

int ChaosAutopilot::NextStanding() const {
    const int count = static_cast<int>(route.size());
    const int start = targetIndex + 1;  // 0 before the first choice
    for (int step = 0; step < count; ++step) {
        const int index = (start + step) % count;
        if (Standing(route[static_cast<std::size_t>(index)].get())) return index;
    }
    return -1;
}

void ChaosAutopilot::Aim(int index, float now) {
    targetIndex = index;
    aimedSince = now;
}

CarInput ChaosAutopilot::GetCarInput(const CarController& controller) {
    CarInput input;
    const float dt = engine::Time::fixedDeltaTime();
    const float now = engine::Time::fixedTime();
    if (parked || route.empty()) {
        input.brake = 1;
        lastInput = input;
        return input;
    }

    // Choose the prop: the current one while it stands and has not taken too long.
    const engine::GameObject* aimed =
        targetIndex >= 0 ? route[static_cast<std::size_t>(targetIndex)].get() : nullptr;
    const engine::Vector3 position = Flat(transform().position());
    if (!lapping) {
        const bool tooLong = aimed && now - aimedSince > giveUpSeconds;
        if (tooLong) ++propsGivenUp;
        if (!Standing(aimed) || tooLong) {
            const int next = NextStanding();
            if (next >= 0) {
                Aim(next, now);
            } else {
                lapping = true;  // everything is broken: keep driving the route
                Aim(std::max(targetIndex, 0), now);
            }
        }
    }
    if (lapping) {
        engine::GameObject* point = route[static_cast<std::size_t>(targetIndex)].get();
        if (!point || glm::distance(Flat(point->transform().position()), position) < kPassed) {
            Aim((targetIndex + 1) % static_cast<int>(route.size()), now);
        }
    }
    engine::GameObject* target = route[static_cast<std::size_t>(targetIndex)].get();
    if (!target) {
        input.brake = 1;
        lastInput = input;
        return input;
    }

    const engine::Vector3 local = glm::inverse(transform().rotation()) * (Flat(target->transform().position()) - position);
    const float angle = glm::degrees(std::atan2(local.x, local.z));
    const float speed = controller.forwardSpeed();

    if (reverseFor > 0) {
        reverseFor -= dt;
        input.throttle = -1;
        input.steer = reverseSteer;
        lastInput = input;
        return input;
    }
    const float wanted = std::abs(angle) > kSharpTurn ? turnSpeed : cruiseSpeed;
    input.steer = std::clamp(angle / controller.maxSteerAngle, -1.0f, 1.0f);
    // One pedal from the speed error: throttle below the wanted speed, brake well above it; less
    // throttle at full lock, so the driven rear wheels do not swing the car round.
    const float pedal = std::clamp((wanted - speed) * 0.35f, -1.0f, 1.0f);
    if (pedal > 0) input.throttle = std::max(pedal, 0.25f) * (1 - 0.6f * std::abs(input.steer));
    else if (pedal < -0.35f) input.brake = -pedal;
    const bool pushing = input.throttle > 0 && std::abs(speed) < 0.5f;
    stuckFor = pushing ? stuckFor + dt : 0;
    if (stuckFor > kStuckAfter) {
        stuckFor = 0;
        reverseFor = kReverseFor;
        // Backing out with the wheel the other way turns the nose towards the prop again.
        reverseSteer = angle > 0 ? -1.0f : 1.0f;
    }
    lastInput = input;
    return input;
}

}  // namespace content
