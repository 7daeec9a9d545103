#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/routines.h"

namespace engine {

class Collider;
struct Collision;
class Component;
class GameObject;
class Material;
class Transform;
class World;

enum class Space { World, Self };

namespace detail {
enum HookFlags : std::uint8_t {
    kHookUpdate = 1,
    kHookFixedUpdate = 2,
    kHookLateUpdate = 4,
};
template <class T>
constexpr std::uint8_t HookMask();
}  // namespace detail

// Something attached to a scene object. Hooks are called by the world's frame loop:
// Awake at creation (or first activation), OnEnable/OnDisable with activity, Start once before
// the first Update, then Update/FixedUpdate/LateUpdate every frame / physics step.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    GameObject& gameObject() const { return *owner; }
    Transform& transform() const;
    const std::string& GetName() const override;

    bool enabled() const { return enabledSelf; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;

    // Runs the routine's first step inside this call; the routine ends with this object.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();
    bool IsRunning(const RoutineHandle& handle) const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnJointBreak(float) {}
    // The application lost (false) or regained (true) the player's focus.
    virtual void OnApplicationFocus(bool hasFocus) { (void)hasFocus; }

private:
    friend class World;
    friend class GameObject;

    GameObject* owner = nullptr;
    std::vector<RoutineHandle> routines;
    std::uint8_t hooks = 0;
    bool enabledSelf = true;
    bool awakened = false;
    bool started = false;
    bool enabledNow = false;  // OnEnable called, OnDisable not yet
    bool destroyPending = false;
    bool destroyed = false;
    std::int32_t slots[3] = {-1, -1, -1};  // update lists
    std::int32_t startSlot = -1;
};

// Position, rotation and scale of a scene object, with its place in the hierarchy.
class Transform final : public Component {
public:
    Vector3 localPosition() const { return localPos; }
    void SetLocalPosition(Vector3 value);
    Quaternion localRotation() const { return localRot; }
    void SetLocalRotation(const Quaternion& value);
    Vector3 localScale() const { return scale; }
    void SetLocalScale(Vector3 value);
    Vector3 localEulerAngles() const { return EulerAngles(localRot); }
    void SetLocalEulerAngles(Vector3 degrees) { SetLocalRotation(Euler(degrees)); }

    Vector3 position() const;
    void SetPosition(Vector3 value);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& value);
    void SetPositionAndRotation(Vector3 position, const Quaternion& rotation);
    Vector3 eulerAngles() const { return EulerAngles(rotation()); }
    void SetEulerAngles(Vector3 degrees) { SetRotation(Euler(degrees)); }
    Vector3 lossyScale() const;

    Vector3 forward() const { return rotation() * kVectorForward; }
    Vector3 right() const { return rotation() * kVectorRight; }
    Vector3 up() const { return rotation() * kVectorUp; }

    Vector3 TransformPoint(Vector3 local) const;
    // Local space to world space as an affine matrix (the hierarchy's scale included).
    glm::mat4 localToWorldMatrix() const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(Vector3 world) const { return glm::inverse(rotation()) * world; }

    void Translate(Vector3 delta, Space relativeTo = Space::Self);
    void Rotate(Vector3 eulerDegrees, Space relativeTo = Space::Self);
    void LookAt(Vector3 target, Vector3 worldUp = kVectorUp);

    Transform* parent() const { return parentT; }
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    Transform& root();
    bool IsChildOf(const Transform& other) const;
    int childCount() const { return static_cast<int>(children.size()); }
    Transform* GetChild(int index) const { return children.at(static_cast<std::size_t>(index)); }
    // A direct child by name; "a/b" walks down the path.
    Transform* Find(std::string_view path) const;
    int GetSiblingIndex() const;

    // Rises with every change of this transform's pose; physics uses it to notice teleports.
    std::uint64_t PoseVersion() const { return poseVersion; }

private:
    friend class GameObject;
    friend class World;
    void Touch() { ++poseVersion; }

    Vector3 localPos{0};
    Quaternion localRot{1, 0, 0, 0};
    Vector3 scale{1};
    Transform* parentT = nullptr;
    std::vector<Transform*> children;
    std::uint64_t poseVersion = 0;
};

// A scene object: name, tag, layer, activity, a transform and its components.
class GameObject final : public Object {
public:
    std::string name;

    const std::string& GetName() const override { return name; }
    Transform& transform() const { return *transformC; }
    World& world() const { return *worldP; }

    const std::string& tag() const { return tagName; }
    void SetTag(std::string value) { tagName = std::move(value); }
    bool CompareTag(std::string_view value) const { return tagName == value; }
    int layer() const { return layerIndex; }
    void SetLayer(int value);

