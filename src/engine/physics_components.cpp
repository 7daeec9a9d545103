// The game-facing physics components and the Physics facade, forwarding to the world's Bullet side.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/physics_world.h"

namespace engine {

using detail::BodyRecord;

namespace {

PhysicsWorld& PhysicsOf(const Component& c) { return c.gameObject().world().System<PhysicsWorld>(); }
// Can come back null, so the disable paths test it first: a component whose world has no physics
// system has nothing to unregister.
PhysicsWorld* ExistingPhysicsOf(const Component& c) { return c.gameObject().world().FindSystem<PhysicsWorld>(); }

// The static Physics calls have no component to reach a world through, so they depend on the
// current one. Calling them with no world current ends the process instead of returning a default.
PhysicsWorld& CurrentPhysics() {
    World* w = World::Current();
    if (!w) {
        std::fprintf(stderr, "engine: no current world\n");
        std::abort();
    }
    return w->System<PhysicsWorld>();
}

// An explicit Ignore or Collide wins over the world's setting; any other value falls back to
// queriesHitTriggers as it stands at the time of the query.
bool HitTriggers(const PhysicsWorld& physics, QueryTriggerInteraction q) {
    if (q == QueryTriggerInteraction::Ignore) return false;
    if (q == QueryTriggerInteraction::Collide) return true;
    return physics.queriesHitTriggers;
}

btVector3 V(Vector3 v) { return PhysicsWorld::ToBullet(v); }
Vector3 V(const btVector3& v) { return PhysicsWorld::ToVector(v); }

}  // namespace

// ---- Rigidbody ----

void Rigidbody::OnEnable() { PhysicsOf(*this).AddBody(*this); }

void Rigidbody::OnDisable() {
    if (PhysicsWorld* physics = ExistingPhysicsOf(*this)) physics->RemoveBody(*this);
}

// Before the body is registered, the transform is the only source of the pose; afterwards the
// Bullet body is, once pending changes have been synced.
Vector3 Rigidbody::position() const {
    if (!record) return transform().position();
    PhysicsOf(*this).SyncIfChanged();
    const btTransform& pose = record->body->getWorldTransform();
    // Bullet puts a body's origin at its centre of mass, so the rotated offset is taken off to get
    // back to the object's own origin. With an unrotated body at (5, 3, 0) and a centre of mass of
    // (0, 1, 0), the result is (5, 2, 0).
    return V(pose.getOrigin()) - PhysicsWorld::ToQuaternion(pose.getRotation()) * record->centerOfMass;
}

// The transform has to be written first: Teleport receives only the record, not the new value.
void Rigidbody::SetPosition(Vector3 value) {
    transform().SetPosition(value);
    if (record) PhysicsOf(*this).Teleport(*record);
}

// No centre of mass correction is needed here, because shifting the origin does not change an
// orientation.
Quaternion Rigidbody::rotation() const {
    if (!record) return transform().rotation();
    return PhysicsWorld::ToQuaternion(record->body->getWorldTransform().getRotation());
}

void Rigidbody::SetRotation(const Quaternion& value) {
    transform().SetRotation(value);
    if (record) PhysicsOf(*this).Teleport(*record);
}

Vector3 Rigidbody::velocity() const { return record ? V(record->body->getLinearVelocity()) : storedVelocity; }

// Without a record the value is stored, and velocity() reads it back from there. With one, a
// kinematic body ignores the call, and any other body is woken, since Bullet does not move a
// sleeping body however large its velocity.
void Rigidbody::SetVelocity(Vector3 value) {
    if (!record) {
        storedVelocity = value;
        return;
    }
    if (kinematic) return;
    record->body->setLinearVelocity(V(value));
    record->body->activate(true);
}

Vector3 Rigidbody::angularVelocity() const {
    return record ? V(record->body->getAngularVelocity()) : storedAngularVelocity;
}

void Rigidbody::SetAngularVelocity(Vector3 value) {
    if (!record) {
        storedAngularVelocity = value;
        return;
    }
    if (kinematic) return;
    record->body->setAngularVelocity(V(value));
    record->body->activate(true);
}

// The floor keeps the mass above zero, which Bullet would take to mean an immovable static body.
// SetMass(0) therefore stores 1e-7.
void Rigidbody::SetMass(float value) {
    massValue = std::max(value, 1e-7f);
    if (record) PhysicsOf(*this).UpdateMass(*record);
}

void Rigidbody::SetDrag(float value) { dragValue = std::max(value, 0.0f); }
void Rigidbody::SetAngularDrag(float value) { angularDragValue = std::max(value, 0.0f); }

void Rigidbody::SetUseGravity(bool value) {
    gravity = value;
    if (record) {
        PhysicsOf(*this).ApplyGravitySetting(*record);
        // A sleeping body would not react to the new gravity setting until something else woke it.
        record->body->activate(true);
    }
}

void Rigidbody::SetIsKinematic(bool value) {
    // Setting the same value again must not report a body change to the physics world.
    if (kinematic == value) return;
    kinematic = value;
    if (record) PhysicsOf(*this).BodyChanged(*record);
}

// The record holds the offset with the object's scale already applied, so this divides it out
// again to give a local value. A recorded (0, 2, 0) under a scale of (1, 4, 1) comes back as (0,
// 0.5, 0).
Vector3 Rigidbody::centerOfMass() const {
    if (!record) return centerOfMassSet ? customCenterOfMass : Vector3(0);
    PhysicsOf(*this).SyncIfChanged();
    Vector3 scale = transform().lossyScale();
    // An axis scaled to nearly zero yields 0 instead of a division by zero.
    auto safe = [](float s) { return std::abs(s) < 1e-12f ? 0.0f : 1.0f / s; };
    return record->centerOfMass * Vector3(safe(scale.x), safe(scale.y), safe(scale.z));
}

void Rigidbody::SetCenterOfMass(Vector3 local) {
    centerOfMassSet = true;
    customCenterOfMass = local;
    if (record) PhysicsOf(*this).CenterOfMassChanged(*record);
}

// The custom value stays in its field but is ignored while the flag is false.
void Rigidbody::ResetCenterOfMass() {
    centerOfMassSet = false;
    if (record) PhysicsOf(*this).CenterOfMassChanged(*record);
}

Vector3 Rigidbody::worldCenterOfMass() const {
    if (!record) return transform().TransformPoint(centerOfMass());
    PhysicsOf(*this).SyncIfChanged();
    return V(record->body->getWorldTransform().getOrigin());
}

// With a body this only leaves a target on the record; the pose does not change during the call,
// and a second call replaces the first target. Without one, the transform moves at once.
void Rigidbody::MovePosition(Vector3 target) {
    if (!record) {
        transform().SetPosition(target);
        return;
    }
    record->hasMovePosition = true;
    record->movePosition = target;
}

void Rigidbody::MoveRotation(const Quaternion& target) {
    if (!record) {
        transform().SetRotation(target);
        return;
    }
    record->hasMoveRotation = true;
    record->moveRotation = glm::normalize(target);
}

// Force and Acceleration add to Bullet's force accumulator and take effect over the step, while
// Impulse and VelocityChange alter the velocity immediately. Unregistered and kinematic bodies
// ignore all four.
void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
    if (!record || kinematic) return;
    btRigidBody& body = *record->body;
    switch (mode) {
        case ForceMode::Force: body.applyCentralForce(V(force)); break;
        // Bullet divides by the mass, so multiplying by it first makes the result independent of
        // mass. An acceleration of 10 on a mass of 2 is applied as a force of 20.
        case ForceMode::Acceleration: body.applyCentralForce(V(force * massValue)); break;
        case ForceMode::Impulse: body.applyCentralImpulse(V(force)); break;
        case ForceMode::VelocityChange: body.applyCentralImpulse(V(force * massValue)); break;
    }
    body.activate(true);
}

