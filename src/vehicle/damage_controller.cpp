/*
 * Turns collisions into lasting damage and takes it back again. A collision is reduced to one
 * impulse, point and normal; a hit that reaches the threshold dents the captured meshes, pushes,
 * wears or detaches nearby parts, and then raises the damage event. The captured vertices are the
 * reference for both the dent limit and the restore. Restoring puts the parts back at once, while
 * the meshes return either in one step or over several updates, until the deepest remaining dent
 * is small enough to snap home.
 */
#include <algorithm>
#include <cmath>

#include "platform/time.h"
#include "platform/vehicle.h"

using engine::Quaternion;
using engine::Vector3;

namespace {

constexpr float kReferenceMass = 1000;  // kg; a car of this mass has a mass factor of 1
constexpr float kRestoredEnough = 1e-3f;  // metres; smooth restoring snaps home below this

// The object's local → world map split into a linear part and an origin.
struct LocalToWorld {
    Vector3 origin;
    // Holds rotation and scale without translation, so it maps offsets and directions.
    glm::mat3 linear;
    glm::mat3 inverse;

    explicit LocalToWorld(const engine::Transform& t) {
        const glm::mat4 m = t.localToWorldMatrix();
        origin = Vector3(m[3]);
        linear = glm::mat3(m);
        // An object scaled flat has no inverse. The zero matrix then turns a push into no movement
        // instead of dividing by zero.
        inverse = std::abs(glm::determinant(linear)) > 1e-12f ? glm::inverse(linear) : glm::mat3(0);
    }
};

}  // namespace

void DamageController::Awake() {
    if (auto* rb = GetComponent<engine::Rigidbody>()) startMass = rb->mass();
    CaptureMeshes();
}

// Takes the present shape as the undamaged one. Running it again after a hit would make the dents
// part of the original, so TakeHit calls it only while nothing is captured.
void DamageController::CaptureMeshes() {
    meshes.clear();
    for (engine::MeshFilter* filter : GetComponentsInChildren<engine::MeshFilter>(true)) {
        if (!filter->sharedMesh) continue;
        meshes.push_back(DeformedMesh{engine::Ref<engine::MeshFilter>(filter), filter->sharedMesh->vertices,
                                      filter->sharedMesh->normals});
    }
    captured = true;
}

void DamageController::OnCollisionEnter(const engine::Collision& collision) {
    if (collision.contacts.empty()) return;
    // One of the car's own detached parts bumping into it is no damage.
    if (collision.gameObject && collision.gameObject->GetComponent<DetachablePart>()) {
        // Only parts on this car's own list are ignored; a loose part from another car still
        // counts as a hit.
        for (const auto& part : detachedParts) {
            if (part && &part->gameObject() == collision.gameObject) return;
        }
    }
    // The hit is where the contacts are on average.
    Vector3 point(0), normal(0);
    for (const engine::ContactPoint& c : collision.contacts) {
        point += c.point;
        normal += c.normal;
    }
    point /= static_cast<float>(collision.contacts.size());
    float length = glm::length(normal);
    // Opposing normals can cancel out, leaving no direction to normalise, so the first contact's
    // normal is used.
    normal = length > 1e-6f ? normal / length : collision.contacts.front().normal;
    TakeHit(collision.impulse, point, normal);
}

