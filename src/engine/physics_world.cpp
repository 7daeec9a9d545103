/*
 * Mirrors the engine's rigid bodies, colliders and joints into a Bullet world, steps it, and turns
 * the results into transform poses and game callbacks. Components register records, and the Bullet
 * side is brought up to date later by Sync, which refreshes colliders, then rebuilds bodies, then
 * joints. A solid collider on a body becomes a child of that body's compound shape, while
 * triggers, static colliders and characters get a Bullet object of their own. FixedStep sets the
 * order: sync, push poses in, wheels, simulate, write poses back, collect contacts, and only then
 * call game code. Bullet places a body at its centre of mass, so poses are shifted by that offset
 * in both directions.
 */
#include "engine/physics_world.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/log.h"
#include "platform/rendering.h"

namespace engine {

using detail::BodyRecord;
using detail::ChainLink;
using detail::ColliderRecord;
using detail::JointRecord;
using detail::ObjectKind;
using detail::PairKey;
using detail::PhysicsObject;
using detail::ShapeParams;

namespace {

// Starts at 1 so that the 0 from TypeOf means an unknown collider, for which BuildShape creates no
// shape.
enum ShapeType { kShapeBox = 1, kShapeSphere, kShapeCapsule, kShapeMesh, kShapeCharacter };

// Friction of every surface; the platform's default material.
constexpr btScalar kFriction = 0.6f;
// Lower bound for shape sizes, so a zero size or scale does not produce a degenerate shape.
constexpr float kMinExtent = 0.001f;

btTransform PoseOf(Vector3 position, const Quaternion& rotation) {
    return btTransform(PhysicsWorld::ToBullet(rotation), PhysicsWorld::ToBullet(position));
}

Vector3 AbsScale(const Transform& t) { return glm::abs(t.lossyScale()); }

float MaxComponent(Vector3 v) { return std::max({v.x, v.y, v.z}); }

// Takes a snapshot of the component's shape settings. Sync compares it with the one stored in the
// record, which is how edits to a component's fields are noticed without any notification. The
// casts rely on the type that AddCollider stored from TypeOf.
ShapeParams ParamsOf(const ColliderRecord& record) {
    ShapeParams p;
    p.type = record.params.type;
    p.trigger = record.component->isTrigger;
    switch (p.type) {
        case kShapeBox: {
            const auto& c = static_cast<const BoxCollider&>(*record.component);
            p.center = c.center;
            p.size = c.size;
            break;
        }
        case kShapeSphere: {
            const auto& c = static_cast<const SphereCollider&>(*record.component);
            p.center = c.center;
            p.radius = c.radius;
            break;
        }
        case kShapeCapsule: {
            const auto& c = static_cast<const CapsuleCollider&>(*record.component);
            p.center = c.center;
            p.radius = c.radius;
            p.height = c.height;
            // BuildShape indexes the scale vector with this value, so it must stay within 0 to 2.
            p.direction = std::clamp(c.direction, 0, 2);
            break;
        }
        case kShapeMesh: {
            const auto& c = static_cast<const MeshCollider&>(*record.component);
            p.convex = c.convex;
            p.mesh = c.sharedMesh().get();
            // The version reveals a change that leaves the mesh pointer the same.
            p.meshVersion = c.meshVersion();
            break;
        }
        case kShapeCharacter: {
            const auto& c = static_cast<const CharacterController&>(*record.component);
            p.center = c.center;
            p.radius = c.radius;
            p.height = c.height;
            p.trigger = false;
            break;
        }
        default:
            break;
    }
    return p;
}

int TypeOf(const Collider& c) {
    if (dynamic_cast<const BoxCollider*>(&c)) return kShapeBox;
    if (dynamic_cast<const SphereCollider*>(&c)) return kShapeSphere;
    if (dynamic_cast<const CapsuleCollider*>(&c)) return kShapeCapsule;
    if (dynamic_cast<const MeshCollider*>(&c)) return kShapeMesh;
    if (dynamic_cast<const CharacterController*>(&c)) return kShapeCharacter;
    return 0;
}

template <class T>
void EraseOne(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

}  // namespace

// Rises with every pose change of the transform or of any of its ancestors.
std::uint64_t PhysicsWorld::ChainVersion(const Transform& t) {
    std::uint64_t sum = 0;
    // The extra 1 per link makes the depth count too: versions 3 and 5 give 4 + 6 = 10, and a new
    // parent with version 0 still raises the sum to 11.
    for (const Transform* at = &t; at; at = at->parent()) sum += at->PoseVersion() + 1;
    return sum;
}

// Layer switches are checked every step for every pair, so bodies already touching react at
// the next step; broadphase pairs are left alone so that switching back needs no rebuild.
class PhysicsWorld::Dispatcher final : public btCollisionDispatcher {
public:
    Dispatcher(btCollisionConfiguration* configuration, PhysicsWorld& physics)
        : btCollisionDispatcher(configuration), physics(physics) {}

    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        return btCollisionDispatcher::needsCollision(a, b) && LayersAllow(a, b);
    }
    bool needsResponse(const btCollisionObject* a, const btCollisionObject* b) override {
        return btCollisionDispatcher::needsResponse(a, b) && LayersAllow(a, b);
    }

private:
    bool LayersAllow(const btCollisionObject* a, const btCollisionObject* b) const {
        const PhysicsObject* pa = physics.ObjectOf(a);
        const PhysicsObject* pb = physics.ObjectOf(b);
        // Objects without a record are not subject to layers.
        return !pa || !pb || physics.LayersCollide(pa->layer, pb->layer);
    }
    PhysicsWorld& physics;
};

// Which pairs are worth a narrow-phase test at all: never a body with itself, never two
// triggers, and between things that do not move by themselves only a trigger and a body.
class PhysicsWorld::PairFilter final : public btOverlapFilterCallback {
public:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        auto* a = static_cast<const PhysicsObject*>(o0->getUserPointer());
        auto* b = static_cast<const PhysicsObject*>(o1->getUserPointer());
        if (!a || !b) return true;
        // A collider resolves to the body it is attached to, so a trigger riding on a body does
        // not pair with that same body.
        const BodyRecord* ownerA = a->kind == ObjectKind::Body ? static_cast<const BodyRecord*>(a) : a->owner;
        const BodyRecord* ownerB = b->kind == ObjectKind::Body ? static_cast<const BodyRecord*>(b) : b->owner;
        if (ownerA && ownerA == ownerB) return false;
        bool triggerA = a->kind == ObjectKind::Trigger;
        bool triggerB = b->kind == ObjectKind::Trigger;
        if (triggerA && triggerB) return false;
        if (!a->immobile || !b->immobile) return true;
        // Both are immobile from here on. A static trigger against a wall fails the last test
        // because neither is body-like, while a kinematic body or a character against that trigger
        // passes.
        if (triggerA == triggerB) return false;
        return a->bodyLike || b->bodyLike;
    }
};