    bool activeSelf() const { return active; }
    bool activeInHierarchy() const { return activeHierarchy; }
    void SetActive(bool value);

    // Awake (and OnEnable) run inside this call when the object is active.
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    // This object first, then its descendants depth first.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    // This object first, then its ancestors.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;

    const std::vector<std::unique_ptr<Component>>& components() const { return componentList; }

    // First active object of the world with this name.
    static GameObject* Find(std::string_view name);

    ~GameObject() override;

private:
    friend class World;
    friend class Transform;
    friend class Component;
    GameObject(World& world, std::string name);
    Component* Attach(std::unique_ptr<Component> component, std::uint8_t hooks);

    template <class T, class F>
    static bool VisitChildren(const GameObject& object, bool includeInactive, F&& visit);

    World* worldP;
    Transform* transformC = nullptr;
    std::vector<std::unique_ptr<Component>> componentList;
    std::string tagName = "Untagged";
    int layerIndex = 0;
    bool active = true;
    bool activeHierarchy = true;
    bool destroyPending = false;
    bool destroyed = false;
    bool persistent = false;  // survives scene loads
    std::int32_t worldSlot = -1;
};

// A named builder that makes a fresh object hierarchy on every instantiation.
class Template {
public:
    using Builder = std::function<void(GameObject& root)>;

    Template() = default;
    Template(std::string name, Builder builder);

    const std::string& name() const;
    explicit operator bool() const { return data != nullptr; }
    bool operator==(const Template& other) const { return data == other.data; }

private:
    friend GameObject* Instantiate(const Template&, Vector3, const Quaternion&, Transform*);
    friend GameObject* Instantiate(const Template&, Transform*);
    struct Data {
        std::string name;
        Builder builder;
    };
    std::shared_ptr<const Data> data;
};

// Creates a new object in the active scene (or under parent).
GameObject* CreateObject(std::string name = "GameObject", Transform* parent = nullptr);
// Builds the template's hierarchy; Awake runs for it once it is complete.
GameObject* Instantiate(const Template& original, Vector3 position, const Quaternion& rotation,
                        Transform* parent = nullptr);
GameObject* Instantiate(const Template& original, Transform* parent = nullptr);

// Destruction takes effect at the end of the frame (or once `delay` game seconds have passed);
// DestroyImmediate at once. Destroying a component removes only it.
void Destroy(Object* target, float delay = 0);
template <class T>
void Destroy(const Ref<T>& target, float delay = 0) {
    if (target) Destroy(target.get(), delay);
}
void DestroyImmediate(Object* target);
void DontDestroyOnLoad(GameObject* object);

// Built-in resources registered by name.
class Resources {
public:
    static Template Load(std::string_view name);
    static std::shared_ptr<Material> LoadMaterial(std::string_view name);
};

struct Scene {
    int buildIndex = -1;
    std::string name;
};

class SceneManager {
public:
    // Takes effect at the end of the frame.
    static void LoadScene(int buildIndex);
    static Scene GetActiveScene();
    static int sceneCountInBuildSettings();
};

// First active component of the type among the world's objects, in creation order.
template <class T>
T* FindObjectOfType(bool includeInactive = false);
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false);

namespace detail {
// Makes `world` current and returns the world that was.
World* SwapCurrentWorld(World* world);

// Every entry point of a world runs inside one of these, so class-wide state, facades and
// new objects belong to that world whichever world the caller had current; the caller's
// world is current again afterwards.
class CurrentWorldScope {
public:
    explicit CurrentWorldScope(World& world) : previous(SwapCurrentWorld(&world)) {}
    CurrentWorldScope(const CurrentWorldScope&) = delete;
    CurrentWorldScope& operator=(const CurrentWorldScope&) = delete;
    ~CurrentWorldScope() { SwapCurrentWorld(previous); }

private:
    World* previous;
};

std::size_t NewWorldLocalSlot();
void* WorldLocalGet(std::size_t slot);
void WorldLocalSet(std::size_t slot, void* value, void (*deleter)(void*));
const std::vector<GameObject*>& AllObjects();
}  // namespace detail

// Class-wide state kept per world: each world (one running game) has its own value, so two
// clients can run side by side in one process.
template <class T>
class WorldLocal {
public:
    WorldLocal() : slot(detail::NewWorldLocalSlot()), initial() {}
    explicit WorldLocal(T initialValue) : slot(detail::NewWorldLocalSlot()), initial(std::move(initialValue)) {}
    WorldLocal(const WorldLocal&) = delete;
    WorldLocal& operator=(const WorldLocal&) = delete;