void DamageController::TakeHit(Vector3 impulse, Vector3 point, Vector3 normal) {
    float magnitude = glm::length(impulse);
    // Written as a negated comparison so that a NaN magnitude is rejected too. The second test
    // protects the divisions by magnitude below when the threshold is zero or negative.
    if (!(magnitude >= damageThreshold) || magnitude <= 0) return;
    if (!captured) CaptureMeshes();
    engine::Rigidbody* rb = GetComponent<engine::Rigidbody>();
    float mass = rb ? rb->mass() : kReferenceMass;
    DamageRecord record;
    record.damageForce = impulse;
    record.point = point;
    record.normal = normal;
    // A 1200 kg car gets about 0.83. Without a body the reference mass applies and the factor is
    // 1.
    record.massFactor = kReferenceMass / std::max(mass, 1e-3f);
    record.damageMultiplier = deformationMultiplier;
    // The velocity change of the hit sets how deep the dent goes.
    float velocityChange = magnitude * record.massFactor / kReferenceMass;
    // The reference mass cancels out, leaving impulse divided by mass: 6000 on 1200 kg is a change
    // of 5 m/s. The depth is 5 times both multipliers, capped at maxDeformation.
    float depth = std::min(maxDeformation, velocityChange * deformationPerImpact * deformationMultiplier);
    // A new hit stops a smooth restore, which would otherwise pull the fresh dent out again.
    restoring = false;
    if (depth > 0) {
        Deform(point, impulse / magnitude, depth);
        MoveParts(point, impulse / magnitude, depth);
    }
    // Wear comes before detaching: a part that comes off leaves the car's hierarchy, and
    // damageable parts riding on it would no longer be found. Wear scales with the deformation
    // multiplier, while detaching compares the plain impulse.
    WearParts(point, magnitude * deformationMultiplier);
    DetachParts(point, magnitude);
    OnDamage.Raise(record);
}

// Pushes vertices near the hit along its direction. Distances and the push are in world space,
// while vertices are local, so each push goes through the inverse map.
void DamageController::Deform(Vector3 point, Vector3 direction, float depth) {
    float radius = std::max(deformationRadius, 1e-3f);
    for (DeformedMesh& entry : meshes) {
        engine::MeshFilter* filter = entry.filter.get();
        if (!filter) continue;
        std::shared_ptr<engine::Mesh> mesh = filter->mesh();
        if (mesh->vertices.size() != entry.original.size()) continue;  // replaced since captured
        LocalToWorld map(filter->transform());
        bool changed = false;
        for (std::size_t i = 0; i < mesh->vertices.size(); ++i) {
            Vector3& v = mesh->vertices[i];
            float distance = glm::length(map.origin + map.linear * v - point);
            if (distance >= radius) continue;
            // Squared below, so the dent fades smoothly to its rim: halfway out the push is a
            // quarter of the depth.
            float falloff = 1 - distance / radius;
            v += map.inverse * (direction * (depth * falloff * falloff));
            // No vertex moves further than the deepest dent allows from where it belongs.
            Vector3 offset = map.linear * (v - entry.original[i]);
            float moved = glm::length(offset);
            if (moved > maxDeformation) v = entry.original[i] + map.inverse * (offset * (maxDeformation / moved));
            changed = true;
        }
        if (changed) MeshesChanged(entry);
    }
}

// Refreshes what is derived from the vertices, and hands the mesh to the collider again so that
// collision can follow the new shape.
void DamageController::MeshesChanged(DeformedMesh& entry) {
    engine::MeshFilter* filter = entry.filter.get();
    if (!filter) return;
    std::shared_ptr<engine::Mesh> mesh = filter->mesh();
    if (recalculateNormals) mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    if (auto* collider = filter->GetComponent<engine::MeshCollider>()) collider->SetSharedMesh(mesh);
}

void DamageController::DetachParts(Vector3 point, float impulse) {
    engine::Rigidbody* rb = GetComponent<engine::Rigidbody>();
    for (DetachablePart* part : GetComponentsInChildren<DetachablePart>()) {
        if (part->detached || impulse < part->detachImpulse) continue;
        if (glm::length(part->transform().position() - point) > part->reach) continue;
        engine::Transform& t = part->transform();
        // The parent and local pose must be noted before the part is unparented, because
        // RestoreParts puts it back from them.
        part->originalParent = t.parent();
        part->originalLocalPosition = t.localPosition();
        part->originalLocalRotation = t.localRotation();
        t.SetParent(nullptr, true);
        auto* own = part->gameObject().AddComponent<engine::Rigidbody>();
        own->SetMass(part->mass);
        part->massTaken = 0;
        if (rb) {
            own->SetVelocity(rb->velocity());
            // The car keeps at least 1 kg. A 15 kg part leaves 1185 of 1200 kg; a 10 kg part on a
            // 5 kg body leaves 1.
            const float left = std::max(rb->mass() - part->mass, 1.0f);
            // Records what was really removed, 4 kg in the second case, so that a restore does not
            // give back more. It has to be read before the new mass is set.
            part->massTaken = rb->mass() - left;
            rb->SetMass(left);
        }
        part->ownBody = own;
        part->detached = true;
        detachedParts.emplace_back(part);
    }
}