// The dispatcher needs the configuration, and the dynamics world receives plain pointers to the
// four helpers, so they are created first and must outlive it.
PhysicsWorld::PhysicsWorld(World& world) : owner(world) {
    configuration = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<Dispatcher>(configuration.get(), *this);
    broadphase = std::make_unique<btDbvtBroadphase>();
    pairFilter = std::make_unique<PairFilter>();
    // With this callback set, Bullet's pair cache asks it instead of comparing filter groups and
    // masks.
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(pairFilter.get());
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    dynamics = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                         configuration.get());
    dynamics->setGravity(ToBullet(gravityValue));
    // Only moving objects need new bounds each step; static ones are updated when moved.
    dynamics->setForceUpdateAllAabbs(false);
    worldAnchor = std::make_unique<btRigidBody>(0, nullptr, nullptr);
    // All bits set: at the start each layer collides with each other layer and with itself.
    std::fill(std::begin(collisionMask), std::end(collisionMask), ~0u);
}

// Constraints go first because they refer to bodies, then the collision objects, then the bodies.
// Components may outlive this world, so their record pointers are cleared and wheels are marked
// unregistered, which turns later Remove calls into no-ops.
PhysicsWorld::~PhysicsWorld() {
    for (auto& j : joints) {
        DropJointConstraint(*j);
        j->component->record = nullptr;
    }
    for (auto& c : colliders) {
        if (c->object) dynamics->removeCollisionObject(c->object.get());
        c->component->record = nullptr;
    }
    for (auto& b : bodies) {
        if (b->inWorld) dynamics->removeRigidBody(b->body.get());
        b->component->record = nullptr;
    }
    for (WheelCollider* w : wheels) w->registered = false;
}

// ---- registration ----

void PhysicsWorld::AddBody(Rigidbody& component) {
    if (component.record) return;
    auto record = std::make_unique<BodyRecord>();
    record->kind = ObjectKind::Body;
    record->serial = nextSerial++;
    record->component = &component;
    record->layer = component.gameObject().layer();
    record->immobile = component.kinematic;
    record->bodyLike = true;
    record->compound = std::make_unique<btCompoundShape>(true, 0);
    btVector3 inertia(1, 1, 1);
    // There is no motion state, so poses are exchanged directly through the body's world
    // transform. The inertia is a placeholder that BodyChanged replaces below.
    btRigidBody::btRigidBodyConstructionInfo info(component.massValue, nullptr, record->compound.get(),
                                                  inertia * component.massValue * 0.1f);
    info.m_friction = kFriction;
    info.m_restitution = 0;
    info.m_linearDamping = 0;  // drag is applied by the step itself, the way the platform does
    info.m_angularDamping = 0;
    info.m_linearSleepingThreshold = 0.15f;
    info.m_angularSleepingThreshold = 0.15f;
    record->body = std::make_unique<btRigidBody>(info);
    // The cast to the base comes before the conversion to a void pointer, because PairFilter reads
    // the pointer back as a PhysicsObject.
    record->body->setUserPointer(static_cast<PhysicsObject*>(record.get()));
    const Transform& t = component.transform();
    record->lossyScale = t.lossyScale();
    btTransform pose = PoseOf(t.position(), t.rotation());
    record->body->setWorldTransform(pose);
    // Both poses are equal, so a kinematic body does not get a velocity from a jump out of the
    // origin.
    record->body->setInterpolationWorldTransform(pose);
    // RemoveBody saves these, so a dynamic body that is removed and added again keeps its motion.
    record->body->setLinearVelocity(ToBullet(component.storedVelocity));
    record->body->setAngularVelocity(ToBullet(component.storedAngularVelocity));
    // Otherwise PushTransforms would take the new body for one that game code has moved.
    record->writtenVersion = ChainVersion(t);
    component.record = record.get();
    BodyRecord* raw = record.get();
    bodies.push_back(std::move(record));
    BodyChanged(*raw);
    // Colliders at or below this object may now belong to this body; marking them makes Sync look
    // up their owner again.
    MarkSubtreeDirty(component.gameObject());
    for (auto& j : joints) j->dirty = true;
    structureDirty = true;
}

// Takes apart whatever refers to the body before freeing it: constraints, attached colliders, the
// Bullet world entry and remembered contacts. The record is destroyed by the erase, so nothing may
// use it after that.
void PhysicsWorld::RemoveBody(Rigidbody& component) {
    BodyRecord* record = component.record;
    if (!record) return;
    component.storedVelocity = ToVector(record->body->getLinearVelocity());
    component.storedAngularVelocity = ToVector(record->body->getAngularVelocity());
    for (auto& j : joints) {
        if (j->body == record || j->connected == record) {
            DropJointConstraint(*j);
            j->dirty = true;
        }
    }
    // A copy is needed because Detach erases entries from both lists during the loop.
    auto attached = record->solids;
    attached.insert(attached.end(), record->triggers.begin(), record->triggers.end());
    for (ColliderRecord* c : attached) {
        Detach(*c);
        // At the next Sync the collider attaches to another body further up, if there is one, or
        // becomes static.
        c->dirty = true;
    }
    RemoveFromWorld(*record);
    ForgetPairs(record->serial);
    component.record = nullptr;
    std::erase_if(bodies, [&](const auto& b) { return b.get() == record; });
    structureDirty = true;
}

// Only creates the record. Its chain is still empty, so ChainUnchanged fails and the next Sync
// builds the shape and attaches it.
void PhysicsWorld::AddCollider(Collider& component) {
    if (component.record) return;
    auto record = std::make_unique<ColliderRecord>();
    record->serial = nextSerial++;
    record->component = &component;
    record->params.type = TypeOf(component);
    record->character = record->params.type == kShapeCharacter;
    record->layer = component.gameObject().layer();
    component.record = record.get();
    colliders.push_back(std::move(record));
    structureDirty = true;
}

void PhysicsWorld::RemoveCollider(Collider& component) {
    ColliderRecord* record = component.record;
    if (!record) return;
    // Must come before the erase: the Bullet world or the body's compound still points at the
    // shape that the record owns.
    Detach(*record);
    ForgetPairs(record->serial);
    component.record = nullptr;
    std::erase_if(colliders, [&](const auto& c) { return c.get() == record; });
}

void PhysicsWorld::AddWheel(WheelCollider& component) {
    if (component.registered) return;
    component.registered = true;
    wheels.push_back(&component);
}

void PhysicsWorld::RemoveWheel(WheelCollider& component) {
    if (!component.registered) return;
    component.registered = false;
    // Removal keeps the order of the remaining wheels.
    EraseOne(wheels, &component);
}

