// Two client worlds in one room of the reference server (in-process, without sockets): client
// B's copy of client A's car follows A's path a steady delay behind, and carries out A's
// emotes, health changes and restores once each, at the tick that carried them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/http_scripted.h"
#include "backends/log_capture.h"
#include "backends/settings_memory.h"
#include "content/remote_player_template.h"
#include "engine/world.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/room_state_manager.h"
#include "multiplayer/tick_codec.h"
#include "net/server_manager.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "player/emote_manager.h"
#include "player/health_bar.h"
#include "player/health_manager.h"
#include "player/player_game_object.h"
#include "player/player_scene.h"
#include "remote/interpolator_base.h"
#include "remote/mp_player.h"
#include "server/sqlite_account_store.h"
#include "server/game_server.h"
#include "server_test_support.h"
#include "support/temp_dir.h"
#include "vehicle/stock_car.h"

namespace {

// 60 frames a second: a tick period of 1/6 s is exactly 10 frames, so the sender's tick waits
// and the receiver's tick periods must both end on the 10th frame.
constexpr double kFrame = 1.0 / 60.0;
constexpr double kTickPeriod = 2.0 / 12.0;
constexpr double kTransportSeconds = 0.05;
// B starts later than A, so B's reports do not come right after A's.
constexpr double kSecondClientFrom = 0.75;
constexpr double kSettledFrom = 26;
constexpr double kRunUntil = 46;

// Holds about 8 m/s and weaves gently, so the path has curves at a steady speed.
class Weaver : public engine::Component, public CarDriver {
public:
    CarInput GetCarInput(const CarController& car) override {
        CarInput input;
        input.throttle = std::clamp((8.0f - car.forwardSpeed()) * 0.5f, 0.0f, 1.0f);
        input.steer = 0.2f * std::sin(0.35f * engine::Time::time());
        return input;
    }
};

// What client B saw its copy of A do, each with the tick the copy was heading for then.
struct Seen {
    std::vector<std::pair<int, int>> emotes;              // tick, emote id
    std::vector<std::pair<int, std::string>> healthShown;  // tick, the bar's number
    std::vector<int> restores;                             // tick
};

// The reference server's protocol, answering every client's requests in-process.
struct Relay {
    TempDir dir;
    std::unique_ptr<gameserver::AccountStore> accounts =
        gameserver::SqliteAccountStore::Open(dir.File("accounts.db"), servertest::kTestCost);
    std::unique_ptr<gameserver::GameServer> server;
    gameserver::TimePoint start = gameserver::Clock::now();
    double now = 0;

    Relay() {
        gameserver::GameServerOptions options;
        options.networkConfig = "2000%12%2";
        options.playerTimeout = gameserver::DefaultPlayerTimeout(*gameserver::ParseNetworkConfig(options.networkConfig));
        server = std::make_unique<gameserver::GameServer>(*accounts, options);
    }

    std::optional<engine::ScriptedHttp::Reply> Answer(const engine::CapturedRequest& request) {
        const std::size_t host = request.url.find("://");
        const std::size_t path = request.url.find('/', host == std::string::npos ? 0 : host + 3);
        if (path == std::string::npos) return std::nullopt;
        const auto at = start + std::chrono::duration_cast<gameserver::Clock::duration>(std::chrono::duration<double>(now));
        return engine::ScriptedHttp::Reply::Answer(server->HandleBody(request.url.substr(path), request.body, at),
                                                   kTransportSeconds);
    }
};

// One game client: the driving scene (room 3) with the server client, the multiplayer manager,
// room state, emotes, health bars, a ground, and the local car on the kit's list of cars.
struct Client {
    engine::ScriptedHttp* http = nullptr;
    std::shared_ptr<engine::CaptureLogSink> log = std::make_shared<engine::CaptureLogSink>();
    std::unique_ptr<engine::World> world;
    CoolMultiplayerManager* manager = nullptr;
    EmoteManager* emotes = nullptr;
    PlayerGameObject* car = nullptr;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();

