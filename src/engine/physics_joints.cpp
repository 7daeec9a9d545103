// Configurable joints on Bullet's 6-DoF constraint, and their breaking.
#include <algorithm>
#include <cmath>

#include "engine/physics_world.h"

namespace engine {

using detail::BodyRecord;
using detail::JointRecord;

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// The middle angle of the constraint's rotation order must stay short of a right angle.
constexpr float kMaxYLimit = 89.0f;

// Lower > upper frees a motion, lower == upper locks it.
void Range(ConfigurableJointMotion motion, float low, float high, float& lower, float& upper) {
    // Limited sorts its two ends, because a reversed pair would read as lower > upper and free the
    // motion: 30 and -10 become the range -10 to 30.
    switch (motion) {
        case ConfigurableJointMotion::Locked: lower = upper = 0; break;
        case ConfigurableJointMotion::Limited: lower = std::min(low, high); upper = std::max(low, high); break;
        case ConfigurableJointMotion::Free: lower = 1; upper = -1; break;
    }
}

// A spring on a limit, as the error reduction and softness the solver understands.
void SoftenLimit(btGeneric6DofSpring2Constraint& c, int axis, const SoftJointLimitSpring& spring, float dt) {
    // No spring leaves the limit hard. Otherwise a spring of 100 with a damper of 2 and a step of
    // 0.02 gives k = 2 and a denominator of 4, so an error reduction of 0.5 and a softness of
    // 0.25.
    if (spring.spring <= 0) return;
    float k = spring.spring * dt;
    float denominator = k + std::max(spring.damper, 0.0f);
    c.setParam(BT_CONSTRAINT_STOP_ERP, k / denominator, axis);
    c.setParam(BT_CONSTRAINT_STOP_CFM, 1.0f / denominator, axis);
}

}  // namespace

// Only registers the joint; BuildJoint creates the constraint later, when the bodies are
// available. The list owns the record and the component keeps a plain pointer to it, which stays
// valid as the list grows because each record has its own allocation.
void PhysicsWorld::AddJoint(ConfigurableJoint& component) {
    if (component.record) return;
    auto record = std::make_unique<JointRecord>();
    record->component = &component;
    component.record = record.get();
    joints.push_back(std::move(record));
    structureDirty = true;
}

void PhysicsWorld::RemoveJoint(ConfigurableJoint& component) {
    JointRecord* record = component.record;
    if (!record) return;
    // The constraint has to leave Bullet before the record is erased, since the record owns both
    // the constraint and the feedback that Bullet writes into.
    DropJointConstraint(*record);
    component.record = nullptr;
    std::erase_if(joints, [&](const auto& j) { return j.get() == record; });
}

void PhysicsWorld::RebuildJoint(ConfigurableJoint& component) {
    JointRecord* record = component.record;
    // A broken joint stays broken: CheckJoints has already dropped its constraint and asked for
    // the component to be destroyed.
    if (!record || record->broken) return;
    DropJointConstraint(*record);
    record->dirty = true;
    structureDirty = true;
}

// Can be called on a record without a constraint. Bullet keeps only a raw pointer, so the
// constraint is removed from the world before it is freed.
void PhysicsWorld::DropJointConstraint(JointRecord& record) {
    if (record.constraint) {
        dynamics->removeConstraint(record.constraint.get());
        record.constraint.reset();
    }
    // Bodies that were resting on the joint have to wake, or they would hang in place without it.
    if (record.body && record.body->inWorld) record.body->body->activate(true);
    if (record.connected && record.connected->inWorld) record.connected->body->activate(true);
    record.body = record.connected = nullptr;
}

