#pragma once
#include "platform/physics.h"
#include "platform/scene.h"

// Holds its object to the world with a breakable joint whose strength follows the object's
// mass; a break near the local car is a chaos reward.
class PhysicsJointSetup : public engine::Component {
public:
    float mass = 100;
    int angleLimit = 0;
    engine::Ref<engine::ConfigurableJoint> joint;
    engine::Ref<engine::Rigidbody> rb;

    // The reward for a break: mass / 8 truncated, plus 10.
    int BreakReward() const;

    void Awake() override;
    void OnJointBreak(float breakForce) override;
};
