#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"
#include "quiet_services.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/room_state_manager.h"
#include "multiplayer/tick_codec.h"
#include "net/i_server.h"
#include "platform/log.h"
#include "platform/math.h"
#include "platform/text.h"
#include "player/player_game_object.h"
#include "remote/mp_player.h"

namespace {

// A car driving a curve: every tick a new pose with all three angles and velocities.
std::string SampleTick(int counter) {
    const float t = static_cast<float>(counter) * 0.1667f;
    const engine::Vector3 position{120.37f + 14 * t, 3.2f + 0.01f * t, -845.91f + 9 * t};
    const engine::Quaternion rotation = engine::Euler(2.5f + 0.1f * t, 37.25f + 3 * t, 359.2f - 0.2f * t);
    const std::string velocity = TickCodec::VelocityText({14.02f, 0.06f, 9.01f}, {0.01f, 0.52f, -0.03f});
    std::vector<std::string> actions;
    if (counter % 12 == 5) actions.push_back(TickCodec::CreateNewAction(4, "80 100"));
    return TickCodec::SingleTick(counter, TickCodec::TransformText(position, rotation, true, velocity), actions);
}

std::string TickList(int firstCounter, int count) {
    std::string ticks;
    for (int i = 0; i < count; ++i) {
        if (i > 0) ticks += '/';
        ticks += SampleTick(firstCounter + i);
    }
    return ticks;
}

using bench::QuietServices;

// Write the 12 ticks of one report and the report, then read the ticks back.
void BM_WriteAndReadBackTwelveTickReport(benchmark::State& state) {
    engine::World world(QuietServices());
    int counter = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string ticks;
        for (int i = 0; i < 12; ++i) {
            if (i > 0) ticks += '/';
            ticks += SampleTick(++counter);
        }
        const std::string report = TickCodec::Report("maks|3|-1|2", ticks, "");
        const std::optional<TickCodec::PlayerEntry> entry = TickCodec::ReadEntry("42%" + report);
        std::vector<TickCodec::TransformOnlineData> read = TickCodec::LoadTicksData(entry->ticks, true);
        benchmark::DoNotOptimize(read.data());
        bytes += report.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_WriteAndReadBackTwelveTickReport)->Unit(benchmark::kMicrosecond);

std::string FiftyPlayerRoomData() {
    std::string payload = "door|open&light|on^";
    for (int player = 0; player < 50; ++player) {
        if (player > 0) payload += '#';
        payload += std::to_string(1000 + player) + "%player" + std::to_string(player) + "|" +
                   std::to_string(player % 7) + "|-1|2%" + TickList(500 + player * 3, 12);
    }
    return payload;
}

// Read a room-data answer of 50 players with 12 ticks each: every entry's id, profile and
// decoded ticks, the entries found in the same pass as their ticks (goal: at least 1 GB/s of
// payload on one core).
void BM_ReadFiftyPlayerRoomData(benchmark::State& state) {
    engine::World world(QuietServices());
    const std::string payload = FiftyPlayerRoomData();
    std::size_t ticks = 0;
    for (auto _ : state) {
        const TickCodec::RoomData data = TickCodec::SplitRoomData(payload);
        benchmark::DoNotOptimize(data.roomState);
        TickCodec::EntryReader entries(data.players);
        std::string_view entry;
        std::optional<TickCodec::PlayerEntry> read;
        std::vector<TickCodec::TransformOnlineData> decoded;
        while (entries.Next(entry, read, true, decoded)) {
            const TickCodec::Profile profile = TickCodec::ReadProfile(read->profile);
            benchmark::DoNotOptimize(text::ParseInt(read->userID));
            benchmark::DoNotOptimize(profile.skinID);
            ticks += decoded.size();
            benchmark::DoNotOptimize(decoded.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
    state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadFiftyPlayerRoomData)->Unit(benchmark::kMicrosecond);

// The same answer as the game applies it: the manager matches the 50 entries to the remote
// players it already shows and each of them reads its ticks.
void BM_ApplyFiftyPlayerRoomData(benchmark::State& state) {
    engine::World world(QuietServices());
    CoolMultiplayerManager* manager = nullptr;
    world.Build([&] {
        manager = world.CreateObject("Server")->AddComponent<CoolMultiplayerManager>();
        manager->_playerTemplate = engine::Template("Remote Player", [](engine::GameObject& root) {
            root.AddComponent<MPPlayer>();
        });
    });
    world.Step(0.02);
    const std::string payload = FiftyPlayerRoomData();
    manager->UpdateFromServer(payload);
    for (auto _ : state) manager->UpdateFromServer(payload);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
    state.counters["remote_players"] = static_cast<double>(manager->roomPlayers.size());
}
BENCHMARK(BM_ApplyFiftyPlayerRoomData)->Unit(benchmark::kMicrosecond);

struct DiscardingServer : engine::Component, IServer {
    std::size_t reports = 0;
    bool IsConnected() const override { return true; }
    void JoinRoom(const std::string&, const std::string&) override {}
    void LeaveRoom() override {}
    void SetUserData(const std::string& newData) override { reports += newData.size() > 0; }
};

// One frame of a scene reporting online, each frame a tick of the local car and every 12th a
// report (goal: under 5 microseconds).
void BM_ReportingLoopFrame(benchmark::State& state) {
    engine::World world(QuietServices());
    CoolMultiplayerManager* manager = nullptr;
    DiscardingServer* server = nullptr;
    world.Build([&] {
        engine::GameObject* object = world.CreateObject("Server");
        server = object->AddComponent<DiscardingServer>();
        manager = object->AddComponent<CoolMultiplayerManager>();
        world.CreateObject("Room State")->AddComponent<RoomStateManager>();
        engine::GameObject* car = world.CreateObject("Car");
        car->transform().SetPosition({120.37f, 3.2f, -845.91f});
        car->transform().SetRotation(engine::Euler(2.5f, 37.25f, 359.2f));
        car->AddComponent<PlayerGameObject>();
    });
    // a frame a little longer than the tick interval of 1/6 s, so every frame ticks
    const double frame = 0.17;
    world.Step(frame);
    world.Step(frame);
    manager->JoinRoomResult();
    const int before = manager->selfTickCounter;
    for (auto _ : state) world.Step(frame);
    state.counters["ticks_per_frame"] =
        static_cast<double>(manager->selfTickCounter - before) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(server->reports);
}
BENCHMARK(BM_ReportingLoopFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