    Client(Relay& relay, std::uint32_t seed, bool rigidBodySync, engine::Vector3 carAt, bool driven) {
        engine::WorldServices services;
        services.clock = std::make_unique<engine::VirtualClock>();
        services.settings = std::make_unique<engine::MemorySettingsStore>();
        auto scripted = std::make_unique<engine::ScriptedHttp>();
        http = scripted.get();
        services.http = std::move(scripted);
        services.logSinks.push_back(log);
        services.randomSeed = seed;  // a device identifier, hence an account, of its own
        world = std::make_unique<engine::World>(std::move(services));
        http->SetResponder([&relay](const engine::CapturedRequest& r) { return relay.Answer(r); });

        world->RegisterScene(2, "City", [this, rigidBodySync, carAt, driven] {
            engine::GameObject* camera = world->CreateObject("Main Camera");
            camera->SetTag("MainCamera");
            camera->AddComponent<engine::Camera>();
            engine::GameObject* ground = world->CreateObject("Ground");
            ground->transform().SetPosition({0, -0.5f, 0});
            ground->AddComponent<engine::BoxCollider>()->size = {4000, 1, 4000};

            engine::GameObject* online = world->CreateObject("Server");
            auto* client = online->AddComponent<ServerManager>();
            client->ServerURL = "https://game.test/";
            client->GameFolder = "drivetown";
            manager = online->AddComponent<CoolMultiplayerManager>();
            manager->UseRigidbodySync = rigidBodySync;
            manager->_playerTemplate =
                content::RemotePlayerTemplate({{"Hatchback", [](engine::GameObject& root) { BuildStockCar(root); }}});
            world->CreateObject("Room State")->AddComponent<RoomStateManager>();
            world->CreateObject("Health Bars")->AddComponent<HealthManager>()->HealthBarTemplate =
                PlayerScene::HealthBarTemplate();

            emotes = world->CreateObject("Emotes")->AddComponent<EmoteManager>();
            for (int id = 0; id < 3; ++id) {
                std::shared_ptr<Seen> record = seen;
                emotes->_emotePresets.push_back({engine::Template("Emote " + std::to_string(id),
                                                                  [this, record, id](engine::GameObject&) {
                                                                      if (InterpolatorBase* copy = CopyInterpolator())
                                                                          record->emotes.emplace_back(copy->to.tickID, id);
                                                                  }),
                                                 nullptr});
            }

            auto* cars = world->CreateObject("Game Controller")->AddComponent<GameController>();
            engine::GameObject* local = world->CreateObject("Player Car");
            local->transform().SetPosition(carAt);
            StockCar stock = BuildStockCar(*local);
            if (driven) stock.controller->driver = local->AddComponent<Weaver>();
            car = local->AddComponent<PlayerGameObject>();
            cars->cars.emplace_back(stock.controller);
        });
        world->OpenScene(2);
    }

    // This client's copy of the other player, once it exists.
    MPPlayer* Copy() const {
        if (!manager || manager->roomPlayers.empty()) return nullptr;
        return manager->roomPlayers.front().get();
    }
    InterpolatorBase* CopyInterpolator() const {
        MPPlayer* copy = Copy();
        return copy ? copy->interpolator.get() : nullptr;
    }
    engine::GameObject* CopyModel() const {
        InterpolatorBase* copy = CopyInterpolator();
        return copy ? &copy->gameObject() : nullptr;
    }
};

struct Sample {
    double t;
    engine::Vector3 p;
};

// A's position at time t, linear between frames.
engine::Vector3 At(const std::vector<Sample>& path, double t) {
    auto later = std::lower_bound(path.begin(), path.end(), t, [](const Sample& s, double v) { return s.t < v; });
    if (later == path.begin()) return later->p;
    if (later == path.end()) return path.back().p;
    const Sample& before = *(later - 1);
    const float f = static_cast<float>((t - before.t) / (later->t - before.t));
    return before.p + (later->p - before.p) * f;
}

// The distances between the copy and A's position `delay` earlier, over copy samples in [from, to).
std::vector<float> Errors(const std::vector<Sample>& path, const std::vector<Sample>& copy, double delay, double from,
                          double to) {
    std::vector<float> errors;
    for (const Sample& s : copy) {
        if (s.t < from || s.t >= to || s.t - delay < path.front().t) continue;
        errors.push_back(glm::distance(s.p, At(path, s.t - delay)));
    }
    return errors;
}

float Percentile95(std::vector<float> values) {
    if (values.empty()) return INFINITY;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(0.95 * static_cast<double>(values.size() - 1))];
}

