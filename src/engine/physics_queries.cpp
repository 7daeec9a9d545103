// Ray, overlap and sweep queries, and the walking capsule built on them.
#include <algorithm>
#include <cmath>

#include "engine/physics_world.h"
#include "platform/time.h"

namespace engine {

using detail::BodyRecord;
using detail::ColliderRecord;
using detail::ObjectKind;
using detail::PhysicsObject;

namespace {

// Bullet needs finite rays; nothing in a scene is this far away.
constexpr float kLongestRay = 1e6f;

// The mask is shifted as unsigned so that a negative one works as a plain bit set: -1 contains
// every layer. Masking with 31 keeps the shift within the width of the type.
bool LayerInMask(int mask, int layer) { return (static_cast<std::uint32_t>(mask) >> (layer & 31)) & 1u; }

// Gathers what the broadphase finds along a ray.
class RayCandidates final : public btBroadphaseRayCallback {
public:
    // Prepares the values Bullet's tree walk reads from its callback: the inverse direction, its
    // signs and the ray's length. The two ends must differ, or there is no direction to normalize.
    RayCandidates(const btVector3& from, const btVector3& to) {
        btVector3 direction = (to - from).normalized();
        for (int i = 0; i < 3; ++i) {
            // A zero component would divide by zero, so a huge value stands for a ray that never
            // crosses that axis.
            m_rayDirectionInverse[i] = direction[i] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = direction.dot(to - from);
    }
    // Only bounding boxes have been compared at this point, so the entries are candidates in no
    // useful order; CastRay tests the real shapes afterwards.
    bool process(const btBroadphaseProxy* proxy) override {
        found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    std::vector<const btCollisionObject*> found;
};

struct RayResult {
    // Hits lie between 0 and 1, so starting at 2 lets the first one through.
    btScalar fraction = 2;
    btVector3 normal{0, 1, 0};
    // Stays at -1 unless the hit was on a child of a compound shape.
    int child = -1;
};

// Exact ray tests for the primitive shapes: Bullet's iterative convex cast is only good to
// about a collision margin, which a suspension spring would turn into jitter.
bool RayBox(const btBoxShape& box, const btTransform& pose, const btVector3& from, const btVector3& to, RayResult& out) {
    // The ray is moved into the box's own space and cut against three pairs of parallel planes.
    // For half extents of 1 and a ray from (-5, 0, 0) to (5, 0, 0), the x planes are crossed at
    // 0.4 and 0.6, so the hit is at 0.4 with normal (-1, 0, 0).
    btVector3 h = box.getHalfExtentsWithMargin();
    btTransform inverse = pose.inverse();
    btVector3 o = inverse * from;
    btVector3 d = inverse.getBasis() * (to - from);
    // A ray that starts inside or on the surface does not hit the box.
    if (std::abs(o.x()) <= h.x() && std::abs(o.y()) <= h.y() && std::abs(o.z()) <= h.z()) return false;
    btScalar enter = 0, leave = 1;
    int axis = -1;
    btScalar side = 1;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of planes either misses the box altogether or is not limited
        // by them.
        if (std::abs(d[i]) < 1e-12f) {
            if (std::abs(o[i]) > h[i]) return false;
            continue;
        }
        btScalar t1 = (-h[i] - o[i]) / d[i];
        btScalar t2 = (h[i] - o[i]) / d[i];
        btScalar near = std::min(t1, t2), far = std::max(t1, t2);
        // The ray is inside only once it has passed the last of the near planes, so the latest
        // entry decides both the distance and the face that was hit.
        if (near > enter) {
            enter = near;
            axis = i;
            side = d[i] > 0 ? -1 : 1;
        }
        leave = std::min(leave, far);
        // Leaving one pair of planes before entering another means the ray passes by the box.
        if (enter > leave) return false;
    }
    // Leaves the result untouched unless this hit is nearer than the one already in it.
    if (axis < 0 || enter >= out.fraction) return false;
    btVector3 n(0, 0, 0);
    n[axis] = side;
    out.fraction = enter;
    out.normal = pose.getBasis() * n;
    return true;
}

// Where a ray from `o` along `d` (local to a sphere at `c`) enters it, within [0, 1].
bool RaySphereLocal(const btVector3& o, const btVector3& d, const btVector3& c, btScalar r, btScalar& t, btVector3& n) {
    // Solves a*t*t + 2*b*t + k = 0 for the distance to the centre being r. With o = (-5, 0, 0), d
    // = (10, 0, 0), the centre at the origin and r = 1, a is 100, b is -50 and k is 24, so disc is
    // 100 and the entry is at 0.4.
    btVector3 m = o - c;
    btScalar a = d.dot(d);
    btScalar b = m.dot(d);
    btScalar k = m.dot(m) - r * r;
    if (k <= 0 || a < 1e-12f) return false;  // starts inside: no hit, as for every shape
    btScalar disc = b * b - a * k;
    if (disc < 0) return false;
    // The smaller root is where the ray enters; a negative one lies behind the start.
    btScalar hit = (-b - std::sqrt(disc)) / a;
    if (hit < 0 || hit > 1) return false;
    t = hit;
    n = (m + d * hit).normalized();
    return true;
}

bool RaySphere(const btSphereShape& sphere, const btTransform& pose, const btVector3& from, const btVector3& to,
               RayResult& out) {
    btScalar t;
    btVector3 n;
    // A sphere looks the same in any orientation, so world coordinates serve directly and only the
    // position of the pose matters.
    if (!RaySphereLocal(from, to - from, pose.getOrigin(), sphere.getRadius(), t, n) || t >= out.fraction) return false;
    out.fraction = t;
    out.normal = n;
    return true;
}

bool RayCapsule(const btCapsuleShape& capsule, const btTransform& pose, const btVector3& from, const btVector3& to,
                RayResult& out) {
    // The capsule is tested as a cylinder wall plus a sphere at each end, and the nearest of the
    // three hits wins.
    int up = capsule.getUpAxis();
    btScalar r = capsule.getRadius();
    btScalar half = capsule.getHalfHeight();
    btTransform inverse = pose.inverse();
    btVector3 o = inverse * from;
    btVector3 d = inverse.getBasis() * (to - from);
    // With the part along the axis removed, hitting the wall becomes a circle test in two
    // dimensions.
    btVector3 oPerp = o, dPerp = d;
    oPerp[up] = 0;
    dPerp[up] = 0;
    if (oPerp.length2() <= r * r && std::abs(o[up]) <= half) return false;
    btScalar best = 2;
    btVector3 normal(0, 0, 0);
    btScalar a = dPerp.length2();
    if (a > 1e-12f) {
        btScalar b = oPerp.dot(dPerp);
        btScalar c = oPerp.length2() - r * r;
        btScalar disc = b * b - a * c;
        // A start within the infinite cylinder cannot enter through the wall, only through an end
        // sphere.
        if (c > 0 && disc >= 0) {
            btScalar t = (-b - std::sqrt(disc)) / a;
            btVector3 p = o + d * t;
            // Beyond the straight section the wall does not exist, and the end spheres take over.
            if (t >= 0 && t <= 1 && std::abs(p[up]) <= half) {
                best = t;
                normal = p;
                normal[up] = 0;
                normal.normalize();
            }
        }
    }
    for (btScalar end : {-half, half}) {
        btVector3 centre(0, 0, 0);
        centre[up] = end;
        btScalar t;
        btVector3 n;
        if (RaySphereLocal(o, d, centre, r, t, n) && t < best) {
            best = t;
            normal = n;
        }
    }
    if (best > 1 || best >= out.fraction) return false;
    out.fraction = best;
    out.normal = pose.getBasis() * normal;
    return true;
}

// Any other shape: Bullet's own test.
bool RayOther(const btCollisionObject& object, const btCollisionShape& shape, const btTransform& pose,
              const btVector3& from, const btVector3& to, RayResult& out) {
    btCollisionWorld::ClosestRayResultCallback result(from, to);
    btTransform start(btQuaternion::getIdentity(), from), end(btQuaternion::getIdentity(), to);
    // Bullet asks for a non-const object here, hence the cast.
    btCollisionWorld::rayTestSingle(start, end, const_cast<btCollisionObject*>(&object), &shape, pose, result);
    if (!result.hasHit() || result.m_closestHitFraction >= out.fraction) return false;
    out.fraction = result.m_closestHitFraction;
    out.normal = result.m_hitNormalWorld.normalized();
    return true;
}

// The result is changed only by a hit nearer than the one it holds, so testing several shapes
// against the same result leaves the nearest.
bool RayShape(const btCollisionObject& object, const btCollisionShape& shape, const btTransform& pose,
              const btVector3& from, const btVector3& to, RayResult& out) {
    switch (shape.getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: return RayBox(static_cast<const btBoxShape&>(shape), pose, from, to, out);
        case SPHERE_SHAPE_PROXYTYPE: return RaySphere(static_cast<const btSphereShape&>(shape), pose, from, to, out);
        case CAPSULE_SHAPE_PROXYTYPE:
            return RayCapsule(static_cast<const btCapsuleShape&>(shape), pose, from, to, out);
        case COMPOUND_SHAPE_PROXYTYPE: {
            const auto& compound = static_cast<const btCompoundShape&>(shape);
            bool any = false;
            for (int i = 0; i < compound.getNumChildShapes(); ++i) {
                if (RayShape(object, *compound.getChildShape(i), pose * compound.getChildTransform(i), from, to, out)) {
                    // Written after the recursive call, so with nested compounds the index of the
                    // outermost child is the one that remains.
                    out.child = i;
                    any = true;
                }
            }
            return any;
        }
        default: return RayOther(object, shape, pose, from, to, out);
    }
}

class OverlapCollector final : public btCollisionWorld::ContactResultCallback {
public:
    OverlapCollector(const PhysicsWorld& physics, const btCollisionObject& probe, int mask, bool triggers)
        : physics(physics), probe(probe), mask(mask), triggers(triggers) {}

