#pragma once
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/routines.h"

namespace engine {

class Component;
class World;

namespace detail {

enum class WaitKind : std::uint8_t { None, Frame, GameTime, RealTime, Until, Child };

struct RoutineTask {
    World* world = nullptr;
    Component* owner = nullptr;
    Routine::Handle root;
    std::coroutine_handle<> leaf;  // the innermost suspended frame
    WaitKind wait = WaitKind::None;
    double target = 0;
    std::int64_t targetFrame = 0;
    const std::function<bool()>* condition = nullptr;
    std::int64_t suspendedInFrame = 0;
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    bool running = false;
    bool stopRequested = false;
    bool done = false;
    bool inActiveList = false;
};

}  // namespace detail

// Runs a world's routines: starts them, resumes the ones whose wait is over once per frame,
// and stops them with their owners.
class RoutineScheduler {
public:
    explicit RoutineScheduler(World& world) : world(world) {}
    ~RoutineScheduler();

    RoutineHandle Start(Component& owner, Routine routine);
    void Stop(const RoutineHandle& handle);
    bool IsRunning(const RoutineHandle& handle) const;
    // Resumes every routine whose wait is over. A routine never resumes in the frame it
    // suspended in (in Update, in this pass or anywhere else), so a zero wait is one frame.
    void ResumeReady();
    void StopAll();
    std::size_t RunningCount() const { return running; }

    // Used by the awaitables.
    void Suspend(detail::RoutineTask& task, detail::WaitKind kind);

private:
    detail::RoutineTask* Find(const RoutineHandle& handle) const;
    void Resume(detail::RoutineTask& task);
    void Finish(detail::RoutineTask& task);

    World& world;
    std::deque<detail::RoutineTask> tasks;  // stable addresses: promises point into it
    std::vector<std::uint32_t> freeSlots;
    std::vector<std::uint32_t> active;
    std::vector<std::uint32_t> snapshot;
    std::size_t running = 0;
};

}  // namespace engine
