#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

// Rigid bodies, colliders, joints, wheels and queries. Units: metres, seconds, kilograms,
// newtons; angular velocities in radians per second, angles in degrees.
namespace engine {

class Mesh;
class PhysicsWorld;
class Rigidbody;

namespace detail {
struct BodyRecord;
struct ColliderRecord;
struct JointRecord;
}  // namespace detail

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

enum class ForceMode {
    Force,           // newtons, spread over the next physics step
    Acceleration,    // like Force, but ignores the mass
    Impulse,         // newton-seconds, at once
    VelocityChange,  // like Impulse, but ignores the mass
};

enum class RigidbodyInterpolation { None, Interpolate, Extrapolate };

// Whether a query sees trigger colliders; UseGlobal follows Physics::queriesHitTriggers.
enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

// A body moved by the simulation. Its colliders are those on its object and on descendants
// that have no rigid body of their own; together they form one body, on its object's layer.
class Rigidbody final : public Component {
public:
    // Setting these teleports the body (velocities stay).
    Vector3 position() const;
    void SetPosition(Vector3 value);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& value);

    Vector3 velocity() const;
    void SetVelocity(Vector3 value);
    Vector3 angularVelocity() const;
    void SetAngularVelocity(Vector3 value);

    float mass() const { return massValue; }
    void SetMass(float value);
    // Per-second slow-down factors: each step scales velocity by 1 - drag * dt.
    float drag() const { return dragValue; }
    void SetDrag(float value);
    float angularDrag() const { return angularDragValue; }
    void SetAngularDrag(float value);
    bool useGravity() const { return gravity; }
    void SetUseGravity(bool value);
    // A kinematic body ignores forces and follows MovePosition/MoveRotation and its transform.
    bool isKinematic() const { return kinematic; }
    void SetIsKinematic(bool value);
    // Stored for a renderer; the headless engine does not interpolate.
    RigidbodyInterpolation interpolation() const { return interpolationMode; }
    void SetInterpolation(RigidbodyInterpolation value) { interpolationMode = value; }

    // In the object's local space. Unless set, the volume-weighted centre of the colliders.
    Vector3 centerOfMass() const;
    void SetCenterOfMass(Vector3 local);
    void ResetCenterOfMass();
    Vector3 worldCenterOfMass() const;

    // Moves the body at the next physics step: a kinematic body sweeps there (pushing others),
    // a dynamic one is placed there.
    void MovePosition(Vector3 target);
    void MoveRotation(const Quaternion& target);

    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vector3 localForce, ForceMode mode = ForceMode::Force);
    void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vector3 force, Vector3 worldPoint, ForceMode mode = ForceMode::Force);
    // Pushes away from the centre (lowered by upwardsModifier, which lifts the push) with a
    // strength that falls linearly from explosionForce at the centre to 0 at the radius;
    // a radius of 0 reaches everywhere at full strength.
    void AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius,
                           float upwardsModifier = 0, ForceMode mode = ForceMode::Force);

    Vector3 GetPointVelocity(Vector3 worldPoint) const;
    bool IsSleeping() const;
    void WakeUp();

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;

    detail::BodyRecord* record = nullptr;
    float massValue = 1;
    float dragValue = 0;
    float angularDragValue = 0.05f;
    bool gravity = true;
    bool kinematic = false;
    bool centerOfMassSet = false;
    RigidbodyInterpolation interpolationMode = RigidbodyInterpolation::None;
    Vector3 customCenterOfMass{0};
    // Kept while the body is not in the simulation.
    Vector3 storedVelocity{0};
    Vector3 storedAngularVelocity{0};
};

// The shape of a body or of a static object. An object without a rigid body above it is static.
class Collider : public Component {
public:
    // A trigger reports overlaps (OnTriggerEnter/Exit) and pushes nothing.
    bool isTrigger = false;

    // The rigid body this collider moves with: on its object or the nearest ancestor.
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    friend class PhysicsWorld;
    detail::ColliderRecord* record = nullptr;
};

class BoxCollider final : public Collider {
public:
    Vector3 center{0};
    Vector3 size{1};
};

class SphereCollider final : public Collider {
public:
    Vector3 center{0};
    float radius = 0.5f;
};

