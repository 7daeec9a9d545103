#pragma once
#include "platform/event.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

// Put on the local car: every hit the car takes becomes a chaos reward.
class CarDemolitionScore : public engine::Component {
public:
    void OnTakeDagame(const DamageRecord& damage);
    // Stops listening to the car's damage and removes this component.
    void RemoveDamageSys();
    // The reward for a hit: |force|^0.66 x 0.35, truncated.
    static int DamageReward(engine::Vector3 damageForce);

    void Start() override;

private:
    engine::Subscription damageSubscription;
};
