/*
 * Times one 0.02 s step of a city block with 50 driving cars and 500 props, once after the props
 * have settled and once right after the start. Both benchmarks share one builder, whose flag picks
 * the height the props start at. The settled case steps a single world over and over, while the
 * other builds a new world for every iteration, because stepping would bring the props to rest.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "engine/world.h"
#include "platform/physics.h"
#include "platform/vehicle.h"
#include "vehicle/stock_car.h"

namespace {

using engine::GameObject;
using engine::Vector3;

// Drives its car round in circles.
struct Circler : engine::Component, CarDriver {
    float steer = 0.6f;
    // The input never changes, so a car keeps turning the same way for the whole run.
    CarInput GetCarInput(const CarController&) override { return CarInput{0.5f, 0, steer, false}; }
};

// A city block: 50 cars driving circles among 500 props (crates, bushes that are triggers,
// posts held by breakable joints, static benches).
void BuildCity(engine::World& world, bool sleepingProps) {
    // A fixed seed puts the props in the same places in both benchmarks and on every run of one
    // build.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-150, 150), along(-75, 75);
    world.Build([&] {
        GameObject* ground = world.CreateObject("Ground");
        ground->transform().SetPosition({0, -0.5f, 0});
        // The box is 1 high and centred at y -0.5, so its top lies at y 0.
        ground->AddComponent<engine::BoxCollider>()->size = {400, 1, 400};
        for (int i = 0; i < 50; ++i) {
            GameObject* root = world.CreateObject("Car");
            // Ten columns by five rows, 30 apart: car 13 is column 3, row 1, and stands at x -45,
            // z -30.
            float column = static_cast<float>(i % 10), row = static_cast<float>(i / 10);
            root->transform().SetPosition({-135 + 30 * column, 0, -60 + 30 * row});
            StockCar car = BuildStockCar(*root);
            auto* driver = root->AddComponent<Circler>();
            driver->steer = i % 2 ? 0.6f : -0.6f;
            car.controller->driver = static_cast<CarDriver*>(driver);
        }
        for (int i = 0; i < 500; ++i) {
            GameObject* prop = world.CreateObject("Prop");
            // Heights run from 0.5 to 2.45 in 40 steps, so the bodies do not all land in the same
            // step.
            float y = sleepingProps ? 0.5f : 0.5f + 0.05f * static_cast<float>(i % 40);
            // Braces fix the order of the two random draws, x before z.
            prop->transform().SetPosition({across(random), y, along(random)});
            switch (i % 4) {
                case 0: {  // crate
                    prop->AddComponent<engine::BoxCollider>()->size = Vector3(0.8f);
                    prop->AddComponent<engine::Rigidbody>()->SetMass(20);
                    break;
                }
                case 1: {  // bush
                    auto* sphere = prop->AddComponent<engine::SphereCollider>();
                    sphere->radius = 0.6f;
                    sphere->isTrigger = true;
                    break;
                }
                case 2: {  // post held to the ground
                    prop->AddComponent<engine::CapsuleCollider>()->radius = 0.15f;
                    auto* body = prop->AddComponent<engine::Rigidbody>();
                    body->SetMass(170);
                    auto* joint = prop->AddComponent<engine::ConfigurableJoint>();
                    joint->xMotion = joint->yMotion = joint->zMotion = engine::ConfigurableJointMotion::Locked;
                    joint->angularXMotion = joint->angularYMotion = joint->angularZMotion =
                        engine::ConfigurableJointMotion::Locked;
                    // Both limits are 51000; up to that load the locked joint holds the post on
                    // all six axes.
                    joint->breakForce = joint->breakTorque = 170 * 300;
                    break;
                }
                default: {  // bench
                    prop->AddComponent<engine::BoxCollider>()->size = {1.6f, 0.5f, 0.5f};
                    break;
                }
            }
        }
    });
}

// One fixed step (goal: under 4 ms on one core), after the props have settled.
void BM_FixedStepWith50CarsAnd500Props(benchmark::State& state) {
    engine::World world;
    BuildCity(world, true);
    // 150 untimed steps, in which the props come to rest and the cars get going.
    world.RunFor(3, 0.02);
    for (auto _ : state) world.Step(0.02);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixedStepWith50CarsAnd500Props)->Unit(benchmark::kMillisecond);

// The same with every prop still falling and awake: the busiest step of a scene's start.
void BM_FixedStepWith50CarsAnd500PropsAwake(benchmark::State& state) {
    std::unique_ptr<engine::World> world;
    for (auto _ : state) {
        state.PauseTiming();
        // Destroys the old world before the next is built, so two never exist at once.
        world.reset();
        world = std::make_unique<engine::World>();
        BuildCity(*world, false);
        // The first step of a new world is left out, so its one-time work is not measured.
        world->Step(0.02);
        state.ResumeTiming();
        world->Step(0.02);
    }
}
// A fixed count, since the benchmark library would otherwise repeat the long untimed set-up until
// it had enough timed work.
BENCHMARK(BM_FixedStepWith50CarsAnd500PropsAwake)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
