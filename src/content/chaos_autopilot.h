#pragma once
#include <vector>

#include "platform/scene.h"
#include "platform/vehicle.h"

namespace content {

// Drives into the chaos level's props one after the other, in the order of its route: it aims
// at the next prop still standing, slows for sharp turns, backs off and tries again when a
// solid prop has stopped it, and gives a prop up after a while. With every prop broken it keeps
// lapping the route.
class ChaosAutopilot : public engine::Component, public CarDriver {
public:
    engine::Ref<CarController> car;
    std::vector<engine::Ref<engine::GameObject>> route;
    float cruiseSpeed = 12;  // m/s towards a prop straight ahead
    float turnSpeed = 6;     // m/s while the prop is well off to a side
    float giveUpSeconds = 10;

    bool parked = false;  // brakes to a stop and stays there

    CarInput lastInput;
    int targetIndex = -1;  // into route; -1 before the first choice
    int propsGivenUp = 0;

    // Whether the object is a prop that can still be broken.
    static bool Standing(const engine::GameObject* object);

    CarInput GetCarInput(const CarController& controller) override;

private:
    // The next route entry still standing after the current one, or -1.
    int NextStanding() const;
    void Aim(int index, float now);

    float aimedSince = 0;
    float stuckFor = 0;
    float reverseFor = 0;
    float reverseSteer = 0;
    bool lapping = false;
};

}  // namespace content
