#pragma once
// Engine-private: the Bullet side of a world's physics. Only src/engine/physics_*.cpp include it.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <compare>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/world.h"
#include "platform/physics.h"

namespace engine {

namespace detail {

struct BodyRecord;

// Identifies one link of a transform chain as it was when we last looked.
struct ChainLink {
    const Transform* transform;
    std::uint64_t version;
};

enum class ObjectKind : std::uint8_t { Body, Static, Trigger };

// What every Bullet collision object of ours points back to (its user pointer).
struct PhysicsObject {
    ObjectKind kind = ObjectKind::Static;
    bool immobile = true;    // static, kinematic or a walking capsule: pushed by nothing
    bool bodyLike = false;   // takes part in trigger events on its own (kinematic, character)
    int layer = 0;
    std::uint64_t serial = 0;
    BodyRecord* owner = nullptr;  // the body a trigger or collider moves with
};

// The shape parameters a collider was built from; a change rebuilds the shape.
struct ShapeParams {
    int type = 0;
    Vector3 center{0};
    Vector3 size{0};
    float radius = 0;
    float height = 0;
    int direction = 0;
    bool trigger = false;
    bool convex = false;
    const void* mesh = nullptr;
    std::uint64_t meshVersion = 0;
    bool operator==(const ShapeParams&) const = default;
};

struct ColliderRecord : PhysicsObject {
    Collider* component = nullptr;
    BodyRecord* body = nullptr;  // the body it is part of, or null when static
    bool character = false;
    bool dirty = true;
    bool attached = false;  // placed in Bullet (a compound child or an own object)
    ShapeParams params;
    Vector3 scale{1};
    std::unique_ptr<btCollisionShape> shape;
    std::vector<btScalar> meshVertices;  // backing store of a static triangle mesh
    std::vector<int> meshIndices;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    float volume = 0;
    // The shape's pose relative to its body's object (static: unused).
    btTransform poseInBody = btTransform::getIdentity();
    // Own collision object: static colliders and every trigger.
    std::unique_ptr<btCollisionObject> object;
    std::vector<ChainLink> chain;
};

struct BodyRecord : PhysicsObject {
    Rigidbody* component = nullptr;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<ColliderRecord*> solids;  // compound children, in child order
    std::vector<ColliderRecord*> triggers;
    Vector3 centerOfMass{0};  // in the object's local space, unscaled
    Vector3 lossyScale{1};
    std::uint64_t writtenVersion = 0;
    bool shapeDirty = true;
    bool inWorld = false;
    bool hasMovePosition = false;
    bool hasMoveRotation = false;
    Vector3 movePosition{0};
    Quaternion moveRotation{1, 0, 0, 0};
    Vector3 velocityBeforeStep{0};
};

struct JointRecord {
    ConfigurableJoint* component = nullptr;
    BodyRecord* body = nullptr;
    BodyRecord* connected = nullptr;
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
    btJointFeedback feedback;
    btVector3 anchorInBody{0, 0, 0};  // relative to the body's centre of mass
    bool broken = false;
    bool dirty = true;
};

struct PairKey {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    auto operator<=>(const PairKey&) const = default;
};

}  // namespace detail

// A world's physics: one Bullet world, the records that mirror the components, and the step.
class PhysicsWorld final : public WorldSystem {
public:
    explicit PhysicsWorld(World& world);
    ~PhysicsWorld() override;

    void FixedStep(float dt) override;
    void OnLayerChanged(GameObject& object) override;

    void AddBody(Rigidbody& component);
    void RemoveBody(Rigidbody& component);
    void AddCollider(Collider& component);
    void RemoveCollider(Collider& component);
    void AddJoint(ConfigurableJoint& component);
    void RemoveJoint(ConfigurableJoint& component);
    void RebuildJoint(ConfigurableJoint& component);
    void AddWheel(WheelCollider& component);
    void RemoveWheel(WheelCollider& component);

    // Brings Bullet up to date with the components: new, moved or changed colliders and bodies.
    void Sync();
    void SyncIfChanged() {
        if (structureDirty) Sync();
    }
    // Sync (at most once a frame unless components came or went), plus fresh bounds.
    void PrepareQueries();
    // The body jumps to its object's pose (after game code set the rigid body's pose).
    void Teleport(detail::BodyRecord& record);
    void UpdateMass(detail::BodyRecord& record);
    void CenterOfMassChanged(detail::BodyRecord& record);
    static std::uint64_t ChainVersion(const Transform& transform);
    void BodyChanged(detail::BodyRecord& record);  // kinematic flag or mass: re-add to the world
    void ApplyGravitySetting(detail::BodyRecord& record);
    // Object pose → Bullet's pose at the centre of mass.
    btTransform CenterOfMassTransform(const detail::BodyRecord& record, Vector3 position, const Quaternion& rotation) const;

