#pragma once
#include "platform/physics.h"
#include "remote/interpolator_base.h"

// Steers the model's rigid body toward `to` with distance-dependent smoothing and blends its
// velocities, so the remote car keeps interacting physically with the world.
class InterpolatorRB : public InterpolatorBase {
public:
    // Empty until InitializeRB; the interpolator stays idle while it is.
    engine::Ref<engine::Rigidbody> RB;
    // Rates per second; position and velocity ones are scaled by the distance factor.
    float PositionLerpSpeed = 2;
    float RotationLerpSpeed = 4;
    float VelocityLerpSpeed = 5;
    float newLerpSpeed = 0;

    // Takes the model's body and halves its mass.
    void InitializeRB(engine::Rigidbody* _rb);

    void Update() override;

protected:
    void InterpolatePosition() override;
    void Teleport(const TransformOnlineData& target) override;

private:
    void SyncRigidbody();
    // Distance to the local player / 15, within 0.2..1.5; 1 without a local player.
    float DistanceFactor(engine::Vector3 position) const;
};