void PhysicsWorld::MarkSubtreeDirty(GameObject& object) {
    for (Collider* c : object.GetComponentsInChildren<Collider>(true)) {
        if (c->record) c->record->dirty = true;
    }
    structureDirty = true;
}

void PhysicsWorld::OnLayerChanged(GameObject& object) {
    int layer = object.layer();
    for (auto& b : bodies) {
        if (&b->component->gameObject() != &object) continue;
        // Contacts of a body are filtered by this layer, that of the body's own object, since its
        // solid colliders share one Bullet object.
        b->layer = layer;
        // A sleeping body would otherwise stay at rest under the old layer rules until something
        // else woke it.
        b->body->activate(true);
    }
    for (auto& c : colliders) {
        if (&c->component->gameObject() != &object) continue;
        c->layer = layer;
        if (c->object) c->object->activate(true);
    }
}

// ---- keeping Bullet in step with the components ----

BodyRecord* PhysicsWorld::FindBody(const Collider& component) const {
    // Starts at the collider's own object, so the nearest body wins. Rigidbodies without a record
    // are passed over, and the search goes on to their parents.
    for (const Transform* t = &component.transform(); t; t = t->parent()) {
        for (const auto& c : t->gameObject().components()) {
            auto* rb = dynamic_cast<Rigidbody*>(c.get());
            if (rb && rb->record) return rb->record;
        }
    }
    return nullptr;
}

// Compares the remembered path link by link. A changed pose version means movement, and a
// different transform or end point means the hierarchy has changed. A path that has become shorter
// fails at the pointer comparison, before t would be dereferenced.
bool PhysicsWorld::ChainUnchanged(const ColliderRecord& record) const {
    const Transform* t = &record.component->transform();
    for (const ChainLink& link : record.chain) {
        if (t != link.transform || t->PoseVersion() != link.version) return false;
        t = t->parent();
    }
    // Attached: the chain ends just below the body; static: at the root.
    const Transform* end = record.body ? &record.body->component->transform() : nullptr;
    return t == end;
}

// The body's own transform is left out, so moving a body does not dirty its colliders: their poses
// are relative to it. Sync watches the body's scale separately for the same reason.
void PhysicsWorld::RememberChain(ColliderRecord& record) {
    record.chain.clear();
    const Transform* end = record.body ? &record.body->component->transform() : nullptr;
    for (const Transform* t = &record.component->transform(); t && t != end; t = t->parent()) {
        record.chain.push_back({t, t->PoseVersion()});
    }
}

// The order matters. Scale changes mark colliders dirty, refreshed colliders mark their bodies for
// a rebuild, and joints are built once the bodies have their final shape and centre of mass.
void PhysicsWorld::Sync() {
    // Nothing may be rebuilt while Bullet is inside its own step.
    if (stepping) return;
    for (auto& b : bodies) {
        Vector3 scale = b->component->transform().lossyScale();
        if (scale != b->lossyScale) {
            b->lossyScale = scale;
            MarkSubtreeDirty(b->component->gameObject());
        }
    }
    for (auto& c : colliders) {
        ColliderRecord& r = *c;
        if (!r.dirty && ChainUnchanged(r) && ParamsOf(r) == r.params) continue;
        RefreshCollider(r);
    }
    for (auto& b : bodies) {
        if (b->shapeDirty) RebuildBody(*b);
    }
    for (auto& j : joints) {
        // A broken joint stays broken, even if one of its bodies marks it dirty.
        if (j->dirty && !j->broken) BuildJoint(*j);
    }
    structureDirty = false;
}

void PhysicsWorld::PrepareQueries() {
    // A full look over every collider once per frame; new components are seen at once.
    std::int64_t frame = owner.clocks().frameCount;
    if (structureDirty || frame != queriesSyncedFrame) {
        Sync();
        queriesSyncedFrame = frame;
    }
    // FixedStep clears this flag because the step moves bodies; the bounds are then recomputed
    // once, by the first query that follows.
    if (!aabbsFresh) {
        dynamics->updateAabbs();
        aabbsFresh = true;
    }
}

// Places the body at its transform at once, keeping its velocity. Setting the interpolation pose
// too keeps the jump from being read as motion, and storing the version stops PushTransforms from
// applying it a second time.
void PhysicsWorld::Teleport(BodyRecord& record) {
    const Transform& t = record.component->transform();
    btTransform pose = CenterOfMassTransform(record, t.position(), t.rotation());
    record.body->setWorldTransform(pose);
    record.body->setInterpolationWorldTransform(pose);
    record.body->activate(true);
    record.writtenVersion = ChainVersion(t);
    if (record.inWorld) dynamics->updateSingleAabb(record.body.get());
    // Solid colliders move with the compound, but triggers are separate Bullet objects and must be
    // placed one by one.
    for (ColliderRecord* trigger : record.triggers) PlaceOwnObject(*trigger);
}

void PhysicsWorld::UpdateMass(BodyRecord& record) {
    // Kinematic bodies keep the mass of 0 that BodyChanged gave them; the component's mass is
    // applied when they become dynamic.
    if (record.component->kinematic) return;
    float mass = std::max(record.component->massValue, 1e-6f);
    btVector3 inertia(1, 1, 1);
    // An empty compound has no extent to derive inertia from, so a tenth of the mass is used on
    // each axis: mass 10 gives 1.
    if (record.solids.empty()) {
        inertia *= 0.1f * mass;
    } else {
        record.compound->calculateLocalInertia(mass, inertia);
    }
    record.body->setMassProps(mass, inertia);
    record.body->updateInertiaTensor();
    // Bullet stores gravity as a force that depends on mass, so it is set again after the mass
    // changes.
    ApplyGravitySetting(record);
}

void PhysicsWorld::CenterOfMassChanged(BodyRecord& record) {
    // The offset is built into the child poses of the compound, so a change needs a RebuildBody,
    // which the next Sync runs.
    record.shapeDirty = true;
    structureDirty = true;
}

// Does the least work that fits the change. A new shape, owner or first use means detach, build
// and attach; a collider that only moved gets a new pose in its body or, if it stands alone, a new
// place in the world.
void PhysicsWorld::RefreshCollider(ColliderRecord& record) {
    BodyRecord* body = record.character ? nullptr : FindBody(*record.component);
    ShapeParams params = ParamsOf(record);
    Vector3 scale = AbsScale(record.component->transform());
    // A concave mesh is built from triangles when static and as a hull on a body, so gaining or
    // losing a body needs a new shape.
    bool meshKindChanged = params.type == kShapeMesh && (body != nullptr) != (record.body != nullptr);
    bool rebuild = !record.shape || params != record.params || scale != record.scale || meshKindChanged;
    if (rebuild || body != record.body || !record.attached) {
        // BuildShape frees the old shape, so the Bullet world and the compound must let go of it
        // first.
        Detach(record);
        record.params = params;
        record.scale = scale;
        record.body = body;  // the shape kind depends on it
        BuildShape(record);
        Attach(record, body);
    } else if (record.body) {
        const Transform& t = record.component->transform();
        const Transform& bt = record.body->component->transform();
        btTransform shapeWorld = PoseOf(t.TransformPoint(params.center), t.rotation());
        // For a body at (10, 0, 0) without rotation and a collider centre at (10, 1, 0), this
        // gives (0, 1, 0). Scale is not part of the pose; it is already in the shape's size.
        record.poseInBody = PoseOf(bt.position(), bt.rotation()).inverse() * shapeWorld;
        // Triggers need no rebuild, since PushTransforms places them from poseInBody while the
        // body is awake.
        if (!record.params.trigger) record.body->shapeDirty = true;
    } else {
        PlaceOwnObject(record);
    }
    // Must follow Attach, because record.body decides where the remembered chain ends.
    RememberChain(record);
    record.dirty = false;
}