float Mean(const std::vector<float>& values) {
    double sum = 0;
    for (float v : values) sum += v;
    return values.empty() ? INFINITY : static_cast<float>(sum / static_cast<double>(values.size()));
}

// The delay with the smallest mean distance, searched on a grid of a quarter frame.
double BestDelay(const std::vector<Sample>& path, const std::vector<Sample>& copy, double from, double to) {
    double best = 0;
    float bestMean = INFINITY;
    for (double d = 0; d <= 8; d += kFrame / 4) {
        const float mean = Mean(Errors(path, copy, d, from, to));
        if (mean < bestMean) {
            bestMean = mean;
            best = d;
        }
    }
    return best;
}

// An action A sent, with the tick that carried it.
struct Sent {
    int tick;
    int id;
    std::string data;
};

std::vector<Sent> SentActions(const Client& sender) {
    std::vector<Sent> sent;
    for (const engine::CapturedRequest& report : sender.http->RequestsNamed("UpdateUserONLINE")) {
        const std::vector<std::string> parts = text::Split(report.Field("ONLINEDATA"), '%');
        if (parts.size() < 2) continue;
        for (const TickCodec::TransformOnlineData& tick : TickCodec::LoadTicksData(parts[1], true)) {
            for (const TickCodec::OnlineAction& action : tick.onlineActions) sent.push_back({tick.tickID, action.ActionID, action.ActionData});
        }
    }
    return sent;
}

struct Recording {
    std::vector<Sample> path;  // A's car
    std::vector<Sample> copy;  // B's copy of it
    int firstPlayed = 0;       // the first tick B's copy played after it started
    int lastPlayed = 0;
};

// Steps both clients in turn on one clock; A emotes, takes damage and restores on a schedule.
Recording Drive(Relay& relay, Client& a, Client& b) {
    Recording run;
    struct Event {
        double at;
        int kind;  // 0 emote, 1 damage, 2 restore
        int value;
    };
    const Event schedule[] = {{14, 0, 1}, {16, 1, 37}, {18, 2, 0}, {21, 0, 2}, {24, 1, 20}, {26, 2, 0}};
    std::size_t next = 0;
    float lastDent = 0;
    std::string lastHealth;
    for (int frame = 1; frame * kFrame <= kRunUntil + 1e-9; ++frame) {
        const double t = frame * kFrame;
        relay.now = t;
        while (next < std::size(schedule) && schedule[next].at <= t) {
            const Event& e = schedule[next++];
            a.world->MakeCurrent();
            if (e.kind == 0) a.emotes->PickEmoteWithID(e.value);
            if (e.kind == 1) a.car->TakeDamage(e.value);
            if (e.kind == 2) a.car->SetRestored();
        }
        a.world->Step(kFrame);
        if (t <= kSecondClientFrom) continue;
        b.world->Step(kFrame);
        run.path.push_back({t, a.car->transform().position()});

        InterpolatorBase* follower = b.CopyInterpolator();
        engine::GameObject* model = b.CopyModel();
        if (!follower || !model) continue;
        if (run.firstPlayed == 0 && follower->selfTickID > 0) run.firstPlayed = follower->selfTickID;
        run.lastPlayed = follower->selfTickID;
        run.copy.push_back({t, model->transform().position()});

        b.world->MakeCurrent();
        const int heading = follower->to.tickID;
        if (HealthBar* bar = b.Copy()->playerGameObject->healthBar.get()) {
            const std::string shown = PlayerScene::Shown(*bar);
            if (!lastHealth.empty() && shown != lastHealth) b.seen->healthShown.emplace_back(heading, shown);
            lastHealth = shown;
        }
        // Kept dented, so that every restore shows as the dent going at once.
        auto* damage = model->GetComponent<DamageController>();
        const float dent = damage->deepestDent();
        if (lastDent > 0.01f && dent < 1e-6f) b.seen->restores.push_back(heading);
        if (dent < 1e-6f) {
            damage->TakeHit({0, 0, 4000}, model->transform().TransformPoint({0, 0.75f, -2}), {0, 0, 1});
        }
        lastDent = damage->deepestDent();
    }
    return run;
}