    // Rejects objects that have no physics record, unwanted triggers and layers outside the mask
    // before Bullet computes any contacts.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const PhysicsObject* o = physics.ObjectOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!o) return false;
        if (o->kind == ObjectKind::Trigger && !triggers) return false;
        return LayerInMask(mask, o->layer);
    }

    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int indexA,
                             const btCollisionObjectWrapper* b, int, int indexB) override {
        // Bullet may pass the probe on either side, so the other object and its child index have
        // to be picked to match.
        bool probeIsA = a->getCollisionObject() == &probe;
        const btCollisionObject* other = probeIsA ? b->getCollisionObject() : a->getCollisionObject();
        // Runs for each contact point, so one collider can be added several times; OverlapSphere
        // removes the repeats.
        if (ColliderRecord* c = physics.ColliderAt(other, probeIsA ? indexB : indexA)) found.push_back(c);
        return 0;
    }

    std::vector<ColliderRecord*> found;

private:
    const PhysicsWorld& physics;
    const btCollisionObject& probe;
    int mask;
    bool triggers;
};

class SweepFilter final : public btCollisionWorld::ClosestConvexResultCallback {
public:
    SweepFilter(const btVector3& from, const btVector3& to, const PhysicsWorld& physics, const ColliderRecord* self,
                int layer)
        : ClosestConvexResultCallback(from, to), physics(physics), self(self), layer(layer) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const PhysicsObject* o = physics.ObjectOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        // The sweep must pass through the moving capsule's own collider, which it would otherwise
        // hit at once, and through triggers, which do not block.
        if (!o || o == self || o->kind == ObjectKind::Trigger) return false;
        return physics.LayersCollide(layer, o->layer);
    }

private:
    const PhysicsWorld& physics;
    const ColliderRecord* self;
    int layer;
};

}  // namespace

