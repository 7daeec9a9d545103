#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/object.h"

namespace engine {

struct EventToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

namespace detail {
// The part of an event a Subscription reaches; it outlives the event while Subscriptions
// hold it, so a Subscription can outlive its event.
class EventCore {
public:
    virtual ~EventCore() = default;
    virtual void Remove(std::uint64_t id) = 0;
};
}  // namespace detail

// Unsubscribes its handler when destroyed or reset; harmless once the event is gone.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept : event(std::move(other.event)), id(std::exchange(other.id, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            event = std::move(other.event);
            id = std::exchange(other.id, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset() {
        if (auto core = event.lock()) core->Remove(id);
        event.reset();
        id = 0;
    }
    // True while the handler is subscribed to a live event.
    explicit operator bool() const { return id != 0 && !event.expired(); }

private:
    template <class... Args>
    friend class Event;
    Subscription(std::weak_ptr<detail::EventCore> core, std::uint64_t token) : event(std::move(core)), id(token) {}

    std::weak_ptr<detail::EventCore> event;
    std::uint64_t id = 0;
};

// A multicast event. Handlers run in subscription order; a handler may subscribe or
// unsubscribe (itself or others) while the event is being raised.
//
// A handler that reaches into a component must not outlive it: subscribe it with the
// component as its owner (dropped once the owner is destroyed) or keep the Subscription
// that Listen returns (dropped when it goes). The ownerless Subscribe is for subscribers
// that outlive the event, or that Unsubscribe themselves.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    // Subscriptions belong to one event: a copy starts without any.
    Event(const Event&) : core(std::make_shared<Core>()) {}
    Event& operator=(const Event& other) {
        if (this != &other) Clear();
        return *this;
    }
    ~Event() { Clear(); }

    EventToken Subscribe(Handler handler) { return Add(std::move(handler), nullptr); }
    // The handler runs only while `owner` is alive and is dropped once it has been destroyed.
    EventToken Subscribe(const Object& owner, Handler handler) { return Add(std::move(handler), &owner); }
    Subscription Listen(Handler handler) {
        EventToken token = Add(std::move(handler), nullptr);
        return Subscription(core, token.id);
    }
    Subscription Listen(const Object& owner, Handler handler) {
        EventToken token = Add(std::move(handler), &owner);
        return Subscription(core, token.id);
    }

    void Unsubscribe(EventToken& token) {
        core->Remove(token.id);
        token = {};
    }
    bool HasListeners() const {
        for (const auto& entry : core->handlers) {
            if (entry->Live()) return true;
        }
        return false;
    }
    void Clear() {
        for (auto& entry : core->handlers) entry->id = 0;
        core->handlers.clear();
    }

    void Raise(Args... args) {
        auto keep = core;  // a handler may destroy the event's holder
        std::erase_if(keep->handlers, [](const auto& entry) { return !entry->Live(); });
        if (keep->handlers.empty()) return;
        // Snapshot: handlers added meanwhile wait for the next raise, removed ones are skipped.
        auto snapshot = keep->handlers;
        for (auto& entry : snapshot) {
            if (entry->Live()) entry->handler(args...);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        Handler handler;
        bool owned;
        Ref<const Object> owner;
        bool Live() const { return id != 0 && (!owned || owner); }
    };
    struct Core final : detail::EventCore {
        std::vector<std::shared_ptr<Entry>> handlers;
        std::uint64_t lastId = 0;
        void Remove(std::uint64_t id) override {
            if (id == 0) return;
            for (auto it = handlers.begin(); it != handlers.end(); ++it) {
                if ((*it)->id == id) {
                    (*it)->id = 0;
                    handlers.erase(it);
                    return;
                }
            }
        }
    };

    EventToken Add(Handler handler, const Object* owner) {
        EventToken token{++core->lastId};
        auto entry = std::make_shared<Entry>(Entry{token.id, std::move(handler), owner != nullptr, Ref<const Object>(owner)});
        core->handlers.push_back(std::move(entry));
        return token;
    }

    std::shared_ptr<Core> core = std::make_shared<Core>();
};

}  // namespace engine