    bool CastRay(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, bool hitTriggers,
                 const detail::BodyRecord* ignore, RaycastHit& hit);
    std::vector<Collider*> OverlapSphere(Vector3 position, float radius, int layerMask, bool hitTriggers);
    // Sweeps a character's capsule; returns the hit fraction (1 when free) and the hit normal.
    float SweepCapsule(const detail::ColliderRecord* self, float radius, float height, Vector3 from, Vector3 to,
                       Vector3& normal);

    void IgnoreLayerCollision(int a, int b, bool ignore);
    bool LayersCollide(int a, int b) const { return (collisionMask[a & 31] >> (b & 31)) & 1u; }
    Vector3 gravity() const { return gravityValue; }
    void SetGravity(Vector3 value);
    bool queriesHitTriggers = true;

    static Vector3 ToVector(const btVector3& v) {
        return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
    }
    static btVector3 ToBullet(Vector3 v) { return {v.x, v.y, v.z}; }
    static Quaternion ToQuaternion(const btQuaternion& q) {
        return {static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z())};
    }
    static btQuaternion ToBullet(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

    detail::PhysicsObject* ObjectOf(const btCollisionObject* object) const {
        return static_cast<detail::PhysicsObject*>(object->getUserPointer());
    }
    // The collider behind a contact on `object` with compound child `index`.
    detail::ColliderRecord* ColliderAt(const btCollisionObject* object, int index) const;

    btDiscreteDynamicsWorld& bullet() { return *dynamics; }
    btRigidBody& anchor() { return *worldAnchor; }
    World& world() { return owner; }

private:
    class Dispatcher;
    class PairFilter;
    struct TriggerContact {
        detail::PairKey key;
        Ref<Collider> trigger;
        Ref<Collider> other;
    };
    // A callback to make once the step is over.
    struct PendingCall {
        enum Kind { TriggerEnter, TriggerExit, CollisionEnter, JointBreak } kind;
        Ref<GameObject> target;
        Ref<Collider> argument;
        Ref<Collider> guard;  // a collider the event is about; it must still be alive
        std::shared_ptr<Collision> collision;
        float force = 0;
    };

    void RefreshCollider(detail::ColliderRecord& record);
    bool ChainUnchanged(const detail::ColliderRecord& record) const;
    void RememberChain(detail::ColliderRecord& record);
    detail::BodyRecord* FindBody(const Collider& component) const;
    void BuildShape(detail::ColliderRecord& record);
    void Detach(detail::ColliderRecord& record);
    void Attach(detail::ColliderRecord& record, detail::BodyRecord* body);
    void PlaceOwnObject(detail::ColliderRecord& record);
    void RebuildBody(detail::BodyRecord& record);
    void AddToWorld(detail::BodyRecord& record);
    void RemoveFromWorld(detail::BodyRecord& record);
    void MarkSubtreeDirty(GameObject& object);
    void BuildJoint(detail::JointRecord& record);
    void DropJointConstraint(detail::JointRecord& record);
    void WakeLayer(int layer);

    void PushTransforms(float dt);
    void UpdateWheels(float dt);
    void SimulateWheel(WheelCollider& wheel, detail::BodyRecord& body, int groundedWheels, float dt);
    void WritePoses();
    void CheckJoints(float dt, std::vector<PendingCall>& calls);
    void CollectContacts(std::vector<PendingCall>& calls);
    void Deliver(std::vector<PendingCall>& calls);
    void ForgetPairs(std::uint64_t serial);

    World& owner;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<PairFilter> pairFilter;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics;
    std::unique_ptr<btRigidBody> worldAnchor;  // the fixed end of joints held to the world

    std::vector<std::unique_ptr<detail::BodyRecord>> bodies;
    std::vector<std::unique_ptr<detail::ColliderRecord>> colliders;
    std::vector<std::unique_ptr<detail::JointRecord>> joints;
    std::vector<WheelCollider*> wheels;
    std::uint64_t nextSerial = 1;
    bool stepping = false;
    bool structureDirty = true;
    bool aabbsFresh = false;
    std::int64_t queriesSyncedFrame = -1;

    std::uint32_t collisionMask[32];
    Vector3 gravityValue{0, -9.81f, 0};

    std::vector<TriggerContact> triggerContacts;  // sorted by key
    std::vector<detail::PairKey> touching;        // sorted
};

}  // namespace engine