void PhysicsWorld::BuildShape(ColliderRecord& record) {
    // The shape goes first: it points at the mesh array, which in turn points into the two vectors
    // cleared below.
    record.shape.reset();
    record.meshArray.reset();
    record.meshVertices.clear();
    record.meshIndices.clear();
    const ShapeParams& p = record.params;
    Vector3 s = record.scale;
    switch (p.type) {
        case kShapeBox: {
            // Bullet takes half extents: a size of 2 at a scale of 3 gives 3.
            Vector3 half = glm::max(glm::abs(p.size * s) * 0.5f, Vector3(kMinExtent));
            record.shape = std::make_unique<btBoxShape>(ToBullet(half));
            // Volumes only serve as weights for the centre of mass in RebuildBody.
            record.volume = 8 * half.x * half.y * half.z;
            break;
        }
        case kShapeSphere: {
            // A sphere cannot be stretched, so the largest axis wins: radius 0.5 at scale (1, 2,
            // 1) becomes 1.
            float r = std::max(std::abs(p.radius) * MaxComponent(s), kMinExtent);
            record.shape = std::make_unique<btSphereShape>(r);
            record.volume = 4.18879f * r * r * r;
            break;
        }
        case kShapeCapsule:
        case kShapeCharacter: {
            int axis = p.type == kShapeCharacter ? 1 : p.direction;
            float across = axis == 0 ? std::max(s.y, s.z) : axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y);
            float r = std::max(std::abs(p.radius) * across, kMinExtent);
            float length = std::abs(p.height) * s[axis];
            // The component's height includes both round ends, while Bullet wants only the
            // cylinder between them. Height 2 with radius 0.5 gives 1; height 0.8 would give -0.2
            // and becomes 0, a plain sphere.
            float cylinder = std::max(length - 2 * r, 0.0f);
            if (axis == 0) {
                record.shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
            } else if (axis == 1) {
                record.shape = std::make_unique<btCapsuleShape>(r, cylinder);
            } else {
                record.shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
            }
            record.volume = 3.14159265f * r * r * (cylinder + 4.0f / 3.0f * r);
            break;
        }
        case kShapeMesh: {
            const auto& mc = static_cast<const MeshCollider&>(*record.component);
            const Mesh* mesh = mc.sharedMesh().get();
            // Without vertices there is no shape. Attach then creates no Bullet object, and the
            // collider stays out of the simulation.
            if (!mesh || mesh->vertices.empty()) break;
            Vector3 lo(kInfinity), hi(-kInfinity);
            for (Vector3 v : mesh->vertices) {
                lo = glm::min(lo, v * s);
                hi = glm::max(hi, v * s);
            }
            Vector3 extent = glm::max(hi - lo, Vector3(kMinExtent));
            // The volume of the bounding box stands in for that of the mesh.
            record.volume = extent.x * extent.y * extent.z;
            bool solidTriangles = !p.convex && !record.body && mesh->triangles.size() >= 3;
            if (solidTriangles) {
                for (Vector3 v : mesh->vertices) {
                    Vector3 w = v * s;
                    record.meshVertices.insert(record.meshVertices.end(), {w.x, w.y, w.z});
                }
                // Drops an incomplete last triangle: 10 indices become 9.
                std::size_t whole = mesh->triangles.size() / 3 * 3;
                for (std::size_t i = 0; i < whole; ++i) {
                    int index = mesh->triangles[i];
                    // An index outside the vertex list would make Bullet read past the buffer.
                    record.meshIndices.push_back(std::clamp(index, 0, static_cast<int>(mesh->vertices.size()) - 1));
                }
                // Bullet does not copy this data, so both vectors live in the record and must not
                // be resized while the shape exists.
                record.meshArray = std::make_unique<btTriangleIndexVertexArray>(
                    static_cast<int>(record.meshIndices.size() / 3), record.meshIndices.data(),
                    static_cast<int>(3 * sizeof(int)), static_cast<int>(mesh->vertices.size()),
                    record.meshVertices.data(), static_cast<int>(3 * sizeof(btScalar)));
                record.shape = std::make_unique<btBvhTriangleMeshShape>(record.meshArray.get(), true);
            } else {
                auto hull = std::make_unique<btConvexHullShape>();
                // Passing false postpones the bounds update, which then runs once after the last
                // point.
                for (Vector3 v : mesh->vertices) hull->addPoint(ToBullet(v * s), false);
                hull->recalcLocalAabb();
                record.shape = std::move(hull);
            }
            break;
        }
        default:
            break;
    }
}

// Takes the collider out of the Bullet world or out of its body's compound, but keeps the shape.
// Afterwards it has no owner, and RefreshCollider will attach it again.
void PhysicsWorld::Detach(ColliderRecord& record) {
    if (record.object) {
        dynamics->removeCollisionObject(record.object.get());
        record.object.reset();
    }
    if (BodyRecord* body = record.body) {
        auto it = std::find(body->solids.begin(), body->solids.end(), &record);
        if (it != body->solids.end()) {
            // The compound must not keep pointing at a shape that may be freed before the rebuild.
            body->compound->removeChildShape(record.shape.get());
            body->solids.erase(it);
            body->shapeDirty = true;
        }
        EraseOne(body->triggers, &record);
    }
    record.body = nullptr;
    record.owner = nullptr;
    record.attached = false;
}

