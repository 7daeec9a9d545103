/*
 * Implements scene objects, their components and the transform tree, leaving lists, notifications
 * and destruction to the World that owns each object. Calls on an existing object go to its own
 * world, while static lookups and parentless creation use the current one and abort if there is
 * none. Transforms store only local values and work out world values by walking up the parents, so
 * moving a parent moves its children without touching them. Templates are built inside
 * World::Build, and class-wide state lives in numbered slots for each world, with a fallback set
 * when none is current.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/world.h"
#include "platform/scene.h"

namespace engine {

namespace {
World& CurrentOrDie() {
    World* w = World::Current();
    if (!w) {
        std::fprintf(stderr, "engine: no current world\n");
        std::abort();
    }
    return *w;
}

// An object made under a parent joins the parent's world.
World& WorldFor(const Transform* parent) { return parent ? parent->gameObject().world() : CurrentOrDie(); }
}  // namespace

// ---- Object ----

Object::Object() : life(new detail::Lifetime{}) {}

Object::~Object() {
    // The shared record is marked dead before the object gives up its count. It outlives the
    // object while others still count on it, so they can see that the object has gone.
    life->alive = false;
    if (--life->count == 0) delete life;
}

// ---- Component ----

Component::~Component() = default;

Transform& Component::transform() const { return owner->transform(); }

const std::string& Component::GetName() const { return owner->name; }

void Component::SetEnabled(bool value) { owner->world().SetEnabled(*this, value); }

bool Component::isActiveAndEnabled() const { return enabledNow && !destroyed; }

RoutineHandle Component::StartRoutine(Routine routine) {
    if (destroyed) return {};
    // Makes the owner's world current, so that routine code run by Start finds the right world
    // even when the caller belongs to another.
    detail::CurrentWorldScope scope(owner->world());
    RoutineHandle handle = owner->world().routines().Start(*this, std::move(routine));
    // Finished handles are swept only when the list's size is a power of two from 16 up, which
    // keeps the cost per start low. For 16, 16 & 15 is 0 and the sweep runs; for 17, 17 & 16 is 16
    // and it does not.
    if (routines.size() >= 16 && (routines.size() & (routines.size() - 1)) == 0) {
        auto& scheduler = owner->world().routines();
        std::erase_if(routines, [&](const RoutineHandle& h) { return !scheduler.IsRunning(h); });
    }
    // A routine that has already ended by the time Start returns is not kept, though the caller
    // still gets its handle.
    if (owner->world().routines().IsRunning(handle)) routines.push_back(handle);
    return handle;
}

void Component::StopRoutine(const RoutineHandle& handle) {
    if (!handle) return;
    detail::CurrentWorldScope scope(owner->world());  // the frames' locals are destroyed here
    owner->world().routines().Stop(handle);
}

void Component::StopAllRoutines() {
    // The list is taken out first because stopping a routine destroys its locals, and their
    // destructors may start or stop routines on this component while the loop runs.
    auto running = std::move(routines);
    routines.clear();
    if (running.empty()) return;
    detail::CurrentWorldScope scope(owner->world());
    for (const auto& h : running) owner->world().routines().Stop(h);
}

bool Component::IsRunning(const RoutineHandle& handle) const { return owner->world().routines().IsRunning(handle); }

// ---- GameObject ----

GameObject::GameObject(World& world, std::string objectName) : name(std::move(objectName)), worldP(&world) {}

GameObject::~GameObject() = default;

Component* GameObject::Attach(std::unique_ptr<Component> component, std::uint8_t hooks) {
    return worldP->AttachComponent(*this, std::move(component), hooks);
}

void GameObject::SetLayer(int value) {
    // Setting the same layer again sends no notification.
    if (value == layerIndex) return;
    layerIndex = value;
    worldP->NotifyLayerChanged(*this);
}

void GameObject::SetActive(bool value) { worldP->SetActive(*this, value); }

// Finds the first object with exactly this name in the current world. Inactive and destroyed
// objects are passed over, and the whole list may be searched.
GameObject* GameObject::Find(std::string_view objectName) {
    for (GameObject* o : CurrentOrDie().Objects()) {
        if (o && !o->destroyed && o->activeHierarchy && o->name == objectName) return o;
    }
    return nullptr;
}

// ---- Transform ----

void Transform::SetLocalPosition(Vector3 value) {
    localPos = value;
    Touch();
}

void Transform::SetLocalRotation(const Quaternion& value) {
    // Keeps the stored rotation at unit length, so that small errors do not build up over many
    // calls to Rotate and distort the points it turns.
    localRot = glm::normalize(value);
    Touch();
}

void Transform::SetLocalScale(Vector3 value) {
    scale = value;
    Touch();
}

Vector3 Transform::position() const { return parentT ? parentT->TransformPoint(localPos) : localPos; }

void Transform::SetPosition(Vector3 value) {
    // The wanted world position is turned into the parent's space, because only local values are
    // stored.
    localPos = parentT ? parentT->InverseTransformPoint(value) : value;
    Touch();
}

Quaternion Transform::rotation() const { return parentT ? parentT->rotation() * localRot : localRot; }

void Transform::SetRotation(const Quaternion& value) {
    Quaternion q = glm::normalize(value);
    // World rotation is parent times local, so the local part is the parent's inverse times the
    // world one. With the parent turned 90 degrees about an axis, a world turn of 120 about the
    // same axis is stored as 30.
    localRot = parentT ? glm::normalize(glm::inverse(parentT->rotation()) * q) : q;
    Touch();
}

void Transform::SetPositionAndRotation(Vector3 newPosition, const Quaternion& newRotation) {
    SetPosition(newPosition);
    SetRotation(newRotation);
}

// Multiplies axis by axis and ignores rotations, so under an unevenly scaled parent a rotated
// child's true shape is not captured. localToWorldMatrix does capture it.
Vector3 Transform::lossyScale() const { return parentT ? parentT->lossyScale() * scale : scale; }

Vector3 Transform::TransformPoint(Vector3 local) const {
    // Scale comes first, then rotation, then the offset. Point (1, 0, 0) with scale 2, no rotation
    // and position (5, 0, 0) lands on (7, 0, 0) in the parent's space.
    Vector3 inParent = localPos + localRot * (scale * local);
    return parentT ? parentT->TransformPoint(inParent) : inParent;
}

glm::mat4 Transform::localToWorldMatrix() const {
    const Vector3 origin = TransformPoint(Vector3(0));
    glm::mat4 m(1);
    // Each column is where an axis ends up relative to the transformed origin, so any shear from
    // the chain of parents is included.
    m[0] = glm::vec4(TransformPoint(kVectorRight) - origin, 0);
    m[1] = glm::vec4(TransformPoint(kVectorUp) - origin, 0);
    m[2] = glm::vec4(TransformPoint(kVectorForward) - origin, 0);
    m[3] = glm::vec4(origin, 1);
    return m;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    // Undoes TransformPoint in reverse order: the parents from the root down, then offset,
    // rotation and scale.
    Vector3 inParent = parentT ? parentT->InverseTransformPoint(world) : world;
    Vector3 unrotated = glm::inverse(localRot) * (inParent - localPos);
    // An axis scaled to almost nothing cannot be inverted. Its coordinate becomes 0 instead of
    // infinity or NaN, which would spread into the stored positions.
    auto safe = [](float s) { return std::abs(s) < 1e-12f ? 0.0f : 1.0f / s; };
    return unrotated * Vector3{safe(scale.x), safe(scale.y), safe(scale.z)};
}

void Transform::Translate(Vector3 delta, Space relativeTo) {
    // The step is rotated but not scaled, so a move of 1 is one world unit even under a parent
    // scaled by 2.
    if (relativeTo == Space::Self) delta = rotation() * delta;
    SetPosition(position() + delta);
}

void Transform::Rotate(Vector3 eulerDegrees, Space relativeTo) {
    Quaternion q = Euler(eulerDegrees);
    if (relativeTo == Space::Self) {
        // Multiplying on the right turns about the object's own axes; the other branch multiplies
        // on the left to turn about the world's.
        SetLocalRotation(localRot * q);
    } else {
        SetRotation(q * rotation());
    }
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
    Vector3 direction = target - position();
    // A target closer than about a millionth of a unit gives no usable direction, so the rotation
    // is left as it is.
    if (glm::dot(direction, direction) < 1e-12f) return;
    SetRotation(LookRotation(direction, worldUp));
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parentT) return;
    // Walks up from the new parent. Meeting this transform means the new parent is itself or a
    // descendant, and the call is ignored, as a cycle would make the upward walks endless.
    for (Transform* t = newParent; t; t = t->parentT) {
        if (t == this) return;  // would make a cycle
    }
    // Read before the links change, since both are worked out through the old parent.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    if (parentT) std::erase(parentT->children, this);
    parentT = newParent;
    if (parentT) parentT->children.push_back(this);
    if (worldPositionStays) {
        SetPosition(worldPos);
        // Only position and rotation are kept. The local scale is unchanged, so the world size can
        // differ under a parent of another scale.
        SetRotation(worldRot);
    }
    Touch();
    // Sent after both child lists are updated, so the world sees the finished tree.
    gameObject().world().NotifyParentChanged(gameObject());
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->parentT) t = t->parentT;
    return *t;
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parentT) {
        if (t == &other) return true;
    }
    return false;
}

// Follows a path such as "Body/Wheel" one level at a time, taking the first direct child with each
// name, active or not. A missing step gives null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* child : at->children) {
            if (child->gameObject().name == part) {
                next = child;
                break;
            }
        }
        if (!next) return nullptr;
        at = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // An empty path never leaves this transform and gives null. The cast is valid because any
    // other result came from a child list of non-const pointers.
    return at == this ? nullptr : const_cast<Transform*>(at);
}

int Transform::GetSiblingIndex() const {
    if (!parentT) return 0;
    auto it = std::find(parentT->children.begin(), parentT->children.end(), this);
    return static_cast<int>(it - parentT->children.begin());
}

// ---- templates, creation, destruction ----

Template::Template(std::string templateName, Builder builder)
    : data(std::make_shared<Data>(Data{std::move(templateName), std::move(builder)})) {}

const std::string& Template::name() const {
    // An empty template needs a string that outlives the call, because a reference is returned.
    static const std::string empty;
    return data ? data->name : empty;
}

GameObject* CreateObject(std::string objectName, Transform* parent) {
    return WorldFor(parent).CreateObject(std::move(objectName), parent);
}

GameObject* Instantiate(const Template& original, Vector3 position, const Quaternion& rotation, Transform* parent) {
    if (!original) return nullptr;
    World& world = WorldFor(parent);
    GameObject* root = nullptr;
    world.Build([&] {
        root = world.CreateObject(original.data->name, parent);
        if (original.data->builder) original.data->builder(*root);
        // Applied after the builder, so it overrides any placement the builder gave the root. Both
        // values are in world space, even under a parent.
        root->transform().SetPositionAndRotation(position, rotation);
    });
    return root;
}

// Leaves the root where its builder put it, relative to the parent. As above, an empty template
// gives null.
GameObject* Instantiate(const Template& original, Transform* parent) {
    if (!original) return nullptr;
    World& world = WorldFor(parent);
    GameObject* root = nullptr;
    world.Build([&] {
        root = world.CreateObject(original.data->name, parent);
        if (original.data->builder) original.data->builder(*root);
    });
    return root;
}

void Destroy(Object* target, float delay) {
    if (!target) return;
    // Object itself does not know its world, so the target is resolved to a game object or a
    // component first; any other kind is ignored.
    if (auto* o = dynamic_cast<GameObject*>(target)) {
        o->world().Destroy(target, delay);
    } else if (auto* c = dynamic_cast<Component*>(target)) {
        c->gameObject().world().Destroy(target, delay);
    }
}

void DestroyImmediate(Object* target) {
    if (!target) return;
    if (auto* o = dynamic_cast<GameObject*>(target)) {
        o->world().DestroyImmediate(target);
    } else if (auto* c = dynamic_cast<Component*>(target)) {
        c->gameObject().world().DestroyImmediate(target);
    }
}

void DontDestroyOnLoad(GameObject* object) {
    if (object) object->world().MarkPersistent(*object);
}

Template Resources::Load(std::string_view resourceName) { return CurrentOrDie().FindResource(resourceName); }

std::shared_ptr<Material> Resources::LoadMaterial(std::string_view resourceName) {
    return CurrentOrDie().FindMaterial(resourceName);
}

void SceneManager::LoadScene(int buildIndex) { CurrentOrDie().LoadScene(buildIndex); }
Scene SceneManager::GetActiveScene() { return CurrentOrDie().ActiveScene(); }
int SceneManager::sceneCountInBuildSettings() { return CurrentOrDie().SceneCount(); }

// ---- class-wide state ----

namespace detail {

// Numbers run on from 0 and are shared by all worlds, so one slot number means the same variable
// in each of them.
std::size_t NewWorldLocalSlot() {
    static std::size_t next = 0;
    return next++;
}

namespace {
// Used when no world exists, so class-wide state still has a home.
struct Fallback {
    std::vector<std::pair<void*, void (*)(void*)>> slots;
    ~Fallback() {
        for (auto& [value, deleter] : slots) {
            if (value) deleter(value);
        }
    }
};
Fallback& FallbackSlots() {
    static Fallback fallback;
    return fallback;
}
}  // namespace

void* WorldLocalGet(std::size_t slot) {
    // The store is chosen at each call, so a value set while no world was current is not seen once
    // there is one.
    if (World* w = World::Current()) return w->LocalGet(slot);
    auto& slots = FallbackSlots().slots;
    // A slot that was never set reads as null.
    return slot < slots.size() ? slots[slot].first : nullptr;
}

void WorldLocalSet(std::size_t slot, void* value, void (*deleter)(void*)) {
    if (World* w = World::Current()) {
        w->LocalSet(slot, value, deleter);
        return;
    }
    auto& slots = FallbackSlots().slots;
    if (slot >= slots.size()) slots.resize(slot + 1, {nullptr, nullptr});
    // The store owns its values, so the old one is released with the deleter it came with before
    // the new pair takes its place.
    if (slots[slot].first) slots[slot].second(slots[slot].first);
    slots[slot] = {value, deleter};
}

// This is the world's own list and not a copy, and it can hold null entries, which callers must
// test for.
const std::vector<GameObject*>& AllObjects() { return CurrentOrDie().Objects(); }

}  // namespace detail

}  // namespace engine
