/*
 * Times two paths through the engine's world: stepping 10,000 components that each do one
 * addition, and starting coroutines that wait one frame. Both benchmarks build their world and
 * objects before the timed loop, so creation is not in the figures.
 */
#include <benchmark/benchmark.h>

#include "engine/world.h"
#include "platform/routines.h"
#include "platform/scene.h"

namespace {

struct Spinner : engine::Component {
    float angle = 0;
    void Update() override { angle += 0.5f; }
};

// One frame with 10,000 live components that have Update (goal: under 1 ms on one core).
void BM_FrameWith10000Updates(benchmark::State& state) {
    engine::World world;
    for (int i = 0; i < 10000; ++i) world.CreateObject("spinner")->AddComponent<Spinner>();
    // One untimed step first, so that work the world does once for new components stays out of the
    // loop.
    world.Step(1.0 / 60.0);
    for (auto _ : state) world.Step(1.0 / 60.0);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FrameWith10000Updates)->Unit(benchmark::kMicrosecond);

struct Waiter : engine::Component {
    int resumed = 0;
    engine::Routine OneFrame() {
        co_await engine::NextFrame{};
        ++resumed;
    }
};

// StartRoutine plus one NextFrame resume (goal: under 1 microsecond each).
void BM_StartRoutineAndResumeOnce(benchmark::State& state) {
    engine::World world;
    auto* w = world.CreateObject("waiter")->AddComponent<Waiter>();
    constexpr int kPerFrame = 1000;
    for (auto _ : state) {
        // The Step below is timed too, so an item is one start plus a thousandth of a frame.
        for (int i = 0; i < kPerFrame; ++i) w->StartRoutine(w->OneFrame());
        world.Step(1.0 / 60.0);
    }
    benchmark::DoNotOptimize(w->resumed);
    state.SetItemsProcessed(state.iterations() * kPerFrame);
}
BENCHMARK(BM_StartRoutineAndResumeOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