// Gives the collider its role: part of a body's compound, a trigger riding on a body, a character,
// or a free static object or trigger. Expects a record that has been detached and whose shape has
// been built.
void PhysicsWorld::Attach(ColliderRecord& record, BodyRecord* body) {
    record.body = body;
    record.owner = body;
    record.layer = record.component->gameObject().layer();
    record.attached = true;
    if (!record.shape) return;
    const Transform& t = record.component->transform();
    if (body) {
        const Transform& bt = body->component->transform();
        btTransform shapeWorld = PoseOf(t.TransformPoint(record.params.center), t.rotation());
        record.poseInBody = PoseOf(bt.position(), bt.rotation()).inverse() * shapeWorld;
    }
    if (body && !record.params.trigger) {
        record.kind = ObjectKind::Static;  // unseen by Bullet: the body's compound stands for it
        body->solids.push_back(&record);
        body->shapeDirty = true;
        return;
    }
    record.object = std::make_unique<btCollisionObject>();
    btCollisionObject& o = *record.object;
    o.setCollisionShape(record.shape.get());
    o.setUserPointer(static_cast<PhysicsObject*>(&record));
    o.setFriction(kFriction);
    int flags = 0;
    if (record.params.trigger) {
        record.kind = ObjectKind::Trigger;
        // Bullet still finds the contacts, which CollectContacts needs, but the solver does not
        // push anything apart.
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    } else {
        record.kind = ObjectKind::Static;
    }
    if (body) {
        // A trigger riding on a body: placed before every step like a kinematic object.
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        record.immobile = body->immobile;
        record.bodyLike = true;
        body->triggers.push_back(&record);
    } else if (record.character) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        record.immobile = true;
        record.bodyLike = true;
    } else {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
        record.immobile = true;
        record.bodyLike = false;
    }
    o.setCollisionFlags(flags);
    if (record.character) {
        // Keeps a character awake, so its pairs are still tested against sleeping or static
        // objects.
        o.forceActivationState(DISABLE_DEACTIVATION);
    } else if (!body) {
        // Bullet skips a pair when neither side is active, so a resting body on static ground
        // costs no narrow-phase work.
        o.forceActivationState(ISLAND_SLEEPING);
    }
    // The pose must be set before the object is added, because Bullet computes the first bounds
    // when adding it.
    PlaceOwnObject(record);
    dynamics->addCollisionObject(&o, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
}

void PhysicsWorld::PlaceOwnObject(ColliderRecord& record) {
    if (!record.object) return;
    btTransform pose;
    if (BodyRecord* body = record.body) {
        Vector3 offset = body->centerOfMass;
        // Steps back from the centre of mass to the object's origin before applying poseInBody.
        // With an offset of (0, 1, 0) and an unrotated body at height 5, the origin is at height
        // 4.
        pose = body->body->getWorldTransform() * btTransform(btQuaternion::getIdentity(), ToBullet(-offset)) *
               record.poseInBody;
    } else {
        const Transform& t = record.component->transform();
        pose = PoseOf(t.TransformPoint(record.params.center), t.rotation());
    }
    record.object->setWorldTransform(pose);
    record.object->setInterpolationWorldTransform(pose);
    // There is no broadphase handle until the object has been added, as during the call from
    // Attach.
    if (record.object->getBroadphaseHandle()) dynamics->updateSingleAabb(record.object.get());
}

// Recomputes the centre of mass and builds a new compound around it without moving the visible
// object. Called by Sync when shapeDirty is set, and it also puts a new body into the world.
void PhysicsWorld::RebuildBody(BodyRecord& record) {
    btRigidBody& body = *record.body;
    Rigidbody& component = *record.component;
    Vector3 oldOffset = record.centerOfMass;
    // Uses the old offset to find where the object itself is, so it must run before centerOfMass
    // is overwritten.
    btTransform objectPose = body.getWorldTransform() * btTransform(btQuaternion::getIdentity(), ToBullet(-oldOffset));

    Vector3 offset(0);
    if (component.centerOfMassSet) {
        offset = component.customCenterOfMass * record.lossyScale;
    } else {
        float total = 0;
        for (ColliderRecord* c : record.solids) {
            // The average position weighted by volume: volumes 1 and 3 at x = 0 and x = 4 give 12
            // / 4 = 3.
            offset += ToVector(c->poseInBody.getOrigin()) * c->volume;
            total += c->volume;
        }
        offset = total > 0 ? offset / total : Vector3(0);
    }
    record.centerOfMass = offset;

    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(record.solids.size()));
    btTransform shift(btQuaternion::getIdentity(), ToBullet(-offset));
    // Children are added in the order of `solids`, and ColliderAt relies on that to turn a child
    // index into a collider.
    for (ColliderRecord* c : record.solids) compound->addChildShape(shift * c->poseInBody, c->shape.get());

    // The body leaves the world before its shape changes, so cached contacts and bounds of the old
    // shape go with it.
    RemoveFromWorld(record);
    body.setCollisionShape(compound.get());
    // The old compound is freed here, after the body has been pointed at the new one.
    record.compound = std::move(compound);
    btTransform comPose = objectPose * btTransform(btQuaternion::getIdentity(), ToBullet(offset));
    body.setWorldTransform(comPose);
    body.setInterpolationWorldTransform(comPose);
    record.shapeDirty = false;
    // The body is out of the world here, so BodyChanged does not add it back; the next line does
    // that once flags and mass are set.
    BodyChanged(record);
    AddToWorld(record);
}

// Applies the kinematic flag, mass, inertia, sweep settings and gravity together. A body in the
// world is taken out and put back, because Bullet sorts bodies by these flags when adding them and
// PairFilter must judge the pairs again with the new `immobile` value.
void PhysicsWorld::BodyChanged(BodyRecord& record) {
    btRigidBody& body = *record.body;
    Rigidbody& component = *record.component;
    bool wasInWorld = record.inWorld;
    if (wasInWorld) RemoveFromWorld(record);
    record.immobile = component.kinematic;
    for (ColliderRecord* t : record.triggers) t->immobile = record.immobile;
    float mass = std::max(component.massValue, 1e-6f);
    btVector3 inertia(0, 0, 0);
    if (record.solids.empty()) {
        inertia = btVector3(1, 1, 1) * (0.1f * mass);
    } else {
        record.compound->calculateLocalInertia(mass, inertia);
    }
    int flags = body.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (component.kinematic) {
        body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Zero mass means infinite mass to the solver: the body pushes others and is not pushed
        // itself.
        body.setMassProps(0, btVector3(0, 0, 0));
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
        // A kinematic body stays awake, so its movements are always noticed.
        body.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        body.setCollisionFlags(flags);
        body.setMassProps(mass, inertia);
        body.forceActivationState(ACTIVE_TAG);
        body.setDeactivationTime(0);
    }
    body.updateInertiaTensor();
    // Fast bodies sweep a sphere inside their shape so they do not pass through thin walls.
    if (!record.solids.empty() && !component.kinematic) {
        btVector3 lo, hi;
        record.compound->getAabb(btTransform::getIdentity(), lo, hi);
        btVector3 extent = hi - lo;
        btScalar smallest = std::max<btScalar>(std::min({extent.x(), extent.y(), extent.z()}), kMinExtent);
        // With a smallest extent of 0.2, sweeping starts once the body moves more than 0.1 in a
        // step, using a sphere of radius 0.08.
        body.setCcdMotionThreshold(smallest * 0.5f);
        body.setCcdSweptSphereRadius(smallest * 0.4f);
    } else {
        body.setCcdMotionThreshold(0);
    }
    ApplyGravitySetting(record);
    if (wasInWorld) AddToWorld(record);
    for (ColliderRecord* t : record.triggers) {
        // The triggers' `immobile` value may have changed above, so their pairs have to be
        // filtered anew.
        if (t->object && t->object->getBroadphaseHandle()) dynamics->refreshBroadphaseProxy(t->object.get());
    }
}

