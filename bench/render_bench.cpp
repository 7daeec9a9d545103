#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "content/city_scene.h"
#include "content/game_scenes.h"
#include "engine/world.h"
#include "quiet_services.h"
#include "render/draw_list.h"
#include "render/gl.h"
#include "render/window.h"
#include "vehicle/stock_car.h"

namespace {

constexpr int kCars = 50;

// The city offline with its own car and 49 more on the streets around it, settled on their
// wheels.
struct CityWithCars {
    engine::World world{bench::QuietServices()};

    CityWithCars() {
        world.MakeCurrent();
        content::RegisterGameScenes(world, {});
        world.OpenScene(content::kCityScene);
        world.Step();
        for (int i = 1; i < kCars; ++i) {
            engine::GameObject* car = engine::CreateObject("Parked Car " + std::to_string(i));
            // Two rows along the middle street, ahead of the player's car and in its view.
            const float row = i % 2 == 0 ? -3.0f : 3.0f;
            car->transform().SetPosition(content::CityGrid::Crossing(content::CityGrid::kStreets / 2, 0) +
                                         engine::Vector3{row, 0.2f, 20.0f + 6.0f * static_cast<float>(i / 2)});
            BuildStockCar(*car);
        }
        world.RunFor(2);
    }
};

// One frame of the window off-screen at 1280x720: the draw list, the 3D view and the UI,
// waited for until the software rasteriser is done.
void BM_CityFrame(benchmark::State& state) {
    std::string error;
    render::WindowOptions options;
    options.hidden = true;
    std::unique_ptr<render::Window> window = render::Window::Open(options, error);
    if (!window) {
        state.SkipWithError(("no window (run it under xvfb-run): " + error).c_str());
        return;
    }
    CityWithCars city;
    window->Follow(city.world, 0);
    for (auto _ : state) {
        window->Draw(city.world);
        glFinish();
    }
    state.counters["items"] = static_cast<double>(render::CollectDrawItems(city.world).size());
}
BENCHMARK(BM_CityFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draw list alone: what the frame costs the CPU before OpenGL sees it.
void BM_CityDrawList(benchmark::State& state) {
    CityWithCars city;
    for (auto _ : state) benchmark::DoNotOptimize(render::CollectDrawItems(city.world));
}
BENCHMARK(BM_CityDrawList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
