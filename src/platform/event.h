#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

struct EventToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// A multicast event. Handlers run in subscription order; a handler may subscribe or
// unsubscribe (itself or others) while the event is being raised.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    EventToken Subscribe(Handler handler) {
        EventToken token{++lastId};
        handlers.push_back(std::make_shared<Entry>(Entry{token.id, std::move(handler)}));
        return token;
    }
    void Unsubscribe(EventToken& token) {
        for (auto it = handlers.begin(); it != handlers.end(); ++it) {
            if ((*it)->id == token.id) {
                (*it)->id = 0;
                handlers.erase(it);
                break;
            }
        }
        token = {};
    }
    bool HasListeners() const { return !handlers.empty(); }
    void Clear() {
        for (auto& h : handlers) h->id = 0;
        handlers.clear();
    }

    void Raise(Args... args) {
        if (handlers.empty()) return;
        // Snapshot: handlers added meanwhile wait for the next raise, removed ones are skipped.
        auto snapshot = handlers;
        for (auto& entry : snapshot) {
            if (entry->id != 0) entry->handler(args...);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        Handler handler;
    };
    std::vector<std::shared_ptr<Entry>> handlers;
    std::uint64_t lastId = 0;
};

}  // namespace engine