void PhysicsWorld::ApplyGravitySetting(BodyRecord& record) {
    btRigidBody& body = *record.body;
    if (record.component->gravity) {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(ToBullet(gravityValue));
    } else {
        // Without the flag, Bullet would write the world's gravity into the body when it is added
        // or when the world's gravity changes.
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    }
}

void PhysicsWorld::AddToWorld(BodyRecord& record) {
    if (record.inWorld) return;
    // The groups are passed explicitly because Bullet's default would put static and kinematic
    // bodies in a separate group; here PairFilter and the layers decide.
    dynamics->addRigidBody(record.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    record.inWorld = true;
    ApplyGravitySetting(record);
}

void PhysicsWorld::RemoveFromWorld(BodyRecord& record) {
    if (!record.inWorld) return;
    dynamics->removeRigidBody(record.body.get());
    record.inWorld = false;
}

btTransform PhysicsWorld::CenterOfMassTransform(const BodyRecord& record, Vector3 position,
                                                const Quaternion& rotation) const {
    // The offset already includes the object's scale, so only rotation is applied. WritePoses does
    // the reverse.
    return PoseOf(position + rotation * record.centerOfMass, rotation);
}

void PhysicsWorld::SetGravity(Vector3 value) {
    gravityValue = value;
    dynamics->setGravity(ToBullet(value));
    for (auto& b : bodies) {
        ApplyGravitySetting(*b);
        // Resting bodies have to wake to feel the new direction or strength.
        b->body->activate(true);
    }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::Error("IgnoreLayerCollision: layers are 0 to 31, got " + std::to_string(a) + " and " + std::to_string(b));
        return;
    }
    if (ignore) {
        // The table is kept symmetric: for layers 3 and 5, bit 5 of entry 3 and bit 3 of entry 5
        // change together, so a lookup gives the same answer in either order.
        collisionMask[a] &= ~(1u << b);
        collisionMask[b] &= ~(1u << a);
    } else {
        collisionMask[a] |= 1u << b;
        collisionMask[b] |= 1u << a;
    }
    // Sleeping bodies would not notice the change until something woke them.
    WakeLayer(a);
    if (b != a) WakeLayer(b);
}

void PhysicsWorld::WakeLayer(int layer) {
    for (auto& body : bodies) {
        // Kinematic bodies are already kept awake by BodyChanged.
        if (body->layer == layer && !body->component->kinematic) body->body->activate(true);
    }
}

// Finds the collider behind one side of a contact. For a body, the index is the child number
// within its compound; an index out of range falls back to the first collider, and a body without
// solids gives null.
ColliderRecord* PhysicsWorld::ColliderAt(const btCollisionObject* object, int index) const {
    PhysicsObject* o = ObjectOf(object);
    if (!o) return nullptr;
    // Only body records stand behind Bullet objects as bodies; everything else is one collider.
    if (o->kind != ObjectKind::Body) return static_cast<ColliderRecord*>(o);
    auto* body = static_cast<BodyRecord*>(o);
    if (body->solids.empty()) return nullptr;
    if (index < 0 || index >= static_cast<int>(body->solids.size())) return body->solids.front();
    return body->solids[static_cast<std::size_t>(index)];
}

// ---- the step ----

void PhysicsWorld::FixedStep(float dt) {
    // Pending component changes come first, so the poses pushed next use the current shapes and
    // centres of mass.
    Sync();
    PushTransforms(dt);
    // Wheel rays are cast before the Bullet step, so the bounds must already match the poses just
    // pushed.
    dynamics->updateAabbs();
    UpdateWheels(dt);
    stepping = true;
    // With 0 as the substep limit, Bullet advances by exactly one step of dt and does not
    // interpolate. It clears the accumulated forces afterwards, so wheel forces last for one step.
    dynamics->stepSimulation(dt, 0, dt);
    stepping = false;
    aabbsFresh = false;
    // Makes the next query run Sync again, even within the same frame.
    queriesSyncedFrame = -1;
    // Runs before the callbacks, so game code sees the poses that belong to the contacts.
    WritePoses();
    std::vector<PendingCall> calls;
    CollectContacts(calls);
    CheckJoints(dt, calls);
    // Game code runs last, because a handler may remove bodies or colliders that CollectContacts
    // and CheckJoints are still walking through.
    Deliver(calls);
}

// Carries changes made by game code into Bullet before the step: moved transforms, requested moves
// and drag. It also records the velocities and places the triggers that ride on bodies.
void PhysicsWorld::PushTransforms(float dt) {
    for (auto& b : bodies) {
        BodyRecord& r = *b;
        if (!r.inWorld) continue;
        btRigidBody& body = *r.body;
        const Transform& t = r.component->transform();
        std::uint64_t version = ChainVersion(t);
        if (version != r.writtenVersion) {
            // Game code moved the object: the body jumps there, keeping its velocity.
            btTransform pose = CenterOfMassTransform(r, t.position(), t.rotation());
            body.setWorldTransform(pose);
            body.setInterpolationWorldTransform(pose);
            body.activate(true);
            r.writtenVersion = version;
        }
        if (r.hasMovePosition || r.hasMoveRotation) {
            btTransform current = body.getWorldTransform();
            // A request may set only one half of the pose; the other half is taken from where the
            // body is now.
            Quaternion rotation = r.hasMoveRotation ? r.moveRotation : ToQuaternion(current.getRotation());
            Vector3 position = r.hasMovePosition
                                   ? r.movePosition
                                   : ToVector(current.getOrigin()) - ToQuaternion(current.getRotation()) * r.centerOfMass;
            btTransform target = CenterOfMassTransform(r, position, rotation);
            body.setWorldTransform(target);
            // A kinematic body keeps its previous pose as the start of the sweep, so Bullet
            // derives the velocity that pushes others; a dynamic one is simply placed.
            if (!r.component->kinematic) body.setInterpolationWorldTransform(target);
            body.activate(true);
            // Each request holds for a single step.
            r.hasMovePosition = r.hasMoveRotation = false;
        }
        if (!r.component->kinematic && body.isActive()) {
            // Drag 2 with a dt of 0.02 leaves a factor of 0.96. Drag 60 would give -0.2, and the
            // floor stops the body instead of reversing it.
            float linear = std::max(0.0f, 1 - r.component->dragValue * dt);
            float angular = std::max(0.0f, 1 - r.component->angularDragValue * dt);
            if (linear != 1) body.setLinearVelocity(body.getLinearVelocity() * linear);
            if (angular != 1) body.setAngularVelocity(body.getAngularVelocity() * angular);
        }
        // Taken before the solver changes it, because CollectContacts reports the speed at which
        // the two sides met.
        r.velocityBeforeStep = ToVector(body.getLinearVelocity());
        for (ColliderRecord* trigger : r.triggers) {
            if (!trigger->object) continue;
            if (body.isActive()) {
                trigger->object->forceActivationState(ACTIVE_TAG);
                PlaceOwnObject(*trigger);
            } else {
                // The trigger sleeps with its body, so Bullet does not keep testing it against
                // other resting objects.
                trigger->object->forceActivationState(ISLAND_SLEEPING);
            }
        }
    }
}

