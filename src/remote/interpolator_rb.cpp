#include "remote/interpolator_rb.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/time.h"
#include "player/player_game_object.h"

namespace {
// Beyond about 54.77 units the body is put on its target instead of being steered there.
constexpr float kSteerSqrDistance = 3000;

float Clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
}  // namespace

void InterpolatorRB::InitializeRB(engine::Rigidbody* _rb) {
    if (!_rb) {
        engine::Log::Error("Null rb", this);
        return;
    }
    RB = _rb;
    _rb->SetMass(_rb->mass() * 0.5f);
}

void InterpolatorRB::Update() {
    if (RB) InterpolatorBase::Update();
}

void InterpolatorRB::InterpolatePosition() {
    SyncRigidbody();
    AdvanceTarget();
}

void InterpolatorRB::SyncRigidbody() {
    engine::Rigidbody& body = *RB;
    // game time: a slowed game slows the smoothing, while the tick clock stays in real time
    const float dt = engine::Time::deltaTime();
    const engine::Vector3 p = body.position();
    const float f = DistanceFactor(p);

    newLerpSpeed = f * PositionLerpSpeed;
    const engine::Vector3 toTarget = to.Position - p;
    engine::Quaternion rotation;
    if (glm::dot(toTarget, toTarget) < kSteerSqrDistance) {
        body.MovePosition(p + toTarget * Clamp01(newLerpSpeed * dt));
        rotation = engine::Nlerp(body.rotation(), to.Rotation, RotationLerpSpeed * dt);
    } else {
        body.MovePosition(to.Position);
        rotation = to.Rotation;
    }
    body.MoveRotation(rotation);

    newLerpSpeed = f * VelocityLerpSpeed;
    const float s = Clamp01(newLerpSpeed * dt);
    const engine::Vector3 v = body.velocity();
    const engine::Vector3 w = body.angularVelocity();
    body.SetVelocity(v + (to.Velocity - v) * s);
    body.SetAngularVelocity(w + (to.AngularVelocity - w) * s);
}

void InterpolatorRB::Teleport(const TransformOnlineData& target) {
    engine::Rigidbody& body = *RB;
    body.SetPosition(target.Position);
    body.SetRotation(target.Rotation);
    // this frame's steering move is still pending and would pull the body back
    body.MovePosition(target.Position);
    body.MoveRotation(target.Rotation);
    body.SetVelocity(engine::Vector3{0});
    body.SetAngularVelocity(engine::Vector3{0});
}

float InterpolatorRB::DistanceFactor(engine::Vector3 position) const {
    const PlayerGameObject* local = PlayerGameObject::Instance.get().get();
    if (!local) return 1;
    const float distance = glm::distance(position, local->transform().position());
    return std::clamp(distance / 15.0f, 0.2f, 1.5f);
}