void Rigidbody::AddRelativeForce(Vector3 localForce, ForceMode mode) {
    AddForce(transform().TransformDirection(localForce), mode);
}

void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
    if (!record || kinematic) return;
    btRigidBody& body = *record->body;
    btVector3 t = V(torque);
    if (mode == ForceMode::Acceleration || mode == ForceMode::VelocityChange) {
        // Mass-free modes give the angular acceleration (or change) itself.
        btMatrix3x3 invInertia = body.getInvInertiaTensorWorld();
        // Bullet will multiply by the inverse inertia, so multiplying by the inertia here cancels
        // it out. When the determinant is too close to zero to invert, the vector goes through
        // unchanged.
        if (std::abs(invInertia.determinant()) > 1e-12f) t = invInertia.inverse() * t;
    }
    if (mode == ForceMode::Force || mode == ForceMode::Acceleration) {
        body.applyTorque(t);
    } else {
        body.applyTorqueImpulse(t);
    }
    body.activate(true);
}

void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 worldPoint, ForceMode mode) {
    if (!record || kinematic) return;
    btRigidBody& body = *record->body;
    // Bullet expects the point relative to the centre of mass, in world axes; the length of this
    // arm decides how much spin the force adds.
    btVector3 arm = V(worldPoint) - body.getWorldTransform().getOrigin();
    switch (mode) {
        case ForceMode::Force: body.applyForce(V(force), arm); break;
        case ForceMode::Acceleration: body.applyForce(V(force * massValue), arm); break;
        case ForceMode::Impulse: body.applyImpulse(V(force), arm); break;
        case ForceMode::VelocityChange: body.applyImpulse(V(force * massValue), arm); break;
    }
    body.activate(true);
}