void DamageController::WearParts(Vector3 point, float impulse) {
    for (DamageablePart* part : GetComponentsInChildren<DamageablePart>()) {
        if (part->broken || glm::length(part->transform().position() - point) > part->reach) continue;
        part->damageTaken += impulse * part->healthPerImpulse;
        if (part->health() > 0) continue;
        part->broken = true;
        for (engine::Renderer* renderer : part->GetComponentsInChildren<engine::Renderer>()) {
            // Only renderers that were on are switched off and remembered, so a restore does not
            // show one that was already hidden.
            if (!renderer->enabled()) continue;
            renderer->SetEnabled(false);
            part->darkened.emplace_back(renderer);
        }
    }
}

void DamageController::MoveParts(Vector3 point, Vector3 direction, float depth) {
    for (MovablePart* part : GetComponentsInChildren<MovablePart>()) {
        engine::Transform& t = part->transform();
        float distance = glm::length(t.position() - point);
        if (distance >= part->reach || part->maxOffset <= 0) continue;
        // The home pose is taken on the first push only; later the local pose already contains the
        // earlier offset.
        if (!part->moved) {
            part->originalLocalPosition = t.localPosition();
            part->originalLocalRotation = t.localRotation();
        }
        // As deep as the dent at the hit, less the further away it is.
        float falloff = 1 - distance / part->reach;
        // The local position is measured in the parent's space, so the world direction is
        // converted to it before being added.
        Vector3 along = t.parent() ? t.parent()->InverseTransformDirection(direction) : direction;
        part->pushed += along * (depth * falloff);
        float length = glm::length(part->pushed);
        // Pushes add up over several hits, and the limit applies to their sum.
        if (length > part->maxOffset) part->pushed *= part->maxOffset / length;
        length = std::min(length, part->maxOffset);
        if (length <= 0) continue;
        part->moved = true;
        // Tilted about the horizontal axis across the push: a hit from the front lifts its rear edge.
        Vector3 axis = glm::cross(engine::kVectorUp, part->pushed);
        // The angle grows with the offset: half of maxOffset tilts by half of maxAngle. A push
        // straight up or down has no such axis and leaves the part untilted.
        Quaternion tilt = glm::length(axis) > 1e-6f
                              ? engine::AngleAxis(-part->maxAngle * length / part->maxOffset, axis)
                              : engine::kIdentity;
        t.SetLocalPosition(part->originalLocalPosition + part->pushed);
        t.SetLocalRotation(tilt * part->originalLocalRotation);
    }
}

void DamageController::RestoreParts() {
    // Only what the parts took is given back: a body whose mass was set on purpose (a remote
    // copy runs at half mass) keeps that mass through a restore.
    engine::Rigidbody* rb = GetComponent<engine::Rigidbody>();
    for (const auto& ref : detachedParts) {
        DetachablePart* part = ref.get();
        if (!part || !part->detached) continue;
        if (rb) rb->SetMass(rb->mass() + part->massTaken);
        part->massTaken = 0;
        // Removed immediately, so that the part has no body of its own when it goes back under the
        // car.
        if (part->ownBody) engine::DestroyImmediate(part->ownBody.get());
        // If the original parent is gone, the part is attached to the car itself.
        engine::Transform* parent = part->originalParent ? part->originalParent.get() : &transform();
        engine::Transform& t = part->transform();
        t.SetParent(parent, false);
        t.SetLocalPosition(part->originalLocalPosition);
        t.SetLocalRotation(part->originalLocalRotation);
        part->detached = false;
        part->ownBody = nullptr;
    }
    detachedParts.clear();
    // After the reattachment, so that parts riding on a detached part are reset as well.
    for (DamageablePart* part : GetComponentsInChildren<DamageablePart>(true)) {
        part->damageTaken = 0;
        part->broken = false;
        for (const auto& renderer : part->darkened) {
            if (renderer) renderer->SetEnabled(true);
        }
        part->darkened.clear();
    }
    for (MovablePart* part : GetComponentsInChildren<MovablePart>(true)) {
        if (!part->moved) continue;
        part->transform().SetLocalPosition(part->originalLocalPosition);
        part->transform().SetLocalRotation(part->originalLocalRotation);
        part->pushed = Vector3(0);
        part->moved = false;
    }
}

