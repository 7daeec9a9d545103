/*
 * Tests the multiplayer manager from configuration through sign-in, joining and respawning to
 * going offline. The OnlinePlay tests call the manager directly and look at what FakeServer
 * recorded, with a toggle button whose indicator must follow the manager's state. Going online has
 * two steps, a join request and then JoinRoomResult, and only the second makes the manager online.
 * ServerDriven replaces the fake with the real server client and scripted HTTP answers, so the
 * same path runs from Config and Auth up to a visible remote player.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "multiplayer/mp_button.h"
#include "multiplayer/multiplayer_world.h"
#include "multiplayer/network_settings.h"
#include "multiplayer/world_manager.h"
#include "net/server_manager.h"
#include "platform/text.h"

namespace {

// ---- network configuration ----

struct SetupCase {
    // Three fields parted by '%': the reporting delay in milliseconds, the ticks per report and
    // the buffering multiplier.
    const char* payload;
    // In seconds, so 500 in the payload is expected here as 0.5.
    float delay;
    int ticks;
    int buffering;
    // The complete log in order; an additional or missing line fails the row.
    std::vector<std::string> lines;
};

TEST(NetworkSetup, TheServersConfigurationIsAppliedWithinItsBounds) {
    // In the second row all three values are out of bounds: 10 ms is 0.01 s and rises to 0.05, 40
    // ticks drop to 30, and 0 rises to 1. Unreadable numbers differ by field: "abc" for the ticks
    // ends at the lower bound with a clamp line, while "x" for the delay changes nothing and logs
    // nothing more. With fewer than three fields nothing is applied.
    const SetupCase cases[] = {
        {"500%10%3", 0.5f, 10, 3, {"Net config: 500%10%3"}},
        {"10%40%0", 0.05f, 30, 1,
         {"Net config: 10%40%0", "Clamp ReportingDelay to:0.05", "Clamp TransformTicks to:30",
          "Clamp BufferingMult to:1"}},
        {"2000%abc%2", 2, 1, 2, {"Net config: 2000%abc%2", "Clamp TransformTicks to:1"}},
        {"x%12%2", 2, 12, 2, {"Net config: x%12%2"}},  // the delay stays as it was
        {"99999999%12%6", 20, 12, 5,
         {"Net config: 99999999%12%6", "Clamp ReportingDelay to:20", "Clamp BufferingMult to:5"}},
        {"2000%12", 2, 12, 2, {"Cannot setup from str:2000%12"}},
        {"", 2, 12, 2, {"Cannot setup from str:"}},
    };
    for (const SetupCase& c : cases) {
        // Each row needs a fresh world because the settings are static. The row before "2000%12"
        // leaves 20 s and a multiplier of 5, yet that row expects 2, 12 and 2 again.
        TestWorld w;
        CoolMultiplayerManager* manager = nullptr;
        w.world.Build([&] { manager = w.world.CreateObject("Server")->AddComponent<CoolMultiplayerManager>(); });
        manager->Setup(c.payload);
        EXPECT_FLOAT_EQ(NetworkSettings::ReportingDelay, c.delay) << c.payload;
        EXPECT_EQ(NetworkSettings::TransformTicks, c.ticks) << c.payload;
        EXPECT_EQ(NetworkSettings::BufferingMult, c.buffering) << c.payload;
        EXPECT_EQ(w.log->Texts(), c.lines) << c.payload;
    }
}

TEST(NetworkSetup, FiveHundredMillisecondsOfTenTicksGiveATickEveryTwentiethOfASecond) {
    TestWorld w;
    CoolMultiplayerManager* manager = nullptr;
    w.world.Build([&] { manager = w.world.CreateObject("Server")->AddComponent<CoolMultiplayerManager>(); });
    manager->Setup("500%10%3");
    // 0.5 s divided by 10 ticks is the 0.05 s interval.
    EXPECT_FLOAT_EQ(CoolMultiplayerManager::ReportingDelay / static_cast<float>(CoolMultiplayerManager::TransformTicks.get()),
                    0.05f);
}

// ---- joining and leaving ----

struct OnlinePlay : ::testing::Test, MultiplayerWorld {
    MPButton* button = nullptr;
    engine::Image* indicator = nullptr;

    // The base class has already run the manager's first frame, so the button finds a started
    // manager. The button then gets a frame of its own, and clearing the log lets the tests count
    // only the lines they cause.
    OnlinePlay() {
        world.Build([&] {
            engine::GameObject* object = world.CreateObject("MP Button");
            indicator = object->AddComponent<engine::Image>();
            button = object->AddComponent<MPButton>();
            button->inicatorImg = indicator;
        });
        Frame();
        log->Clear();
    }
    bool Green() const { return indicator->color == engine::kColorGreen; }
};

TEST_F(OnlinePlay, TheFirstFrameBuildsTheParentTheServerAndTheProfile) {
    EXPECT_EQ(manager->playersParent->name, "PlayerMP");
    // FakeServer derives from both Component and IServer, so the cast picks the IServer part,
    // which is what the manager holds.
    EXPECT_EQ(manager->_server.get(), static_cast<IServer*>(server));
    ASSERT_TRUE(manager->userProfile);
    EXPECT_EQ(manager->userProfile->NickName, "maks");
    EXPECT_EQ(nickT->GetText(), "maks");
    EXPECT_FALSE(manager->IsOnline());
}

TEST_F(OnlinePlay, SignInJoinsTheScenesRoomWithTheProfile) {
    std::vector<std::string> ids;
    CoolMultiplayerManager::OnIDLoaded->Subscribe([&](const std::string& id) { ids.push_back(id); });
    // Changed after the first frame had built a profile for "maks", so the label and the payload
    // show that sign-in reads the stored nickname again.
    engine::Settings::SetString("MyNick", "racer");
    manager->ConnectedResult("42");
    EXPECT_EQ(manager->userID, "42");
    EXPECT_EQ(ids, std::vector<std::string>{"42"});
    EXPECT_EQ(nickT->GetText(), "racer");
    ASSERT_EQ(server->joins.size(), 1u);
    // Room 3 stands before the '&', then the profile: nickname, skin 3 from SelectedCar and -1 for
    // no pet.
    EXPECT_EQ(server->joins[0].first, "3&racer|3|-1|1%0|");
    EXPECT_EQ(server->joins[0].second, "3");
    // The request alone does not count as online; the overlay stays hidden and the label shows
    // dots until the join answer.
    EXPECT_FALSE(overlay->activeSelf());
    EXPECT_EQ(Online(), "...");
    EXPECT_FALSE(manager->IsOnline());
}

TEST_F(OnlinePlay, SignInWithoutAutoconnectStaysOffline) {
    manager->ForceAutoconnect = false;
    manager->ConnectedResult("42");
    EXPECT_TRUE(server->joins.empty());
}

TEST_F(OnlinePlay, TheToggleGoesOnlineAtTheJoinAnswerAndOfflineAgain) {
    ASSERT_FALSE(Green());
    manager->PlayOnline();
    EXPECT_TRUE(manager->ForceAutoconnect);
    EXPECT_EQ(server->joins.size(), 1u);
    EXPECT_FALSE(Green());
    manager->JoinRoomResult();
    EXPECT_TRUE(overlay->activeSelf());
    EXPECT_TRUE(manager->IsOnline());
    EXPECT_TRUE(Green());

    // Gives PlayOffline a remote player to clear away; the frame after it lets the removal finish
    // before Remotes is searched.
    manager->UpdateFromServer(Entry(5, "bob"));
    manager->PlayOffline();
    Frame();
    EXPECT_FALSE(manager->ForceAutoconnect);
    EXPECT_EQ(server->leaves, 1);
    EXPECT_TRUE(Remotes().empty());
    EXPECT_FALSE(manager->IsOnline());
    EXPECT_FALSE(overlay->activeSelf());
    EXPECT_EQ(Online(), "...");
    EXPECT_FALSE(Green());
    EXPECT_EQ(log->Count("PlayOnline"), 1);
    EXPECT_EQ(log->Count("PlayOffline"), 1);
}

TEST_F(OnlinePlay, AJoinAnswerRestartsTheOneReportingLoop) {
    manager->JoinRoomResult();
    // A copy of the old handle, since the second answer replaces reportingC.
    const engine::RoutineHandle first = manager->reportingC;
    manager->JoinRoomResult();
    EXPECT_FALSE(manager->IsRunning(first));
    EXPECT_TRUE(manager->IsRunning(manager->reportingC));
    const int counter = manager->selfTickCounter;
    // 1.5 s holds 12 intervals of 1/8 s. A second loop left running would bring the count to about
    // 24, well outside the tolerance of one tick that allows for where the run starts within an
    // interval.
    world.RunFor(1.5, kFrame);
    EXPECT_NEAR(manager->selfTickCounter - counter, 12, 1);  // one loop, not two
}

// One setting of the two conditions for a respawn, and whether it should get through.
struct RespawnCase {
    const char* name;
    bool connected;
    bool autoconnect;
    bool reported;
};

TEST_F(OnlinePlay, ARespawnIsReportedOnlyWhileConnectedAndAutoconnecting) {
    const RespawnCase cases[] = {
        {"offline server", false, true, false},
        {"no autoconnect", true, false, false},
        {"online", true, true, true},
    };
    for (const RespawnCase& c : cases) {
        // The rows share one fixture, so everything a respawn writes is put back first. lastScene
        // becomes 0, which differs from the open scene 2, so the online row has a reason to join.
        server->connected = c.connected;
        manager->ForceAutoconnect = c.autoconnect;
        server->joins.clear();
        engine::Settings::SetInt("PlayerSkin", 0);
        car->teleported = car->porfileChanged = false;
        manager->lastScene = 0;
        manager->PlayerRespawned(4);
        EXPECT_EQ(engine::Settings::GetInt("PlayerSkin"), c.reported ? 4 : 0) << c.name;
        EXPECT_EQ(car->teleported, c.reported) << c.name;
        EXPECT_EQ(car->porfileChanged, c.reported) << c.name;
        EXPECT_EQ(server->joins.size(), c.reported ? 1u : 0u) << c.name;
        EXPECT_EQ(manager->lastScene, c.reported ? kScene : 0) << c.name;
    }
}

TEST_F(OnlinePlay, ARespawnInTheSameSceneDoesNotRejoin) {
    manager->PlayerRespawned(4);
    // The first respawn stored the current scene in lastScene; the second finds it unchanged and
    // sends no join.
    manager->PlayerRespawned(5);
    EXPECT_EQ(server->joins.size(), 1u);
    // the new profile takes its skin from the stored car choice
    EXPECT_EQ(manager->userProfile->skinID, 3);
}

TEST_F(OnlinePlay, TheSyncQueriesAnswerForTheSharedManager) {
    manager->FullRotationSync = false;
    manager->RigidBodyVelocitySync = true;
    manager->UseRigidbodySync = true;
    EXPECT_FALSE(CoolMultiplayerManager::GetFullRotationSync());
    EXPECT_TRUE(CoolMultiplayerManager::GetRigidBodyVelocitySync());
    EXPECT_TRUE(CoolMultiplayerManager::UseRigidBodySync());

    CoolMultiplayerManager* second = nullptr;
    world.Build([&] { second = world.CreateObject("Second")->AddComponent<CoolMultiplayerManager>(); });
    // Set opposite to the first manager, so a query answered by the second one would show up as
    // true.
    second->FullRotationSync = true;
    EXPECT_EQ(CoolMultiplayerManager::Instance.get().get(), manager);
    EXPECT_FALSE(CoolMultiplayerManager::GetFullRotationSync());

    // Both flags were true on this manager, so the false answers show that the queries no longer
    // draw on it.
    engine::DestroyImmediate(&manager->gameObject());
    EXPECT_FALSE(CoolMultiplayerManager::GetRigidBodyVelocitySync());
    EXPECT_FALSE(CoolMultiplayerManager::UseRigidBodySync());
}

TEST(RoomID, EveryPlayableSceneIsItsOwnRoom) {
    TestWorld w;
    // The room number is the build index plus one, so scene 0 gets room 1 and not 0.
    for (int scene : {0, 2, 5}) {
        w.world.RegisterScene(scene, "Level", [] {});
        w.world.OpenScene(scene);
        EXPECT_EQ(WorldManager::GetMPRoomID(), scene + 1);
    }
}

// ---- with the real server client ----

// The manager beside the game server client, answered by a scripted server that lists one
// other player in every room-data answer.
struct ServerDriven : ::testing::Test, TestWorld {
    ServerManager* client = nullptr;
    CoolMultiplayerManager* manager = nullptr;

    ServerDriven() {
        world.RegisterScene(2, "City", [this] {
            engine::GameObject* object = world.CreateObject("Server");
            client = object->AddComponent<ServerManager>();
            client->ServerURL = "https://game.test/";
            client->GameFolder = "drive";
            manager = object->AddComponent<CoolMultiplayerManager>();
            manager->_playerTemplate = RemotePlayerTemplate();
            world.CreateObject("Car")->AddComponent<PlayerGameObject>();
            world.CreateObject("Room State")->AddComponent<RoomStateManager>();
        });
        http->SetResponder([](const engine::CapturedRequest& r) -> std::optional<engine::ScriptedHttp::Reply> {
            const std::string request = r.Field("Request");
            if (request == "Config") return engine::ScriptedHttp::Reply::Answer("Config?500%10%3");
            if (request == "Auth") return engine::ScriptedHttp::Reply::Answer("Auth?42|0|racer|3|-1");
            if (request == "JoinRoom") return engine::ScriptedHttp::Reply::Answer("JoinRoom?" + r.Field("RoomID") + "@x");
            if (request == "UpdateUserONLINE") {
                // The answer lists the player's own entry under ID 42, holding the data just sent,
                // and then bob under ID 7. The manager has to leave its own entry out, which is
                // why the test expects one remote player and not two.
                return engine::ScriptedHttp::Reply::Answer("GetRoomDataONLINE?42%" + r.Field("ONLINEDATA") +
                                                           "#7%bob|1|-1|2%1|0|0|0|0|0|0_&");
            }
            return std::nullopt;
        });
        // Opened after the responder is in place, so the first requests already find an answer.
        world.OpenScene(2);
    }
};

TEST_F(ServerDriven, SignInJoinsReportsAndShowsTheOtherPlayer) {
    // One second has to cover configuration, sign-in, the join and the first report, which is due
    // 0.5 s after the loop starts under the configured delay.
    world.RunFor(1.0, 1.0 / 64);
    EXPECT_FLOAT_EQ(NetworkSettings::ReportingDelay, 0.5f);
    EXPECT_EQ(manager->userID, "42");
    const std::vector<engine::CapturedRequest> joins = http->RequestsNamed("JoinRoom");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].Field("RoomID"), "3");
    EXPECT_EQ(client->CurrentRoom(), "3");
    EXPECT_TRUE(manager->IsOnline());

    const std::vector<engine::CapturedRequest> reports = http->RequestsNamed("UpdateUserONLINE");
    ASSERT_FALSE(reports.empty());
    const std::vector<std::string> parts = text::Split(reports[0].Field("ONLINEDATA"), '%');
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "racer|0|-1|1");  // the skin comes from the stored car choice
    // The ten ticks come from the "500%10%3" configuration, not from the default of 12.
    EXPECT_EQ(text::Split(parts[1], '/').size(), 10u);

    ASSERT_EQ(manager->roomPlayers.size(), 1u);
    EXPECT_EQ(manager->roomPlayers[0]->Nickname, "bob");
    EXPECT_EQ(manager->roomPlayers[0]->ID, 7);
}

}  // namespace