class RemoteFollow : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteFollow, TheCopyTrailsThePathASteadyDelayBehindAndActsOnceAtEachTick) {
    const bool rigidBody = GetParam();
    Relay relay;
    ASSERT_TRUE(relay.accounts);
    Client a(relay, 11, rigidBody, {0, 0, 0}, true);
    // parked far from A's path, so the rigid-body copy follows with its largest distance factor
    Client b(relay, 22, rigidBody, {0, 0, -150}, false);
    const Recording run = Drive(relay, a, b);

    ASSERT_NE(b.Copy(), nullptr) << "B shows A";
    EXPECT_EQ(b.Copy()->Nickname, a.manager->userProfile->NickName);
    ASSERT_FALSE(run.copy.empty());

    const double tail = kRunUntil;
    const double d = BestDelay(run.path, run.copy, kSettledFrom, tail);
    const float p95 = Percentile95(Errors(run.path, run.copy, d, kSettledFrom, tail));
    const float limit = rigidBody ? 1.5f : 0.5f;
    EXPECT_LT(p95, limit) << "delay " << d;

    // the delay fitted over each stretch of the run stays within one tick period
    double lowest = INFINITY, highest = -INFINITY;
    for (double from = kSettledFrom; from + 5 <= tail + 1e-9; from += 5) {
        const double local = BestDelay(run.path, run.copy, from, from + 5);
        lowest = std::min(lowest, local);
        highest = std::max(highest, local);
    }
    EXPECT_LE(highest - lowest, kTickPeriod) << lowest << " .. " << highest;
    std::printf("[ measured ] %s: display delay %.3f s (stretches %.3f .. %.3f s), 95th percentile %.3f m\n",
                rigidBody ? "rigid body" : "transform", d, lowest, highest, p95);

    // every emote, health change and restore A sent after B began to play, once, at its tick
    std::vector<std::pair<int, int>> emotes;
    std::vector<std::pair<int, std::string>> health;
    std::vector<int> restores;
    for (const Sent& s : SentActions(a)) {
        if (s.tick <= run.firstPlayed || s.tick > run.lastPlayed) continue;
        if (s.id == CoolMultiplayerManager::EMOTE_AID) emotes.emplace_back(s.tick, std::stoi(s.data));
        if (s.id == CoolMultiplayerManager::HEALTCHANGE_AID) health.emplace_back(s.tick, text::Split(s.data, ' ')[0]);
        if (s.id == CoolMultiplayerManager::RESTORE_AID) restores.push_back(s.tick);
    }
    EXPECT_EQ(emotes.size(), 2u);
    EXPECT_EQ(restores.size(), 2u);
    EXPECT_GE(health.size(), 6u) << "two hits and the regeneration after each";
    EXPECT_EQ(b.seen->emotes, emotes);
    EXPECT_EQ(b.seen->healthShown, health);
    EXPECT_EQ(b.seen->restores, restores);
}

INSTANTIATE_TEST_SUITE_P(TransformAndRigidBody, RemoteFollow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "RigidBody" : "Transform"; });

}  // namespace
