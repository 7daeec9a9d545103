// Ray-cast wheels: suspension, wheel spin and tyre grip from the friction curves.
#include <algorithm>
#include <cmath>

#include "engine/physics_world.h"

namespace engine {

using detail::BodyRecord;

namespace {

constexpr float kRadiansToDegrees = 57.2957795f;
// Below this ground speed slip ratios are measured against it instead, so a wheel at rest
// does not see an infinite slip.
constexpr float kMinSlipSpeed = 1.0f;
// Spin is integrated in four slices of the step, so a dt of 0.02 gives slices of 0.005. The forces
// on the body are applied once, from the spin after the last slice.
constexpr int kSpinSubsteps = 4;

// Combined slip: both slips measured in units of their curve's extremum share one grip budget,
// so a locked or spinning wheel also loses sideways grip.
void TyreForces(const WheelCollider& w, float slipRatio, float slipAngle, float load, float& forward, float& sideways) {
    float ek = std::max(w.forwardFriction.extremumSlip, 1e-3f);
    float ea = std::max(w.sidewaysFriction.extremumSlip, 1e-3f);
    float sk = slipRatio / ek;
    float sa = slipAngle / ea;
    float s = std::sqrt(sk * sk + sa * sa);
    // Without slip there is no direction to split the grip along, and sk / s below would divide
    // zero by zero.
    if (s < 1e-6f) {
        forward = sideways = 0;
        return;
    }
    // The combined slip goes back into each curve's own units, and each axis takes its share of
    // the result. With sk = 0.6 and sa = 0.8, s is 1: both curves are read at their extremum, and
    // 0.6 of one and 0.8 of the other is used.
    forward = w.forwardFriction.Evaluate(s * ek) * load * (sk / s);
    sideways = -w.sidewaysFriction.Evaluate(s * ea) * load * (sa / s);
}

float Cap(float force, float limit) { return std::clamp(force, -limit, limit); }

// The mass a push along `direction` at `arm` (from the centre of mass) meets.
float EffectiveMass(const btRigidBody& body, const btVector3& arm, const btVector3& direction) {
    btVector3 turn = arm.cross(direction);
    // Inverse mass plus the inverse inertia met by the turn the push causes, so an off-centre push
    // meets less mass than one through the centre. A result of 0 makes the caller's force limit 0
    // as well.
    btScalar inverse = body.getInvMass() + turn.dot(body.getInvInertiaTensorWorld() * turn);
    return inverse > 1e-9f ? static_cast<float>(1 / inverse) : 0;
}

}  // namespace

// An odd function of slip: a parabola up to the extremum, a smooth blend down to the asymptote,
// then constant. Halfway to the extremum t = 0.5 gives 0.75 of extremumValue. The order of the
// tests keeps both divisors above zero.
float WheelFrictionCurve::Evaluate(float slip) const {
    float s = std::abs(slip);
    float value;
    if (s <= 0) {
        value = 0;
    } else if (s < extremumSlip) {
        float t = s / extremumSlip;
        value = extremumValue * t * (2 - t);  // steepest at 0, flat at the extremum
    } else if (s < asymptoteSlip) {
        float u = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
        value = extremumValue + (asymptoteValue - extremumValue) * u * u * (3 - 2 * u);
    } else {
        value = asymptoteValue;
    }
    value *= stiffness;
    return slip < 0 ? -value : value;
}

void WheelCollider::OnEnable() { gameObject().world().System<PhysicsWorld>().AddWheel(*this); }

void WheelCollider::OnDisable() {
    if (auto* physics = gameObject().world().FindSystem<PhysicsWorld>()) physics->RemoveWheel(*this);
    // Makes GetGroundHit report nothing and GetWorldPose show a fully extended suspension while
    // the wheel is disabled.
    grounded = false;
}

float WheelCollider::rpm() const { return angularVelocity * 60.0f / 6.28318531f; }

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!grounded) return false;
    hit = lastHit;
    // The stored hit has a null collider; the current one is filled in here from hitCollider. When
    // the wheel is off the ground, `hit` is left untouched.
    hit.collider = hitCollider.get();
    return true;
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
    const Transform& t = transform();
    Vector3 up = t.up();
    // In the air the wheel hangs at full travel. With a travel of 0.3 and a compression of 0.1 it
    // sits 0.2 below its centre point.
    float drop = grounded ? suspensionDistance - compression : suspensionDistance;
    position = t.TransformPoint(center) - up * drop;
    rotation = t.rotation() * AngleAxis(steerAngle, kVectorUp) * AngleAxis(spinAngle, kVectorRight);
}