void PhysicsWorld::BuildJoint(JointRecord& record) {
    ConfigurableJoint& j = *record.component;
    Rigidbody* own = j.GetComponent<Rigidbody>();
    if (!own || !own->record || !own->record->inWorld) return;  // waits for its body
    BodyRecord* other = nullptr;
    if (j.connectedBody) {
        other = j.connectedBody->record;
        // The other body must be in the world too, and a body cannot be joined to itself. These
        // early returns change nothing on the record, so a dirty joint remains dirty.
        if (!other || !other->inWorld || other == own->record) return;
    }
    DropJointConstraint(record);

    // The joint's frame: x along `axis`, y along `secondaryAxis` made perpendicular to it.
    Vector3 x = glm::length(j.axis) > 1e-6f ? glm::normalize(j.axis) : kVectorRight;
    // Takes away the part of the secondary axis that runs along x: with x = (1, 0, 0), a secondary
    // axis of (1, 1, 0) becomes (0, 1, 0).
    Vector3 y = j.secondaryAxis - x * glm::dot(j.secondaryAxis, x);
    // A secondary axis parallel to x leaves nothing to work with, so world up is used instead, or
    // world forward when x itself is nearly vertical.
    if (glm::length(y) < 1e-6f) y = std::abs(x.y) < 0.9f ? kVectorUp - x * x.y : kVectorForward - x * x.z;
    y = glm::normalize(y);
    Vector3 z = glm::cross(x, y);
    Quaternion frameRotation = glm::quat_cast(glm::mat3(x, y, z));
    const Transform& t = j.transform();
    btTransform frameWorld(ToBullet(glm::normalize(t.rotation() * frameRotation)), ToBullet(t.TransformPoint(j.anchor)));
    btRigidBody& a = *own->record->body;
    btRigidBody& b = other ? *other->body : *worldAnchor;
    // The same world frame is expressed in both bodies, so the joint starts at zero offset and its
    // limits are measured from the pose at build time. Rebuilding makes the current pose the new
    // zero.
    btTransform inA = a.getWorldTransform().inverse() * frameWorld;
    btTransform inB = b.getWorldTransform().inverse() * frameWorld;
    record.anchorInBody = inA.getOrigin();

    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(a, b, inA, inB, RO_XYZ);
    float lower[6] = {}, upper[6] = {};
    float limit = std::abs(j.linearLimit.limit);
    Range(j.xMotion, -limit, limit, lower[0], upper[0]);
    Range(j.yMotion, -limit, limit, lower[1], upper[1]);
    Range(j.zMotion, -limit, limit, lower[2], upper[2]);
    Range(j.angularXMotion, j.lowAngularXLimit.limit * kDegreesToRadians, j.highAngularXLimit.limit * kDegreesToRadians,
          lower[3], upper[3]);
    // Keeps the middle angle below a right angle: a limit of 120 degrees is built as 89.
    float yLimit = std::min(std::abs(j.angularYLimit.limit), kMaxYLimit) * kDegreesToRadians;
    Range(j.angularYMotion, -yLimit, yLimit, lower[4], upper[4]);
    float zLimit = std::abs(j.angularZLimit.limit) * kDegreesToRadians;
    Range(j.angularZMotion, -zLimit, zLimit, lower[5], upper[5]);
    c->setLinearLowerLimit(btVector3(lower[0], lower[1], lower[2]));
    c->setLinearUpperLimit(btVector3(upper[0], upper[1], upper[2]));
    c->setAngularLowerLimit(btVector3(lower[3], lower[4], lower[5]));
    c->setAngularUpperLimit(btVector3(upper[3], upper[4], upper[5]));
    // The softness below is worked out for this step length and is not recalculated until the
    // joint is next built.
    float dt = static_cast<float>(owner.clocks().fixedDeltaTime);
    for (int axis = 0; axis < 3; ++axis) {
        c->setBounce(axis, j.linearLimit.bounciness);
        // Only a motion with a real range is softened; locked axes have equal ends and free ones
        // have them reversed.
        if (lower[axis] < upper[axis]) SoftenLimit(*c, axis, j.linearLimitSpring, dt);
    }
    // The constraint takes one bounce value per axis, so the two ends are averaged: 0.2 and 0.6
    // give 0.4.
    c->setBounce(3, (j.lowAngularXLimit.bounciness + j.highAngularXLimit.bounciness) * 0.5f);
    c->setBounce(4, j.angularYLimit.bounciness);
    c->setBounce(5, j.angularZLimit.bounciness);
    if (lower[3] < upper[3]) SoftenLimit(*c, 3, j.angularXLimitSpring, dt);
    if (lower[4] < upper[4]) SoftenLimit(*c, 4, j.angularYZLimitSpring, dt);
    if (lower[5] < upper[5]) SoftenLimit(*c, 5, j.angularYZLimitSpring, dt);
    // Cleared so that forces measured on a previous constraint cannot break the new one. Bullet
    // writes to this address during the step, so the record must outlive the constraint.
    record.feedback = btJointFeedback();
    c->setJointFeedback(&record.feedback);
    c->enableFeedback(true);
    // Bullet's flag disables collisions between the linked bodies, the opposite sense of
    // enableCollision.
    dynamics->addConstraint(c.get(), !j.enableCollision);
    record.constraint = std::move(c);
    record.body = own->record;
    record.connected = other;
    record.dirty = false;
    a.activate(true);
}

void PhysicsWorld::CheckJoints(float dt, std::vector<PendingCall>& calls) {
    (void)dt;
    for (auto& j : joints) {
        JointRecord& r = *j;
        if (!r.constraint || r.broken) continue;
        ConfigurableJoint& component = *r.component;
        btVector3 force = r.feedback.m_appliedForceBodyA;
        // Bullet reports the torque about the centre of mass; the joint's own share is what
        // is left after the lever of its force about the anchor.
        btVector3 arm = r.body->body->getWorldTransform().getBasis() * r.anchorInBody;
        // For an arm of (0, 1, 0) and a force of (10, 0, 0) the lever is (0, 0, -10); if Bullet
        // reports exactly that torque, the joint itself carries none.
        btVector3 torque = r.feedback.m_appliedTorqueBodyA - arm.cross(force);
        component.lastForce = ToVector(force);
        component.lastTorque = ToVector(torque);
        float f = static_cast<float>(force.length());
        float tq = static_cast<float>(torque.length());
        // Exceeding either threshold breaks the joint, while merely reaching it does not. An
        // infinite threshold can never be exceeded.
        if (!(f > component.breakForce) && !(tq > component.breakTorque)) continue;
        // Marked before anything else, so that RebuildJoint and later passes leave this record
        // alone.
        r.broken = true;
        DropJointConstraint(r);
        // The queued call carries the length of the force, even when it was the torque that broke
        // the joint.
        calls.push_back({PendingCall::JointBreak, Ref<GameObject>(&component.gameObject()), nullptr, nullptr, nullptr, f});
        Destroy(&component);
    }
}

}  // namespace engine
