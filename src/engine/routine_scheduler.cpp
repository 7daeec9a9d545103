/*
 * Drives coroutine routines for a world. Start runs a routine up to its first wait; each awaitable
 * then records on the task what it waits for and which innermost frame to resume, and ResumeReady
 * resumes those whose wait is over. An awaited sub-routine shares its parent's task and hands
 * control back to the parent when it ends. Tasks live in reused slots, and a generation number
 * keeps handles to earlier routines from matching.
 */
#include "engine/routine_scheduler.h"

#include <cstdio>
#include <exception>

#include "engine/world.h"

namespace engine {

namespace {
// Wait lengths come as floats (1/6 s is 5 ns long as a float), so a wait of whole frames would
// slip a frame; 10 µs absorbs that and is far below any frame time.
constexpr double kWaitSlack = 1e-5;
}  // namespace

using detail::RoutineTask;
using detail::WaitKind;

// ---- the coroutine type ----

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    // A finished sub-routine passes control straight to the parent waiting on it. Without a
    // continuation this is either the root, which ends the task, or a child that ended during its
    // first resume; that child must not mark the task done, as its parent is still running.
    auto& p = h.promise();
    if (p.continuation) {
        p.task->leaf = p.continuation;
        return p.continuation;
    }
    if (!p.isChild && p.task) p.task->done = true;
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() const noexcept {
    std::fprintf(stderr, "engine: exception escaped a routine\n");
    std::terminate();
}

// Starts the child inside the parent's await. Returning false lets the parent go on at once,
// without losing a frame, when the child ended without waiting.
bool Routine::await_suspend(Handle parent) {
    auto& child = handle.promise();
    child.task = parent.promise().task;
    child.isChild = true;
    child.task->leaf = handle;
    handle.resume();
    if (handle.done()) {
        child.task->leaf = parent;
        return false;
    }
    // The task now waits on whatever the child awaits; its final suspension resumes the parent.
    child.continuation = parent;
    return true;
}

void NextFrame::await_suspend(Routine::Handle h) const {
    RoutineTask& task = *h.promise().task;
    task.leaf = h;
    // In frame 10 the target is 11, so the pass of frame 10 leaves the task alone and that of
    // frame 11 resumes it.
    task.targetFrame = task.world->clocks().frameCount + 1;
    task.world->routines().Suspend(task, WaitKind::Frame);
}

void WaitSeconds::await_suspend(Routine::Handle h) const {
    RoutineTask& task = *h.promise().task;
    task.leaf = h;
    task.target = task.world->clocks().gameTime() + seconds;
    task.world->routines().Suspend(task, WaitKind::GameTime);
}

void WaitRealtime::await_suspend(Routine::Handle h) const {
    RoutineTask& task = *h.promise().task;
    task.leaf = h;
    task.target = task.world->clockSource().Now() + seconds;
    task.world->routines().Suspend(task, WaitKind::RealTime);
}

// Only a pointer to the condition is stored, and ResumeReady calls it once per pass from a later
// frame on.
void WaitUntil::await_suspend(Routine::Handle h) {
    RoutineTask& task = *h.promise().task;
    task.leaf = h;
    task.condition = &condition;  // the awaiter lives in the frame until it resumes
    task.world->routines().Suspend(task, WaitKind::Until);
}

// ---- scheduler ----

RoutineScheduler::~RoutineScheduler() { StopAll(); }

RoutineHandle RoutineScheduler::Start(Component& owner, Routine routine) {
    Routine::Handle root = routine.Release();
    if (!root) return {};
    std::uint32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(tasks.size());
        tasks.emplace_back();
        tasks.back().generation = 0;
    }
    RoutineTask& task = tasks[slot];
    // A new generation for each use of the slot makes old handles fail in Find. Zero, the value of
    // a slot not used yet, is stepped over when the counter wraps.
    std::uint32_t generation = task.generation + 1;
    if (generation == 0) generation = 1;
    // A slot freed since the last pass may still be in the active list. Keeping the flag through
    // the reset stops it from being listed twice.
    bool listed = task.inActiveList;
    task = RoutineTask{};
    task.inActiveList = listed;
    task.world = &world;
    task.owner = &owner;
    task.root = root;
    task.leaf = root;
    task.slot = slot;
    task.generation = generation;
    root.promise().task = &task;
    ++running;
    if (!task.inActiveList) {
        task.inActiveList = true;
        active.push_back(slot);
    }
    RoutineHandle handle{slot, generation};
    Resume(task);
    return handle;
}