Rigidbody* WheelCollider::attachedRigidbody() const {
    if (body && transform().IsChildOf(body->transform())) return body.get();
    return GetComponentInParent<Rigidbody>();
}

// Runs in two passes: the first casts the rays, the second simulates. SimulateWheel divides the
// friction limit by the number of grounded wheels on the body, which is known only once the rays
// have been cast.
void PhysicsWorld::UpdateWheels(float dt) {
    struct Work {
        WheelCollider* wheel;
        BodyRecord* body;
        bool hit;
        RaycastHit ground;
    };
    std::vector<Work> work;
    work.reserve(wheels.size());
    for (WheelCollider* w : std::vector<WheelCollider*>(wheels)) {
        Rigidbody* rb = w->attachedRigidbody();
        w->body = rb;
        // Only a dynamic body in the simulation can take wheel forces. Otherwise the wheel counts
        // as airborne and its spin stays as it was.
        if (!rb || !rb->record || !rb->record->inWorld || rb->isKinematic()) {
            w->grounded = false;
            continue;
        }
        BodyRecord& b = *rb->record;
        if (!b.body->isActive()) {
            // A parked car sleeps until it is driven or steered.
            if (w->motorTorque == 0 && w->steerAngle == 0) continue;
            b.body->activate(true);
        }
        const Transform& t = w->transform();
        Vector3 top = t.TransformPoint(w->center);
        RaycastHit ground;
        bool hit = CastRay(top, -t.up(), w->suspensionDistance + w->radius, static_cast<int>(collisionMask[b.layer & 31]),
                           false, &b, ground);
        work.push_back({w, &b, hit, ground});
    }
    for (const Work& item : work) {
        int grounded = 0;
        for (const Work& other : work) grounded += (other.body == item.body && other.hit) ? 1 : 0;
        WheelCollider& w = *item.wheel;
        w.grounded = item.hit;
        w.hitCollider = item.hit ? item.ground.collider : nullptr;
        if (item.hit) {
            w.lastHit.point = item.ground.point;
            w.lastHit.normal = item.ground.normal;
            w.lastHit.collider = nullptr;
        }
        SimulateWheel(w, *item.body, grounded, dt);
    }
}