class CapsuleCollider final : public Collider {
public:
    Vector3 center{0};
    float radius = 0.5f;
    float height = 2;  // end to end, caps included
    int direction = 1;  // axis of the length: 0 x, 1 y, 2 z
};

// A triangle mesh. Under a moving rigid body (or when convex) it acts as the mesh's convex hull.
class MeshCollider final : public Collider {
public:
    bool convex = false;

    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh; }
    // Also re-reads the vertices when the same mesh is given again (after deforming it).
    void SetSharedMesh(std::shared_ptr<Mesh> value);
    std::uint64_t meshVersion() const { return version; }

private:
    std::shared_ptr<Mesh> mesh;
    std::uint64_t version = 0;
};

struct ContactPoint {
    Vector3 point{0};
    Vector3 normal{0};  // away from the other collider, toward this one
    float separation = 0;  // negative while the two overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What OnCollisionEnter receives; the pointers are valid during the callback.
struct Collision {
    Collider* collider = nullptr;      // the other collider
    Rigidbody* rigidbody = nullptr;    // the other's rigid body, if it has one
    GameObject* gameObject = nullptr;  // the other's rigid body object, or its collider's object
    Vector3 impulse{0};                // pushed into this object during the step, N·s
    Vector3 relativeVelocity{0};       // the other's velocity minus this one's, before the step
    std::vector<ContactPoint> contacts;

    int contactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int index) const { return contacts.at(static_cast<std::size_t>(index)); }
    Transform* transform() const { return gameObject ? &gameObject->transform() : nullptr; }
};

struct RaycastHit {
    Vector3 point{0};
    Vector3 normal{0};
    float distance = 0;
    Collider* collider = nullptr;

    Rigidbody* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
    Transform* transform() const { return collider ? &collider->transform() : nullptr; }
};

// Queries see colliders added at once; objects moved by game code are seen from the next
// physics step, or by the first query of a frame.
class Physics {
public:
    static constexpr int kIgnoreRaycastLayer = 2;
    static constexpr int AllLayers = -1;
    static constexpr int DefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);

    static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = kInfinity,
                        int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance = kInfinity,
                        int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every collider touching the sphere, each once, in the order they were enabled.
    static std::vector<Collider*> OverlapSphere(Vector3 position, float radius, int layerMask = AllLayers,
                                                QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // Layers 0..31; every pair collides until told otherwise. Bodies already touching separate
    // (or collide again) from the next step.
    static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
    static bool GetIgnoreLayerCollision(int layer1, int layer2);

    static Vector3 gravity();
    static void SetGravity(Vector3 value);
    static bool queriesHitTriggers();
    static void SetQueriesHitTriggers(bool value);
};

enum class ConfigurableJointMotion { Locked, Limited, Free };

struct SoftJointLimit {
    float limit = 0;  // metres for linear limits, degrees for angular ones
    float bounciness = 0;
    float contactDistance = 0;
};

// With a spring above 0 a limit gives way like a spring instead of stopping dead.
struct SoftJointLimitSpring {
    float spring = 0;
    float damper = 0;
};

// Holds its object's rigid body to another body, or to the world when connectedBody is empty.
// Each of the six motions (along and about the joint's axes) is locked, limited or free. The
// joint takes its settings when it is enabled; call Rebuild() after changing them later.
class ConfigurableJoint final : public Component {
public:
    Ref<Rigidbody> connectedBody;
    Vector3 anchor{0};  // in this object's local space
    Vector3 axis{1, 0, 0};
    Vector3 secondaryAxis{0, 1, 0};

    ConfigurableJointMotion xMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion yMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion zMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularXMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularYMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularZMotion = ConfigurableJointMotion::Free;

    SoftJointLimit linearLimit;  // the same distance on every limited linear motion
    SoftJointLimitSpring linearLimitSpring;
    SoftJointLimit lowAngularXLimit{-45};
    SoftJointLimit highAngularXLimit{45};
    SoftJointLimit angularYLimit{45};  // at most 90
    SoftJointLimit angularZLimit{45};
    SoftJointLimitSpring angularXLimitSpring;
    SoftJointLimitSpring angularYZLimitSpring;

    // The joint breaks when the force (newtons) or torque (newton-metres) it needs to hold
    // exceeds these; OnJointBreak then reaches the object's components once.
    float breakForce = kInfinity;
    float breakTorque = kInfinity;
    bool enableCollision = false;

