#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/remote_player_template.h"
#include "engine/world.h"
#include "quiet_services.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/tick_codec.h"
#include "platform/log.h"
#include "platform/math.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "remote/interpolator_base.h"
#include "player/custom_billbord.h"
#include "player/health_bar.h"
#include "player/health_manager.h"
#include "remote/mp_player.h"
#include "vehicle/stock_car.h"

namespace {

constexpr int kPlayers = 50;
constexpr int kTicksPerReport = 12;
constexpr double kFrame = 1.0 / 60.0;
// A report every 2 s: one room answer per 120 frames.
constexpr int kFramesPerAnswer = 120;

using bench::QuietServices;

// Player p's car on its own circle; every sixth tick carries a health change.
std::string TickList(int player, int firstTick) {
    std::string ticks;
    for (int k = firstTick; k < firstTick + kTicksPerReport; ++k) {
        const float a = static_cast<float>(k) * 0.05f + static_cast<float>(player);
        const engine::Vector3 position{40.0f * std::cos(a) + static_cast<float>(player) * 10, 0.5f, 40.0f * std::sin(a)};
        const engine::Quaternion rotation = engine::Euler(1.5f, a * 57.29578f + 90, 0.5f);
        const std::string velocity = TickCodec::VelocityText({-2 * std::sin(a), 0, 2 * std::cos(a)}, {0, 0.05f, 0});
        std::vector<std::string> actions;
        if (k % 6 == 3) actions.push_back(TickCodec::CreateNewAction(4, std::to_string(50 + k % 50) + " 100"));
        if (k > firstTick) ticks += '/';
        ticks += TickCodec::SingleTick(k, TickCodec::TransformText(position, rotation, true, velocity), actions);
    }
    return ticks;
}

// A scene with a camera, the tag resource, health bars and 50 remote players made from the
// template, each fed one 12-tick batch per 2 s as room answers would.
struct RemoteCrowd {
    engine::World world{QuietServices()};
    std::vector<MPPlayer*> players;
    int nextTick = 1;
    int frame = 0;

    explicit RemoteCrowd(bool rigidBodySync) {
        world.MakeCurrent();
        world.RegisterResource("Canvas - Billboard", engine::Template("Canvas - Billboard", [](engine::GameObject& root) {
            root.AddComponent<engine::Canvas>();
            root.AddComponent<CustomBillbord>();
        }));
        std::vector<content::CarModel> cars;
        for (int i = 0; i < 3; ++i) {
            if (rigidBodySync) {
                cars.push_back({"Car", [](engine::GameObject& root) { BuildStockCar(root); }});
            } else {
                // the transform variant needs no physics: a model that is only drawn
                cars.push_back({"Car", [](engine::GameObject& root) {
                                    root.AddComponent<engine::MeshFilter>()->sharedMesh = MakeBoxMesh({1.8f, 1.2f, 4}, 2);
                                    root.AddComponent<engine::MeshRenderer>();
                                }});
            }
        }
        engine::Template remote = content::RemotePlayerTemplate(cars);
        world.Build([&] {
            engine::GameObject* camera = world.CreateObject("Main Camera");
            camera->SetTag("MainCamera");
            camera->AddComponent<engine::Camera>();
            camera->transform().SetPosition({0, 20, -60});
            auto* manager = world.CreateObject("Server")->AddComponent<CoolMultiplayerManager>();
            manager->UseRigidbodySync = rigidBodySync;
            auto* bars = world.CreateObject("Health Bars")->AddComponent<HealthManager>();
            bars->HealthBarTemplate = engine::Template("Health Bar", [](engine::GameObject& root) {
                auto* bar = root.AddComponent<HealthBar>();
                engine::GameObject* container = root.world().CreateObject("Container", &root.transform());
                bar->container = container;
                bar->_heatlhBar = container->AddComponent<engine::Image>();
                bar->_healthT = container->AddComponent<engine::RichTextLabel>();
            });
        });
        for (int p = 0; p < kPlayers; ++p) {
            engine::GameObject* root = engine::Instantiate(remote);
            players.push_back(root->GetComponent<MPPlayer>());
        }
        Answer();
        // past the start routines and the first restart, into steady playback
        for (int i = 0; i < 3 * kFramesPerAnswer; ++i) Frame();
    }

    void Answer() {
        for (int p = 0; p < kPlayers; ++p) {
            players[static_cast<std::size_t>(p)]->UpdatePlayer(std::to_string(1000 + p) + "%player" + std::to_string(p) +
                                                               "|" + std::to_string(p % 3) + "|-1|2%" + TickList(p, nextTick));
        }
        nextTick += kTicksPerReport;
    }

    // Ticks reached by every player's interpolator so far, to show the playback is running.
    long TicksPlayed() const {
        long played = 0;
        for (const MPPlayer* p : players) played += p->interpolator ? p->interpolator->selfTickID : 0;
        return played;
    }

    void Frame() {
        if (++frame % kFramesPerAnswer == 0) Answer();
        world.Step(kFrame);
    }
};

// One frame of 50 remote players: interpolators, name tags, player tags and health bars, with
// the room answers that feed them spread over their frames.
void BM_FrameWithFiftyRemotePlayers(benchmark::State& state) {
    RemoteCrowd crowd(false);
    const long before = crowd.TicksPlayed();
    for (auto _ : state) crowd.Frame();
    state.SetItemsProcessed(state.iterations() * kPlayers);
    state.counters["ticks_per_player_frame"] =
        static_cast<double>(crowd.TicksPlayed() - before) / kPlayers / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameWithFiftyRemotePlayers)->Unit(benchmark::kMicrosecond);

// The same with the rigid-body variant on stock cars: the physics of 50 cars dominates.
void BM_FrameWithFiftyRemoteRigidBodyCars(benchmark::State& state) {
    RemoteCrowd crowd(true);
    const long before = crowd.TicksPlayed();
    for (auto _ : state) crowd.Frame();
    state.SetItemsProcessed(state.iterations() * kPlayers);
    state.counters["ticks_per_player_frame"] =
        static_cast<double>(crowd.TicksPlayed() - before) / kPlayers / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameWithFiftyRemoteRigidBodyCars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