// Turns the ray hit into suspension load, slip and tyre force, and updates the wheel's spin. The
// body's velocity does not change here: forces are only accumulated, and the following Bullet step
// integrates them.
void PhysicsWorld::SimulateWheel(WheelCollider& w, BodyRecord& record, int groundedWheels, float dt) {
    btRigidBody& body = *record.body;
    const Transform& t = w.transform();
    Vector3 up = t.up();
    float radius = std::max(w.radius, 0.01f);
    float inertia = std::max(0.5f * w.mass * radius * radius, 0.05f);
    float h = dt / kSpinSubsteps;
    float brake = std::max(w.brakeTorque, 0.0f);

    // The brake takes away at most the spin that is left, so it stops the wheel instead of
    // reversing it. Torque 100, h 0.005 and inertia 1.25 remove up to 0.4 rad/s per substep.
    auto applyBrake = [&](float omega, float effectiveInertia) {
        float stop = brake * h / effectiveInertia;
        if (std::abs(omega) <= stop) return 0.0f;
        return omega - std::copysign(stop, omega);
    };

    if (!w.grounded) {
        w.compression = 0;
        for (int i = 0; i < kSpinSubsteps; ++i) {
            float omega = w.angularVelocity + h * (w.motorTorque - w.wheelDampingRate * w.angularVelocity) / inertia;
            w.angularVelocity = applyBrake(omega, inertia);
        }
        w.spinAngle = std::fmod(w.spinAngle + w.angularVelocity * dt * kRadiansToDegrees, 360.0f);
        return;
    }

    Vector3 contact = w.lastHit.point;
    Vector3 normal = w.lastHit.normal;
    float reach = w.suspensionDistance + radius;
    float distance = glm::length(contact - t.TransformPoint(w.center));
    // With a travel of 0.3 and a radius of 0.35 the reach is 0.65; ground at a distance of 0.5
    // compresses the spring by 0.15.
    w.compression = std::clamp(reach - distance, 0.0f, w.suspensionDistance);

    btVector3 com = body.getWorldTransform().getOrigin();
    btVector3 arm = ToBullet(contact) - com;
    Vector3 velocity = ToVector(body.getVelocityInLocalPoint(arm));
    Rigidbody* groundBody = w.hitCollider ? w.hitCollider->attachedRigidbody() : nullptr;
    btRigidBody* ground = nullptr;
    if (groundBody && groundBody->record && groundBody->record != &record) ground = groundBody->record->body.get();
    if (ground) {
        // On a moving body, slip and damping are measured relative to the ground's own motion at
        // the contact.
        velocity -= ToVector(ground->getVelocityInLocalPoint(ToBullet(contact) - ground->getWorldTransform().getOrigin()));
    }

    float compressionSpeed = -glm::dot(velocity, up);
    const engine::JointSpring& spring = w.suspensionSpring;
    // targetPosition is a fraction of the travel, and the spring is at rest there: 0.1 of a travel
    // of 0.3 means no spring force at a compression of 0.03.
    float springForce = spring.spring * (w.compression - spring.targetPosition * w.suspensionDistance);
    // The suspension can only push. Without the floor, a fast rebound would let the damper pull
    // the body down and give the tyre a negative load.
    float load = std::max(0.0f, springForce + spring.damper * compressionSpeed);

    Quaternion steered = t.rotation() * AngleAxis(w.steerAngle, kVectorUp);
    Vector3 heading = steered * kVectorForward;
    Vector3 forward = heading - normal * glm::dot(heading, normal);
    float forwardLength = glm::length(forward);
    forward = forwardLength > 1e-6f ? forward / forwardLength : glm::normalize(glm::cross(steered * kVectorRight, normal));
    Vector3 side = glm::cross(normal, forward);
    float vLong = glm::dot(velocity, forward);
    float vLat = glm::dot(velocity, side);
    // Taking the absolute forward speed gives the same slip angle in reverse as in forward travel.
    float slipAngle = std::atan2(vLat, std::abs(vLong));

    // Friction may at most stop the sliding within this step; the wheels share the body.
    float share = static_cast<float>(std::max(groundedWheels, 1)) * dt;
    // An effective mass of 1000 with four grounded wheels and a dt of 0.02 allows 1000 / 0.08 =
    // 12500 of force per unit of slip speed.
    float longLimitPerSpeed = EffectiveMass(body, arm, ToBullet(forward)) / share;
    float latLimit = std::abs(vLat) * EffectiveMass(body, arm, ToBullet(side)) / share;

    // Also writes lateral and slipRatio for the spin it is given, so the last call decides what
    // they hold.
    auto forwardForce = [&](float omega, float& lateral, float& slipRatio) {
        float slipSpeed = omega * radius - vLong;
        slipRatio = slipSpeed / std::max(std::abs(vLong), kMinSlipSpeed);
        float f;
        TyreForces(w, slipRatio, slipAngle, load, f, lateral);
        return Cap(f, std::abs(slipSpeed) * longLimitPerSpeed);
    };

    float lateral = 0, slipRatio = 0;
    for (int i = 0; i < kSpinSubsteps; ++i) {
        // Semi-implicit: the tyre's pull back on the wheel is taken at the end of the substep,
        // which keeps a light wheel on a heavy car from oscillating.
        float omega = w.angularVelocity;
        float f = forwardForce(omega, lateral, slipRatio);
        const float probe = 0.01f;
        float slope = (forwardForce(omega + probe, lateral, slipRatio) - f) / probe;
        // Past the curve's peak the slope is negative and would shrink the effective inertia, so
        // only a rising slope counts.
        float effective = inertia + h * radius * std::max(slope, 0.0f);
        float torque = w.motorTorque - f * radius - w.wheelDampingRate * omega;
        w.angularVelocity = applyBrake(omega + h * torque / effective, effective);
    }
    // Evaluated again because the loop's last call used the probe spin; this sets all three
    // results from the final spin.
    float longitudinal = forwardForce(w.angularVelocity, lateral, slipRatio);
    lateral = Cap(lateral, latLimit);
    w.spinAngle = std::fmod(w.spinAngle + w.angularVelocity * dt * kRadiansToDegrees, 360.0f);

    Vector3 tyre = forward * longitudinal + side * lateral;
    Vector3 push = up * load;
    // Raising the point of attack toward the height of the centre of mass reduces how much grip
    // rolls and pitches the body. The suspension push stays at the contact.
    btVector3 tyreArm = arm + ToBullet(up * w.forceAppPointDistance);
    body.applyForce(ToBullet(push), arm);
    body.applyForce(ToBullet(tyre), tyreArm);
    if (ground) {
        btVector3 groundArm = ToBullet(contact) - ground->getWorldTransform().getOrigin();
        ground->applyForce(ToBullet(-(push + tyre)), groundArm);
        // Applying a force does not wake a sleeping Bullet body.
        ground->activate(true);
    }

    w.lastHit.forwardDir = forward;
    w.lastHit.sidewaysDir = side;
    w.lastHit.force = load;
    w.lastHit.forwardSlip = slipRatio;
    w.lastHit.sidewaysSlip = slipAngle;
}

}  // namespace engine