RoutineTask* RoutineScheduler::Find(const RoutineHandle& handle) const {
    if (!handle || handle.slot >= tasks.size()) return nullptr;
    const RoutineTask& task = tasks[handle.slot];
    if (task.generation != handle.generation || !task.root) return nullptr;
    return const_cast<RoutineTask*>(&task);
}

// A running task that was asked to stop already counts as ended, though its frame is still
// executing.
bool RoutineScheduler::IsRunning(const RoutineHandle& handle) const {
    RoutineTask* task = Find(handle);
    return task && !task->done && !task->stopRequested;
}

void RoutineScheduler::Stop(const RoutineHandle& handle) {
    RoutineTask* task = Find(handle);
    if (!task) return;
    if (task->running) {
        // Its frame is on the stack; it ends at its next suspension.
        task->stopRequested = true;
        return;
    }
    Finish(*task);
}

// Recording the current frame is what keeps a task from being resumed again in the frame it
// suspended in.
void RoutineScheduler::Suspend(RoutineTask& task, WaitKind kind) {
    task.wait = kind;
    task.suspendedInFrame = world.clocks().frameCount;
}

// While running is set, Stop only leaves a request, since a frame that is executing must not be
// destroyed. The request is carried out here, once control is back.
void RoutineScheduler::Resume(RoutineTask& task) {
    task.running = true;
    task.wait = WaitKind::None;
    task.leaf.resume();
    task.running = false;
    if (task.done || task.stopRequested) Finish(task);
}

void RoutineScheduler::Finish(RoutineTask& task) {
    if (!task.root) return;
    Routine::Handle root = task.root;
    // Cleared before the frame is destroyed, so a destructor in it that stops this routine finds
    // nothing to finish. The slot becomes free only after the destruction, so it cannot be reused
    // in the middle of it.
    task.root = {};
    task.leaf = {};
    task.done = true;
    task.condition = nullptr;
    --running;
    // Destroying the root frame destroys the sub-routines it is awaiting.
    root.destroy();
    freeSlots.push_back(task.slot);
}

void RoutineScheduler::ResumeReady() {
    snapshot.clear();
    // Drop finished slots from the active list while taking the snapshot.
    std::size_t out = 0;
    for (std::uint32_t slot : active) {
        RoutineTask& task = tasks[slot];
        if (!task.root) {
            task.inActiveList = false;
            continue;
        }
        active[out++] = slot;
        snapshot.push_back(slot);
    }
    active.resize(out);
    const Clocks& clocks = world.clocks();
    // Read once, so all real-time waits in this pass are compared with the same instant.
    double now = world.clockSource().Now();
    // The pass walks a local list because resumed routines may start others, which adds to active.
    // The buffer is swapped back at the end to keep its capacity.
    std::vector<std::uint32_t> pending;
    pending.swap(snapshot);
    for (std::uint32_t slot : pending) {
        RoutineTask& task = tasks[slot];
        // The slot may have changed since the snapshot. If it was freed and reused in this pass,
        // the new task has suspended in this same frame and is skipped too.
        if (!task.root || task.running || task.suspendedInFrame == clocks.frameCount) continue;
        bool ready = false;
        switch (task.wait) {
            case WaitKind::Frame: ready = clocks.frameCount >= task.targetFrame; break;
            case WaitKind::GameTime: ready = clocks.gameTime() + kWaitSlack >= task.target; break;
            case WaitKind::RealTime: ready = now + kWaitSlack >= task.target; break;
            case WaitKind::Until: ready = task.condition && (*task.condition)(); break;
            case WaitKind::Child:
            case WaitKind::None: break;
        }
        if (ready) Resume(task);
    }
    pending.clear();
    pending.swap(snapshot);
}

// A routine that is executing is left alone, as its frame cannot be destroyed under it.
void RoutineScheduler::StopAll() {
    for (auto& task : tasks) {
        if (task.root && !task.running) Finish(task);
    }
}

}  // namespace engine