// Narrows the broadphase candidates down to the nearest exact hit. The caller has to run
// PrepareQueries first, and hit is written only when the result is true.
bool PhysicsWorld::CastRay(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, bool hitTriggers,
                           const BodyRecord* ignore, RaycastHit& hit) {
    float length = glm::length(direction);
    // Written as a negated comparison so that a NaN distance is refused along with zero and
    // negative ones. An infinite distance is accepted and shortened below.
    if (length < 1e-12f || !(maxDistance > 0)) return false;
    Vector3 unit = direction / length;
    float distance = std::min(maxDistance, kLongestRay);
    btVector3 from = ToBullet(origin);
    btVector3 to = ToBullet(origin + unit * distance);
    RayCandidates candidates(from, to);
    broadphase->rayTest(from, to, candidates);
    RayResult best;
    const btCollisionObject* bestObject = nullptr;
    for (const btCollisionObject* object : candidates.found) {
        const PhysicsObject* o = ObjectOf(object);
        if (!o || !object->getCollisionShape()) continue;
        if (o->kind == ObjectKind::Trigger && !hitTriggers) continue;
        // Skips the given body itself as well as the objects it owns.
        if (ignore && (o == ignore || o->owner == ignore)) continue;
        if (!LayerInMask(layerMask, o->layer)) continue;
        // Starting from the best so far lets RayShape refuse anything farther away. The child
        // index is reset so that a simple shape does not inherit one from an earlier compound.
        RayResult result = best;
        result.child = -1;
        if (!RayShape(*object, *object->getCollisionShape(), object->getWorldTransform(), from, to, result)) continue;
        best = result;
        bestObject = object;
    }
    if (!bestObject) return false;
    ColliderRecord* collider = ColliderAt(bestObject, best.child);
    if (!collider) return false;
    // The fraction is relative to the shortened ray: 0.4 of a distance of 10 is 4.
    float along = static_cast<float>(best.fraction) * distance;
    hit.point = origin + unit * along;
    hit.normal = glm::normalize(ToVector(best.normal));
    hit.distance = along;
    hit.collider = collider->component;
    return true;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vector3 position, float radius, int layerMask, bool hitTriggers) {
    std::vector<Collider*> result;
    // Negative and NaN radii find nothing, while a radius of 0 is tested as a tiny sphere.
    if (!(radius >= 0)) return result;
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBullet(position)));
    OverlapCollector collector(*this, probe, layerMask, hitTriggers);
    dynamics->contactTest(&probe, collector);
    auto& found = collector.found;
    // Duplicates must be adjacent for unique to drop them. Sorting by serial and not by address
    // also keeps the order of the results repeatable.
    std::sort(found.begin(), found.end(), [](const auto* a, const auto* b) { return a->serial < b->serial; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (ColliderRecord* c : found) result.push_back(c->component);
    return result;
}

// Returns how much of the path is free, from 0 to 1, with 1 meaning nothing was hit. The normal is
// written only on a hit, so callers must check the fraction before using it.
float PhysicsWorld::SweepCapsule(const ColliderRecord* self, float radius, float height, Vector3 from, Vector3 to,
                                 Vector3& normal) {
    if (glm::length(to - from) < 1e-7f) return 1;
    // Bullet's capsule height covers only the straight part: a height of 2 with a radius of 0.5
    // leaves 1. Anything shorter than two radii becomes a sphere.
    btCapsuleShape capsule(radius, std::max(height - 2 * radius, 0.0f));
    btVector3 a = ToBullet(from), b = ToBullet(to);
    int layer = self ? self->layer : 0;
    SweepFilter filter(a, b, *this, self, layer);
    dynamics->convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), a),
                              btTransform(btQuaternion::getIdentity(), b), filter, 0);
    if (!filter.hasHit()) return 1;
    normal = glm::normalize(ToVector(filter.m_hitNormalWorld));
    return static_cast<float>(filter.m_closestHitFraction);
}