    // The force and torque the joint applied in the last step.
    Vector3 currentForce() const { return lastForce; }
    Vector3 currentTorque() const { return lastTorque; }
    void Rebuild();

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    detail::JointRecord* record = nullptr;
    Vector3 lastForce{0};
    Vector3 lastTorque{0};
};

// Tyre grip as a function of slip: rises from 0 to the extremum, falls to the asymptote, then
// stays flat. The value is a multiple of the wheel's load; stiffness scales the whole curve.
// Forward slip is (wheel surface speed - ground speed) / ground speed (at least 1 m/s);
// sideways slip is the slip angle in radians. The two share one grip budget, so a locked or
// spinning wheel also loses sideways grip.
struct WheelFrictionCurve {
    float extremumSlip = 0;
    float extremumValue = 0;
    float asymptoteSlip = 0;
    float asymptoteValue = 0;
    float stiffness = 0;

    // For |slip|, with the sign of slip; stiffness included.
    float Evaluate(float slip) const;
};

struct JointSpring {
    float spring = 0;   // N/m
    float damper = 0;   // N·s/m
    float targetPosition = 0;  // 0 fully extended, 1 fully compressed
};

struct WheelHit {
    Vector3 point{0};
    Vector3 normal{0};
    Vector3 forwardDir{0};
    Vector3 sidewaysDir{0};
    float force = 0;  // the suspension's push, N
    float forwardSlip = 0;  // positive while the wheel spins faster than the ground moves
    float sidewaysSlip = 0;  // radians; positive while sliding to the right
    Collider* collider = nullptr;
};

// A suspension ray and a tyre, under an object with a rigid body. The wheel hangs from its
// object's position + center along the object's down axis, at most suspensionDistance below.
class WheelCollider final : public Component {
public:
    Vector3 center{0};
    float radius = 0.5f;
    float mass = 20;
    float suspensionDistance = 0.3f;
    // Tyre forces act this far above the contact point, toward the body's centre of mass.
    float forceAppPointDistance = 0;
    float wheelDampingRate = 0.25f;
    JointSpring suspensionSpring{35000, 4500, 0.5f};
    WheelFrictionCurve forwardFriction{0.4f, 1, 0.8f, 0.5f, 1};
    WheelFrictionCurve sidewaysFriction{0.2f, 1, 0.5f, 0.75f, 1};

    float motorTorque = 0;  // N·m, negative to drive backwards
    float brakeTorque = 0;  // N·m, 0 or more
    float steerAngle = 0;  // degrees about the object's up axis, positive to the right

    bool isGrounded() const { return grounded; }
    float rpm() const;
    bool GetGroundHit(WheelHit& hit) const;
    // Where the wheel's centre is and how it is turned (steer and spin), for drawing it.
    void GetWorldPose(Vector3& position, Quaternion& rotation) const;
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    bool registered = false;
    bool grounded = false;
    float angularVelocity = 0;  // rad/s
    float spinAngle = 0;  // degrees
    float compression = 0;  // metres
    WheelHit lastHit;
    Ref<Collider> hitCollider;
    Ref<Rigidbody> body;
};

enum CollisionFlags : std::uint8_t {
    CollisionNone = 0,
    CollisionSides = 1,
    CollisionAbove = 2,
    CollisionBelow = 4,
};

// A capsule that walks: Move slides along what it touches and is stopped by steep walls.
class CharacterController final : public Collider {
public:
    Vector3 center{0};
    float radius = 0.5f;
    float height = 2;
    float slopeLimit = 45;
    float skinWidth = 0.02f;

    // Moves by `motion` (metres) at once; returns where it was touched.
    CollisionFlags Move(Vector3 motion);
    // Walks at `speed` (m/s) for this frame's delta, falling under gravity while not grounded.
    bool SimpleMove(Vector3 speed);
    bool isGrounded() const { return grounded; }
    Vector3 velocity() const { return lastVelocity; }
    CollisionFlags collisionFlags() const { return flags; }

private:
    bool grounded = false;
    float fallSpeed = 0;
    Vector3 lastVelocity{0};
    CollisionFlags flags = CollisionNone;
};

}  // namespace engine