    T& get() const {
        void* p = detail::WorldLocalGet(slot);
        if (!p) {
            p = new T(initial);
            detail::WorldLocalSet(slot, p, [](void* q) { delete static_cast<T*>(q); });
        }
        return *static_cast<T*>(p);
    }
    operator T&() const { return get(); }
    T& operator*() const { return get(); }
    decltype(auto) operator->() const {
        if constexpr (requires(T& t) { t.operator->(); }) {
            return get();  // chains to T's own operator-> (Ref and the like)
        } else {
            return &get();
        }
    }
    template <class U>
    WorldLocal& operator=(U&& value) {
        get() = std::forward<U>(value);
        return *this;
    }

private:
    std::size_t slot;
    T initial;
};

// The three rules by which a component takes its class-wide Instance.
enum class InstanceRule {
    FirstKeeps,          // taken only when no live instance holds it
    NewestTakes,         // every new one takes it
    FirstSurvivesLoads,  // first one keeps it across scene loads; later ones destroy themselves
};

// Returns whether `self` holds the instance afterwards.
template <class T, class U>
bool ClaimInstance(WorldLocal<Ref<T>>& instance, U* self, InstanceRule rule) {
    T* mine = self;
    switch (rule) {
        case InstanceRule::FirstKeeps:
            if (!instance.get()) instance = mine;
            return instance.get().get() == mine;
        case InstanceRule::NewestTakes:
            instance = mine;
            return true;
        case InstanceRule::FirstSurvivesLoads:
            if (instance.get() && instance.get().get() != mine) {
                Destroy(&self->gameObject());
                return false;
            }
            instance = mine;
            DontDestroyOnLoad(&self->gameObject());
            return true;
    }
    return false;
}

// ---- template definitions ----

namespace detail {
template <class T>
constexpr std::uint8_t HookMask() {
    std::uint8_t mask = 0;
    if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) mask |= kHookUpdate;
    if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) mask |= kHookFixedUpdate;
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) mask |= kHookLateUpdate;
    return mask;
}
}  // namespace detail

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
    // The constructor already runs in the object's world: member initialisers may read class-wide state.
    detail::CurrentWorldScope scope(*worldP);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    return static_cast<T*>(Attach(std::move(component), detail::HookMask<T>()));
}

template <class T>
T* GameObject::GetComponent() const {
    for (const auto& c : componentList) {
        if (c->destroyed) continue;
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> found;
    for (const auto& c : componentList) {
        if (c->destroyed) continue;
        if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
    }
    return found;
}

template <class T, class F>
bool GameObject::VisitChildren(const GameObject& object, bool includeInactive, F&& visit) {
    if (object.destroyed || (!includeInactive && !object.activeHierarchy)) return true;
    for (const auto& c : object.componentList) {
        if (c->destroyed) continue;
        if (auto* t = dynamic_cast<T*>(c.get())) {
            if (!visit(t)) return false;
        }
    }
    for (Transform* child : object.transformC->children) {
        if (!VisitChildren<T>(child->gameObject(), includeInactive, visit)) return false;
    }
    return true;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    T* found = nullptr;
    VisitChildren<T>(*this, includeInactive, [&](T* t) {
        found = t;
        return false;
    });
    return found;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> found;
    VisitChildren<T>(*this, includeInactive, [&](T* t) {
        found.push_back(t);
        return true;
    });
    return found;
}

template <class T>
T* GameObject::GetComponentInParent(bool includeInactive) const {
    for (const Transform* t = transformC; t; t = t->parent()) {
        const GameObject& o = t->gameObject();
        if (!includeInactive && !o.activeHierarchy) continue;
        if (T* c = o.GetComponent<T>()) return c;
    }
    return nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return owner->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return owner->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
    return owner->GetComponentInParent<T>(includeInactive);
}
template <class T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
    return owner->GetComponentsInChildren<T>(includeInactive);
}

template <class T>
T* FindObjectOfType(bool includeInactive) {
    for (GameObject* o : detail::AllObjects()) {
        if (!o || !o->IsAlive() || (!includeInactive && !o->activeInHierarchy())) continue;
        for (const auto& c : o->components()) {
            if (!c->IsAlive()) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        }
    }
    return nullptr;
}

template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive) {
    std::vector<T*> found;
    for (GameObject* o : detail::AllObjects()) {
        if (!o || !o->IsAlive() || (!includeInactive && !o->activeInHierarchy())) continue;
        for (const auto& c : o->components()) {
            if (!c->IsAlive()) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
        }
    }
    return found;
}

}  // namespace engine