// ---- CharacterController ----

CollisionFlags CharacterController::Move(Vector3 motion) {
    PhysicsWorld& physics = gameObject().world().System<PhysicsWorld>();
    physics.PrepareQueries();
    Transform& t = transform();
    Vector3 scale = glm::abs(t.lossyScale());
    float r = std::max(radius * std::max(scale.x, scale.z), 1e-3f);
    // A capsule cannot be lower than its two end spheres. A radius of 0.5 under an x scale of 2
    // becomes 1, which raises a height of 1.5 to 2.
    float h = std::max(height * scale.y, 2 * r);
    Vector3 start = t.position();
    // The sweeps follow the capsule's centre, and this offset leads back to the transform's
    // position at the end.
    Vector3 offset = t.TransformPoint(center) - start;
    Vector3 at = start + offset;
    // A surface is walkable when its normal points up at least this much: about 0.71 for a slope
    // limit of 45 degrees.
    float minGroundY = std::cos(glm::radians(std::clamp(slopeLimit, 0.0f, 90.0f)));
    int touched = CollisionNone;
    Vector3 remaining = motion;
    // Each pass moves up to the next obstacle and slides the remainder along it. Four passes bound
    // the work in tight corners; motion left after that is dropped.
    for (int pass = 0; pass < 4; ++pass) {
        float length = glm::length(remaining);
        if (length < 1e-6f) break;
        Vector3 normal(0);
        float fraction = physics.SweepCapsule(record, r, h, at, at + remaining, normal);
        if (fraction >= 1) {
            at += remaining;
            break;
        }
        Vector3 direction = remaining / length;
        // Stopping a skin's width off the surface keeps the next sweep from starting in contact
        // with it.
        at += direction * (fraction * length) + normal * skinWidth;
        if (normal.y >= minGroundY) {
            touched |= CollisionBelow;
        } else if (normal.y <= -0.7f) {
            touched |= CollisionAbove;
        } else {
            touched |= CollisionSides;
            // Too steep to climb: push back only horizontally.
            normal.y = 0;
            float n = glm::length(normal);
            normal = n > 1e-6f ? normal / n : normal;
        }
        Vector3 rest = remaining * (1 - fraction);
        float into = glm::dot(rest, normal);
        // Removes only the part of the motion that points into the surface. A rest of (0.5, -0.5,
        // 0) on flat ground becomes (0.5, 0, 0), so the walk continues along the floor.
        if (into < 0) rest -= normal * into;
        remaining = rest;
    }
    if (!(touched & CollisionBelow) && motion.y <= 0) {
        // Resting a skin's width above the ground still counts as standing on it.
        Vector3 normal(0);
        // The probe reaches two skin widths down because the capsule may have been left one skin
        // width above the floor. Upward motion skips it, so a jump is not grounded again at once.
        float fraction = physics.SweepCapsule(record, r, h, at, at - kVectorUp * (2 * skinWidth), normal);
        if (fraction < 1 && normal.y >= minGroundY) touched |= CollisionBelow;
    }
    flags = static_cast<CollisionFlags>(touched);
    grounded = (touched & CollisionBelow) != 0;
    t.SetPosition(at - offset);
    float dt = Time::deltaTime();
    // Measured from the distance actually covered, so walking against a wall reports less than was
    // asked for. A frame without elapsed time reports zero.
    lastVelocity = dt > 0 ? (at - offset - start) / dt : Vector3(0);
    return flags;
}

// Takes a speed rather than a distance and ignores its y part, because falling is handled here.
bool CharacterController::SimpleMove(Vector3 speed) {
    float dt = Time::deltaTime();
    // The grounded state comes from the previous Move, so the fall starts over on each frame spent
    // standing. Gravity is added after the reset, which keeps a small downward push for Move to
    // detect the ground with: -9.81 over 0.02 seconds gives a fall speed of about -0.196.
    fallSpeed = grounded ? 0 : fallSpeed;
    fallSpeed += Physics::gravity().y * dt;
    Move(Vector3(speed.x, fallSpeed, speed.z) * dt);
    return grounded;
}

}  // namespace engine