void DamageController::Restore() {
    engine::Rigidbody* rb = GetComponent<engine::Rigidbody>();
    if (moveWhileRestoring && rb) {
        // Back on its wheels: lifted a little, upright, facing where it faced.
        Vector3 forward = transform().forward();
        forward.y = 0;
        // A car standing on its nose or tail has no horizontal heading left, so it gets the
        // default rotation.
        Quaternion upright = glm::length(forward) > 1e-4f ? engine::LookRotation(forward) : engine::kIdentity;
        rb->SetPosition(rb->position() + engine::kVectorUp * restoreLift);
        rb->SetRotation(upright);
        rb->SetVelocity(Vector3(0));
        rb->SetAngularVelocity(Vector3(0));
    }
    RestoreParts();
    if (restoreMeshesSmoothly) {
        restoring = true;
    } else {
        FinishRestore();
    }
}

// Restores in place and in one step. Both switches stay off afterwards, so later calls to Restore
// behave the same way until they are set again.
void DamageController::ForceMPRestore() {
    moveWhileRestoring = false;
    restoreMeshesSmoothly = false;
    RestoreParts();
    FinishRestore();
}

void DamageController::FinishRestore() {
    restoring = false;
    for (DeformedMesh& entry : meshes) {
        engine::MeshFilter* filter = entry.filter.get();
        if (!filter) continue;
        std::shared_ptr<engine::Mesh> mesh = filter->mesh();
        if (mesh->vertices.size() != entry.original.size()) continue;
        // Meshes already in their original shape skip the rebuilding of bounds and collider.
        if (mesh->vertices == entry.original) continue;
        mesh->vertices = entry.original;
        // The captured normals go back only if hits left normals alone and the mesh had some;
        // otherwise they are computed from the restored shape.
        if (recalculateNormals || entry.originalNormals.empty()) {
            mesh->RecalculateNormals();
        } else {
            mesh->normals = entry.originalNormals;
        }
        mesh->RecalculateBounds();
        if (auto* collider = filter->GetComponent<engine::MeshCollider>()) collider->SetSharedMesh(mesh);
    }
}

void DamageController::Update() {
    if (!restoring) return;
    // Each update closes this share of the remaining gap: speed 2 at 0.02 s closes 4 %. The cap at
    // 1 keeps a long frame from overshooting.
    float t = std::clamp(restoreSpeed * engine::Time::deltaTime(), 0.0f, 1.0f);
    for (DeformedMesh& entry : meshes) {
        engine::MeshFilter* filter = entry.filter.get();
        if (!filter) continue;
        std::shared_ptr<engine::Mesh> mesh = filter->mesh();
        if (mesh->vertices.size() != entry.original.size()) continue;
        for (std::size_t i = 0; i < mesh->vertices.size(); ++i) {
            mesh->vertices[i] += (entry.original[i] - mesh->vertices[i]) * t;
        }
        MeshesChanged(entry);
    }
    // Closing a share of the gap only approaches home, so the last bit is set exactly. With no
    // mesh to measure, the depth is 0 and the restore ends here.
    if (deepestDent() < kRestoredEnough) FinishRestore();
}

float DamageController::deepestDent() const {
    float deepest = 0;
    for (const DeformedMesh& entry : meshes) {
        engine::MeshFilter* filter = entry.filter.get();
        if (!filter || !filter->sharedMesh) continue;
        const auto& vertices = filter->sharedMesh->vertices;
        if (vertices.size() != entry.original.size()) continue;
        LocalToWorld map(filter->transform());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // The difference of two points needs only the linear part, which gives the dent in
            // world units.
            deepest = std::max(deepest, glm::length(map.linear * (vertices[i] - entry.original[i])));
        }
    }
    return deepest;
}