void Rigidbody::AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius,
                                  float upwardsModifier, ForceMode mode) {
    if (!record || kinematic) return;
    Vector3 centre = worldCenterOfMass();
    float distance = glm::length(centre - explosionPosition);
    // A radius of zero or less means no range limit and no falloff.
    if (explosionRadius > 0 && distance >= explosionRadius) return;
    // The strength falls off linearly: a force of 100 with radius 10 at distance 4 gives 60.
    float strength = explosionRadius > 0 ? explosionForce * (1 - distance / explosionRadius) : explosionForce;
    // Lowering the blast point tilts the push upwards but leaves the strength alone, which was
    // worked out from the true point. For a body at (3, 0, 0), a blast at the origin and a
    // modifier of 4, away is (3, 4, 0) and the direction (0.6, 0.8, 0).
    Vector3 away = centre - (explosionPosition - kVectorUp * upwardsModifier);
    float length = glm::length(away);
    // A body right on the shifted blast point has no direction of its own and is pushed straight
    // up.
    Vector3 direction = length > 1e-6f ? away / length : kVectorUp;
    AddForce(direction * strength, mode);
}

// Adds the spin's contribution at that point to the linear velocity. Without a body, the stored
// linear velocity is returned for every point.
Vector3 Rigidbody::GetPointVelocity(Vector3 worldPoint) const {
    if (!record) return storedVelocity;
    PhysicsOf(*this).SyncIfChanged();
    const btRigidBody& body = *record->body;
    return V(body.getVelocityInLocalPoint(V(worldPoint) - body.getWorldTransform().getOrigin()));
}

bool Rigidbody::IsSleeping() const {
    return record && record->body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::WakeUp() {
    if (record && !kinematic) record->body->activate(true);
}

// ---- colliders ----

void Collider::OnEnable() { PhysicsOf(*this).AddCollider(*this); }

void Collider::OnDisable() {
    if (PhysicsWorld* physics = ExistingPhysicsOf(*this)) physics->RemoveCollider(*this);
}

// A character controller never reports a body. A record that is up to date answers directly; while
// it is missing or dirty, the hierarchy is searched instead, from this object upwards, and the
// nearest active and enabled Rigidbody wins.
Rigidbody* Collider::attachedRigidbody() const {
    if (dynamic_cast<const CharacterController*>(this)) return nullptr;
    if (record && !record->dirty) return record->body ? record->body->component : nullptr;
    for (const Transform* t = &transform(); t; t = t->parent()) {
        for (const auto& c : t->gameObject().components()) {
            auto* rb = dynamic_cast<Rigidbody*>(c.get());
            if (rb && rb->isActiveAndEnabled()) return rb;
        }
    }
    return nullptr;
}

void MeshCollider::SetSharedMesh(std::shared_ptr<Mesh> value) {
    mesh = std::move(value);
    // The counter moves on every assignment, even when the same mesh is assigned again.
    ++version;
}

// ---- joints ----

void ConfigurableJoint::OnEnable() { PhysicsOf(*this).AddJoint(*this); }

void ConfigurableJoint::OnDisable() {
    if (PhysicsWorld* physics = ExistingPhysicsOf(*this)) physics->RemoveJoint(*this);
}

void ConfigurableJoint::Rebuild() {
    if (record) PhysicsOf(*this).RebuildJoint(*this);
}

// ---- Physics ----

bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    RaycastHit ignored;
    return Raycast(origin, direction, ignored, maxDistance, layerMask, triggers);
}

bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    PhysicsWorld& physics = CurrentPhysics();
    // Must come before the cast, because CastRay does not prepare the world itself.
    physics.PrepareQueries();
    return physics.CastRay(origin, direction, maxDistance, layerMask, HitTriggers(physics, triggers), nullptr,
                           hitInfo);
}

std::vector<Collider*> Physics::OverlapSphere(Vector3 position, float radius, int layerMask,
                                              QueryTriggerInteraction triggers) {
    PhysicsWorld& physics = CurrentPhysics();
    physics.PrepareQueries();
    return physics.OverlapSphere(position, radius, layerMask, HitTriggers(physics, triggers));
}

void Physics::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
    CurrentPhysics().IgnoreLayerCollision(layer1, layer2, ignore);
}

bool Physics::GetIgnoreLayerCollision(int layer1, int layer2) {
    // Layers run from 0 to 31; anything outside is reported as not ignored, without touching the
    // physics world.
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) return false;
    return !CurrentPhysics().LayersCollide(layer1, layer2);
}

Vector3 Physics::gravity() { return CurrentPhysics().gravity(); }
void Physics::SetGravity(Vector3 value) { CurrentPhysics().SetGravity(value); }
bool Physics::queriesHitTriggers() { return CurrentPhysics().queriesHitTriggers; }
void Physics::SetQueriesHitTriggers(bool value) { CurrentPhysics().queriesHitTriggers = value; }

}  // namespace engine