// Copies Bullet's results to the transforms. Sleeping bodies have not moved and are skipped, which
// leaves their pose versions unchanged.
void PhysicsWorld::WritePoses() {
    for (auto& b : bodies) {
        BodyRecord& r = *b;
        if (!r.inWorld || !r.body->isActive()) continue;
        const btTransform& pose = r.body->getWorldTransform();
        Quaternion rotation = ToQuaternion(pose.getRotation());
        Vector3 position = ToVector(pose.getOrigin()) - rotation * r.centerOfMass;
        Transform& t = r.component->transform();
        t.SetPositionAndRotation(position, rotation);
        // Records the version produced by this write, so PushTransforms does not mistake it for a
        // move by game code.
        r.writtenVersion = ChainVersion(t);
    }
}

// Drops the pairs without queuing an exit call. Trigger pairs are stored under collider serials,
// solid pairs under the serial of the body or, for a collider without one, its own.
void PhysicsWorld::ForgetPairs(std::uint64_t serial) {
    std::erase_if(triggerContacts, [&](const TriggerContact& c) { return c.key.a == serial || c.key.b == serial; });
    std::erase_if(touching, [&](const PairKey& k) { return k.a == serial || k.b == serial; });
}

// Reads Bullet's contacts, compares them with those of the previous step and queues a call for
// each change. Triggers report enter and exit, solid pairs only the start of contact. No game code
// runs here.
void PhysicsWorld::CollectContacts(std::vector<PendingCall>& calls) {
    struct TriggerTouch {
        PairKey key;
        ColliderRecord* trigger;
        ColliderRecord* other;
    };
    struct SolidTouch {
        PairKey key;
        int order;
        btPersistentManifold* manifold;
    };
    std::vector<TriggerTouch> triggerNow;
    std::vector<SolidTouch> solidNow;
    int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        // A manifold exists as soon as the bounds overlap, so it may hold no contact at all.
        if (m->getNumContacts() == 0) continue;
        PhysicsObject* a = ObjectOf(m->getBody0());
        PhysicsObject* b = ObjectOf(m->getBody1());
        if (!a || !b) continue;
        bool triggerA = a->kind == ObjectKind::Trigger;
        bool triggerB = b->kind == ObjectKind::Trigger;
        if (triggerA || triggerB) {
            // Manifolds are not refreshed while layers ignore each other, so check again here.
            if (!LayersCollide(a->layer, b->layer)) continue;
            auto* trigger = static_cast<ColliderRecord*>(triggerA ? a : b);
            const btCollisionObject* otherObject = triggerA ? m->getBody1() : m->getBody0();
            for (int p = 0; p < m->getNumContacts(); ++p) {
                const btManifoldPoint& point = m->getContactPoint(p);
                // Bullet also keeps points that are close but still apart; a positive distance is
                // not yet an overlap.
                if (point.getDistance() > 0) continue;
                ColliderRecord* other = ColliderAt(otherObject, triggerA ? point.m_index1 : point.m_index0);
                // The trigger's serial comes first in the key, whereas solid pairs below are
                // ordered by size. Several points of one pair produce duplicates, which are
                // removed after sorting.
                if (other) triggerNow.push_back({PairKey{trigger->serial, other->serial}, trigger, other});
            }
        } else {
            if (!dispatcher->needsResponse(m->getBody0(), m->getBody1())) continue;
            // Bullet may list the two sides in either order, so sorting the serials gives the pair
            // one stable key.
            PairKey key{std::min(a->serial, b->serial), std::max(a->serial, b->serial)};
            solidNow.push_back({key, i, m});
        }
    }

    // The merge below needs the new list and triggerContacts in the same order; triggerContacts is
    // sorted because it was built from such a list.
    std::sort(triggerNow.begin(), triggerNow.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
    triggerNow.erase(std::unique(triggerNow.begin(), triggerNow.end(),
                                 [](const auto& x, const auto& y) { return x.key == y.key; }),
                     triggerNow.end());

    auto addTrigger = [&](PendingCall::Kind kind, Collider* trigger, Collider* other) {
        // The trigger's object and the other's, each also through the body it rides on.
        GameObject* targets[4] = {&trigger->gameObject(), nullptr, &other->gameObject(), nullptr};
        Collider* arguments[4] = {other, other, trigger, trigger};
        if (Rigidbody* rb = trigger->attachedRigidbody()) targets[1] = &rb->gameObject();
        if (Rigidbody* rb = other->attachedRigidbody()) targets[3] = &rb->gameObject();
        for (int i = 0; i < 4; ++i) {
            if (!targets[i]) continue;
            bool seen = false;
            // When the trigger sits on the body's own object, both targets are the same and the
            // call is queued once. The same object with a different argument still gets both
            // calls.
            for (int j = 0; j < i; ++j) seen = seen || (targets[j] == targets[i] && arguments[j] == arguments[i]);
            if (seen) continue;
            // The collider on the receiver's side is stored as a guard: Deliver drops the call if
            // it has gone by then.
            Collider* about = i < 2 ? trigger : other;
            calls.push_back({kind, Ref<GameObject>(targets[i]), Ref<Collider>(arguments[i]), Ref<Collider>(about), nullptr, 0});
        }
    };

    std::vector<TriggerContact> nextContacts;
    nextContacts.reserve(triggerNow.size());
    std::size_t old = 0;
    for (const TriggerTouch& touch : triggerNow) {
        // Walks both sorted lists together. With old pairs A and B and new pairs B and C, A gets
        // an exit, B is known and stays silent, and C gets an enter.
        while (old < triggerContacts.size() && triggerContacts[old].key < touch.key) {
            const TriggerContact& gone = triggerContacts[old++];
            // An exit is reported only while both colliders still exist.
            if (gone.trigger && gone.other) addTrigger(PendingCall::TriggerExit, gone.trigger.get(), gone.other.get());
        }
        bool known = old < triggerContacts.size() && triggerContacts[old].key == touch.key;
        if (known) {
            ++old;
        } else {
            addTrigger(PendingCall::TriggerEnter, touch.trigger->component, touch.other->component);
        }
        nextContacts.push_back({touch.key, Ref<Collider>(touch.trigger->component), Ref<Collider>(touch.other->component)});
    }
    // Old pairs sorted after the last new one have ended as well.
    for (; old < triggerContacts.size(); ++old) {
        const TriggerContact& gone = triggerContacts[old];
        if (gone.trigger && gone.other) addTrigger(PendingCall::TriggerExit, gone.trigger.get(), gone.other.get());
    }
    triggerContacts = std::move(nextContacts);

    std::sort(solidNow.begin(), solidNow.end(), [](const auto& x, const auto& y) {
        return x.key < y.key || (x.key == y.key && x.order < y.order);
    });
    std::vector<PairKey> nextTouching;
    for (std::size_t i = 0; i < solidNow.size();) {
        std::size_t end = i;
        while (end < solidNow.size() && solidNow[end].key == solidNow[i].key) ++end;
        PairKey key = solidNow[i].key;
        // Filled in sorted order, which the binary search of the next step depends on.
        nextTouching.push_back(key);
        if (!std::binary_search(touching.begin(), touching.end(), key)) {
            // A new contact: one Collision for each side, with every point of the pair.
            const btCollisionObject* first = solidNow[i].manifold->getBody0();
            const btCollisionObject* second = solidNow[i].manifold->getBody1();
            auto forFirst = std::make_shared<Collision>();
            auto forSecond = std::make_shared<Collision>();
            Vector3 impulseOnFirst(0);
            for (std::size_t k = i; k < end; ++k) {
                btPersistentManifold* m = solidNow[k].manifold;
                // One pair can have several manifolds, and their sides may be reversed. Normals
                // and child indices are turned to match the first manifold, so the sums and both
                // Collision objects use one point of view.
                bool swapped = m->getBody0() != first;
                for (int p = 0; p < m->getNumContacts(); ++p) {
                    const btManifoldPoint& point = m->getContactPoint(p);
                    Vector3 normal = ToVector(point.m_normalWorldOnB);  // from body1 toward body0
                    int index0 = point.m_index0, index1 = point.m_index1;
                    if (swapped) {
                        normal = -normal;
                        std::swap(index0, index1);
                    }
                    // The normal points toward the first side, so this is the push it received;
                    // the second side gets the negated sum. Only the part along the normal is
                    // counted, not friction.
                    impulseOnFirst += normal * static_cast<float>(point.getAppliedImpulse());
                    ColliderRecord* c0 = ColliderAt(first, index0);
                    ColliderRecord* c1 = ColliderAt(second, index1);
                    if (!c0 || !c1) continue;
                    Vector3 at = ToVector((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
                    float separation = static_cast<float>(point.getDistance());
                    forFirst->contacts.push_back({at, normal, separation, c0->component, c1->component});
                    // The second side sees the same point with the normal reversed and the
                    // colliders exchanged.
                    forSecond->contacts.push_back({at, -normal, separation, c1->component, c0->component});
                }
            }
            // Without a contact that leads to two colliders there is nothing to report. The pair
            // still counts as touching.
            if (!forFirst->contacts.empty()) {
                PhysicsObject* objects[2] = {ObjectOf(first), ObjectOf(second)};
                Collision* sides[2] = {forFirst.get(), forSecond.get()};
                std::shared_ptr<Collision> shared[2] = {forFirst, forSecond};
                Vector3 velocities[2] = {Vector3(0), Vector3(0)};
                for (int s = 0; s < 2; ++s) {
                    if (objects[s]->kind == ObjectKind::Body) {
                        // Static colliders and characters keep a velocity of zero here.
                        velocities[s] = static_cast<BodyRecord*>(objects[s])->velocityBeforeStep;
                    }
                }
                forFirst->impulse = impulseOnFirst;
                forSecond->impulse = -impulseOnFirst;
                for (int s = 0; s < 2; ++s) {
                    Collision& c = *sides[s];
                    PhysicsObject* other = objects[1 - s];
                    c.collider = c.contacts.front().otherCollider;
                    c.rigidbody = other->kind == ObjectKind::Body ? static_cast<BodyRecord*>(other)->component : nullptr;
                    c.gameObject = c.rigidbody ? &c.rigidbody->gameObject() : &c.collider->gameObject();
                    // The other side's velocity as seen from this one: a body moving at 3 toward a
                    // wall reads -3, and a wall's own handler reads 3.
                    c.relativeVelocity = velocities[1 - s] - velocities[s];
                    Collider* self = c.contacts.front().thisCollider;
                    Rigidbody* selfBody = nullptr;
                    if (objects[s]->kind == ObjectKind::Body) selfBody = static_cast<BodyRecord*>(objects[s])->component;
                    // The call goes to the body's object even if a child's collider was hit;
                    // without a body it goes to the collider's own object.
                    GameObject* target = selfBody ? &selfBody->gameObject() : &self->gameObject();
                    calls.push_back({PendingCall::CollisionEnter, Ref<GameObject>(target), Ref<Collider>(c.collider),
                                     Ref<Collider>(self), shared[s], 0});
                }
            }
        }
        i = end;
    }
    // Solid pairs that ended disappear here without a call.
    touching = std::move(nextTouching);
}

// Runs the queued calls. Any handler may destroy or disable things that later calls refer to, so
// target, arguments and receivers are held as Ref and checked again just before use.
void PhysicsWorld::Deliver(std::vector<PendingCall>& calls) {
    std::vector<Ref<Component>> receivers;
    for (PendingCall& call : calls) {
        GameObject* target = call.target.get();
        if (!target || !target->activeInHierarchy()) continue;
        // A joint break is reported without colliders, so only the other kinds need both
        // references to be alive.
        if (call.kind != PendingCall::JointBreak && (!call.argument || !call.guard)) continue;
        receivers.clear();
        // Copied first, because a handler may add or remove components on this object while the
        // loop runs.
        for (const auto& c : target->components()) receivers.emplace_back(c.get());
        for (const Ref<Component>& ref : receivers) {
            Component* c = ref.get();
            if (!c || !c->isActiveAndEnabled()) continue;
            switch (call.kind) {
                case PendingCall::TriggerEnter:
                    // Checked for each receiver, since the previous one may have destroyed the
                    // collider.
                    if (call.argument) c->OnTriggerEnter(*call.argument);
                    break;
                case PendingCall::TriggerExit:
                    if (call.argument) c->OnTriggerExit(*call.argument);
                    break;
                case PendingCall::CollisionEnter:
                    c->OnCollisionEnter(*call.collision);
                    break;
                case PendingCall::JointBreak:
                    c->OnJointBreak(call.force);
                    break;
            }
        }
    }
}

}  // namespace engine
