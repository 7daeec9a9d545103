#include "challenges/physics_joint_setup.h"

#include <algorithm>
#include <cstdlib>

#include "challenges/chaos_manager.h"
#include "platform/numbers.h"

void PhysicsJointSetup::Awake() {
    const float s = glm::length(transform().localScale());
    // Far outside the usual sizes the configured mass is kept as it is.
    if (s > 0.1f && s < 2.0f) mass *= s;

    rb = GetComponent<engine::Rigidbody>();
    if (!rb) {
        engine::Rigidbody* body = gameObject().AddComponent<engine::Rigidbody>();
        body->SetMass(mass);
        body->SetDrag(0.1f);
        body->SetAngularDrag(0.2f);
        rb = body;
    }

    joint = GetComponent<engine::ConfigurableJoint>();
    if (joint) return;
    engine::ConfigurableJoint* j = gameObject().AddComponent<engine::ConfigurableJoint>();
    using Motion = engine::ConfigurableJointMotion;
    j->connectedBody = nullptr;
    j->anchor = engine::Vector3(0);
    j->xMotion = j->yMotion = j->zMotion = Motion::Locked;
    const Motion angular = angleLimit == 0 ? Motion::Locked : Motion::Limited;
    j->angularXMotion = j->angularYMotion = j->angularZMotion = angular;
    if (angleLimit != 0) {
        j->linearLimit = {static_cast<float>(angleLimit), 0.1f, 0};
        j->linearLimitSpring = {100000, 1};
        // The angle is what limits a held object that may turn: every axis swings as far.
        const float degrees = static_cast<float>(std::abs(angleLimit));
        j->lowAngularXLimit = {-std::min(degrees, 180.0f), 0.1f, 0};
        j->highAngularXLimit = {std::min(degrees, 180.0f), 0.1f, 0};
        j->angularYLimit = {std::min(degrees, 90.0f), 0.1f, 0};
        j->angularZLimit = {std::min(degrees, 90.0f), 0.1f, 0};
    }
    j->breakForce = mass * 300;
    j->breakTorque = mass * 300;
    // Added already enabled: it must take the settings made after it.
    j->Rebuild();
    joint = j;
}

int PhysicsJointSetup::BreakReward() const { return num::TruncToInt(mass * 0.125f) + 10; }

void PhysicsJointSetup::OnJointBreak(float) {
    ChaosManager* chaos = ChaosManager::Instance();
    if (!chaos) return;
    chaos->IncreaseScoreIfNear(BreakReward(), transform().position());
    if (rb) rb->SetInterpolation(engine::RigidbodyInterpolation::Interpolate);
}
