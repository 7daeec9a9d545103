#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

class World;

namespace detail {
// Shared between an object and every Ref to it; outlives the object while Refs exist.
struct Lifetime {
    bool alive = true;
    std::uint32_t count = 1;
};
}  // namespace detail

// Base of everything that lives in a world and can be destroyed: scene objects and components.
class Object {
public:
    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // False from the moment destruction has taken effect.
    bool IsAlive() const { return life->alive; }
    virtual const std::string& GetName() const = 0;

private:
    friend class World;
    template <class T>
    friend class Ref;
    friend detail::Lifetime* LifetimeOf(const Object&);
    void MarkDead() { life->alive = false; }
    detail::Lifetime* life;
};

inline detail::Lifetime* LifetimeOf(const Object& o) { return o.life; }

// A weak reference that tests false once its target has been destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { Reset(target); }
    Ref(T& target) { Reset(&target); }
    Ref(const Ref& other) : ptr(other.ptr), life(other.life) { Retain(); }
    Ref(Ref&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)), life(std::exchange(other.life, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : ptr(other.ptr), life(other.life) { Retain(); }
    ~Ref() { Release(); }

    Ref& operator=(const Ref& other) {
        if (this != &other) {
            Ref copy(other);
            Swap(copy);
        }
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        Swap(moved);
        return *this;
    }
    Ref& operator=(T* target) {
        Ref copy(target);
        Swap(copy);
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        Release();
        return *this;
    }

    // The target while it is alive, otherwise null.
    T* get() const { return (life && life->alive) ? ptr : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    // Identity comparison: a dead Ref still equals another Ref to the same former target.
    template <class U>
    bool operator==(const Ref<U>& other) const { return static_cast<const void*>(Address()) == static_cast<const void*>(other.Address()); }
    bool operator==(const T* other) const { return get() == other; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

    // The address the Ref was made from, alive or not; for identity only.
    const T* Address() const { return ptr; }

private:
    template <class U>
    friend class Ref;

    void Reset(T* target) {
        Release();
        if (!target) return;
        const Object* obj;
        if constexpr (std::is_base_of_v<Object, T>) {
            obj = target;
        } else {
            obj = dynamic_cast<const Object*>(target);
        }
        if (!obj) return;
        ptr = target;
        life = LifetimeOf(*obj);
        Retain();
    }
    void Retain() {
        if (life) ++life->count;
    }
    void Release() {
        if (life && --life->count == 0) delete life;
        life = nullptr;
        ptr = nullptr;
    }
    void Swap(Ref& other) noexcept {
        std::swap(ptr, other.ptr);
        std::swap(life, other.life);
    }

    T* ptr = nullptr;
    detail::Lifetime* life = nullptr;
};

template <class T, class U>
Ref<T> RefCast(const Ref<U>& from) {
    return Ref<T>(dynamic_cast<T*>(from.get()));
}

}  // namespace engine
