/*
 * Checks what a player passes on to the multiplayer side: the car index and room at start, the
 * profile after a skin or pet change, and the texts that go into a tick. The scene puts a
 * multiplayer manager on a server stub that records joins, next to a list of cars whose positions
 * serve as skin numbers. Results are read from the settings, the manager's profile, the log and
 * the generated texts. Start takes two frames: the instance is claimed in the first, and the
 * report, name tag and health bar follow in the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multiplayer/cool_multiplayer_manager.h"
#include "net/i_server.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/vehicle.h"
#include "player/custom_billbord.h"
#include "player/emote_manager.h"
#include "player/health_bar.h"
#include "player/player_game_object.h"
#include "player_scene.h"
#include "vehicle/stock_car.h"

namespace {

// A signed-in server that writes down the rooms it is asked to join.
struct ConnectedServer : engine::Component, IServer {
    std::vector<std::string> joined;
    bool IsConnected() const override { return true; }
    void JoinRoom(const std::string&, const std::string& roomName) override { joined.push_back(roomName); }
    void LeaveRoom() override {}
    void SetUserData(const std::string&) override {}
};

// The player scene with a multiplayer manager on a connected server and the scene's list of
// cars, which holds a parked car first.
struct OnlineScene : PlayerScene {
    ConnectedServer* server = nullptr;
    CoolMultiplayerManager* manager = nullptr;
    GameController* cars = nullptr;

    OnlineScene() {
        // The parked car takes index 0, so the first car added later has index 1. A reported index
        // is then distinguishable from a zero that was never set.
        world.Build([&] {
            engine::GameObject* online = world.CreateObject("Online");
            server = online->AddComponent<ConnectedServer>();
            manager = online->AddComponent<CoolMultiplayerManager>();
            cars = world.CreateObject("Game")->AddComponent<GameController>();
            engine::GameObject* parked = world.CreateObject("Parked");
            parked->transform().SetPosition({10, 0, 0});
            cars->cars.emplace_back(BuildStockCar(*parked).controller);
        });
    }

    // A car of the list with a player object on it.
    PlayerGameObject* AddCarPlayer(std::string name, bool self = true) {
        PlayerGameObject* player = nullptr;
        world.Build([&] {
            engine::GameObject* root = world.CreateObject(std::move(name));
            // The car enters the list before its player component exists, because the player looks
            // up its own index there when it reports.
            cars->cars.emplace_back(BuildStockCar(*root).controller);
            player = root->AddComponent<PlayerGameObject>();
            // Set inside the build, before any frame runs, because the player's start already
            // treats local and remote players differently.
            player->IsPlayerSelf = self;
        });
        return player;
    }
};

TEST(PlayerStart, ALocalCarReportsItsIndexInTheListOfCarsOneFrameAfterItsStart) {
    OnlineScene scene;
    PlayerGameObject* player = scene.AddCarPlayer("Car");
    scene.Frames(1);
    EXPECT_EQ(PlayerGameObject::Instance.get().get(), player) << "the first frame takes the instance";
    EXPECT_FALSE(engine::Settings::HasKey("PlayerSkin")) << "the report waits a frame";
    EXPECT_FALSE(player->billboard);
    scene.Frames(1);
    // The fallback of -1 is returned for a missing key, so it cannot be mistaken for a real index.
    EXPECT_EQ(engine::Settings::GetInt("PlayerSkin", -1), 1);
    EXPECT_TRUE(player->ProfileChanged()) << "the respawn raises the profile change";
    EXPECT_TRUE(player->Teleported());
    EXPECT_EQ(scene.server->joined.size(), 1u) << "a respawn in a new scene joins its room";
    EXPECT_TRUE(player->billboard);
    EXPECT_TRUE(player->healthBar);
    EXPECT_EQ(scene.log->CountLevel(engine::LogLevel::Error), 0) << text::Join(scene.log->Texts(), "\n");
}

TEST(PlayerStart, ALocalCarWithoutACarControllerLogsAndStillGetsItsTagAndBar) {
    OnlineScene scene;
    PlayerGameObject* player = scene.AddPlayer("Bare Car");
    scene.Frames(2);
    const std::string line = "Player Game Object does not have CarController name:Bare Car";
    ASSERT_TRUE(scene.log->Contains(engine::LogLevel::Error, line)) << text::Join(scene.log->Texts(), "\n");
    // Looks for the same line again to check its context, which names the object the message
    // belongs to.
    for (const engine::LogLine& l : scene.log->lines()) {
        if (l.text == line) {
            EXPECT_EQ(l.context, "Bare Car");
        }
    }
    EXPECT_FALSE(engine::Settings::HasKey("PlayerSkin")) << "nothing is reported";
    EXPECT_TRUE(scene.server->joined.empty());
    EXPECT_FALSE(player->Teleported());
    ASSERT_TRUE(player->billboard);
    EXPECT_NE(player->billboard->GetComponent<CustomBillbord>(), nullptr);
    ASSERT_TRUE(player->healthBar);
    EXPECT_EQ(player->healthBar->transform().parent(), player->billboard.get());
    // The template's delay is 2 s; a local player's bar is given 4 s during start.
    EXPECT_FLOAT_EQ(player->healthBar->hideDelaySec, 4);
}

TEST(PlayerStart, RemotePlayersNeitherTakeTheInstanceNorReport) {
    OnlineScene scene;
    PlayerGameObject* local = scene.AddCarPlayer("Car");
    scene.Frames(1);
    // The list now reads parked 0, local 1, remote 2. If the remote car reported too, the stored
    // skin would become 2.
    PlayerGameObject* remote = scene.AddCarPlayer("Remote", /*self=*/false);
    scene.Frames(3);
    EXPECT_EQ(PlayerGameObject::Instance.get().get(), local);
    EXPECT_EQ(engine::Settings::GetInt("PlayerSkin", -1), 1) << "the remote car (index 2) reported nothing";
    EXPECT_TRUE(remote->billboard) << "every player gets a tag";
    EXPECT_TRUE(remote->healthBar);
    EXPECT_EQ(scene.log->CountLevel(engine::LogLevel::Error), 0) << text::Join(scene.log->Texts(), "\n");

    // Takes index 3 and claims the instance from a local car that is still alive.
    PlayerGameObject* later = scene.AddCarPlayer("Second Car");
    scene.Frames(2);
    EXPECT_EQ(PlayerGameObject::Instance.get().get(), later) << "the newest local car wins";
    EXPECT_EQ(engine::Settings::GetInt("PlayerSkin", -1), 3);
    // The older local car still exists after this, yet the instance stays empty, so callers must
    // cope with having none.
    engine::Destroy(&later->gameObject());
    scene.Frames(1);
    EXPECT_FALSE(PlayerGameObject::Instance.get()) << "not handed back to the older car";
}

TEST(PlayerStart, ACarOutsideTheListOfCarsIsNotReportedAsSkinMinusOne) {
    OnlineScene scene;
    PlayerGameObject* player = nullptr;
    // Builds a complete car with a controller but does not add it to the list, so the index lookup
    // finds nothing. That must end in a log line instead of a stored -1.
    scene.world.Build([&] {
        engine::GameObject* root = scene.world.CreateObject("Loose Car");
        BuildStockCar(*root);
        player = root->AddComponent<PlayerGameObject>();
    });
    scene.Frames(2);
    EXPECT_FALSE(engine::Settings::HasKey("PlayerSkin"));
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Error, "Player car is not in the list of cars name:Loose Car"));
    EXPECT_TRUE(player->healthBar);
}

TEST(PlayerProfile, SkinAndPetChangesGoIntoTheManagersProfile) {
    OnlineScene scene;
    // Players without a car report nothing at start, so the profile is still untouched and the
    // teleport and profile flags are still down when the changes below are made.
    PlayerGameObject* local = scene.AddPlayer("Car");
    PlayerGameObject* remote = scene.AddPlayer("Remote", false);
    scene.Frames(2);
    engine::Settings::SetInt("PlayerSkin", 4);
    engine::Settings::SetInt("PlayerPet", 7);
    remote->SetSkin();
    // The settings already hold 4, so a profile still at 0 shows that the remote player's call was
    // ignored.
    EXPECT_EQ(scene.manager->userProfile->skinID, 0) << "only the local player reports";
    local->SetSkin();
    EXPECT_EQ(scene.manager->userProfile->skinID, 4);
    // SetSkin copies the pet from the settings together with the skin.
    EXPECT_EQ(scene.manager->userProfile->petID, 7);
    // RemovePet reads the settings as well: with the key gone, the pet becomes -1, which stands
    // for none.
    engine::Settings::DeleteKey("PlayerPet");
    local->RemovePet();
    EXPECT_EQ(scene.manager->userProfile->petID, -1);
    engine::Settings::SetInt("PlayerPet", 2);
    local->SetNewPet();
    EXPECT_EQ(scene.manager->userProfile->petID, 2);
    EXPECT_FALSE(local->Teleported()) << "the flags are not touched";
    EXPECT_FALSE(local->ProfileChanged());
}

// The numbers of a transform text, read back independently of the codec.
struct TransformNumbers {
    std::vector<int> main;
    std::vector<int> velocity;
    bool hasVelocityPart = false;
};
// Splits at "_" into pose and velocity, and each half at "|". For "123|-123|50|25050_" it gives
// four main numbers, no velocity numbers and hasVelocityPart true. A piece that is not a number
// becomes -999999, which none of the expected values match.
TransformNumbers Read(const std::string& transformText) {
    TransformNumbers n;
    std::vector<std::string> halves = text::Split(transformText, '_');
    for (const std::string& piece : text::Split(halves[0], '|')) n.main.push_back(text::ParseInt(piece).value_or(-999999));
    n.hasVelocityPart = halves.size() == 2;
    // An empty second half is skipped, as splitting it could yield one empty piece and so a false
    // number.
    if (halves.size() == 2 && !halves[1].empty()) {
        for (const std::string& piece : text::Split(halves[1], '|')) n.velocity.push_back(text::ParseInt(piece).value_or(-999999));
    }
    return n;
}

TEST(PlayerTickValues, PositionRotationAndVelocityInHundredthsCutTowardZero) {
    struct Case {
        bool withManager;
        bool fullRotation;
        bool velocitySync;
        bool withBody;
        // Three numbers for the position plus three angles, or plus the yaw alone.
        std::size_t mainNumbers;
        bool velocity;
    };
    const Case cases[] = {
        {true, true, true, true, 6, true},   {true, false, true, true, 4, true},
        {true, true, false, true, 6, false}, {true, true, true, false, 6, false},
        {false, true, true, true, 4, false},  // no manager: yaw only, no velocity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.withManager ? "" : "no manager, ") + (c.fullRotation ? "full" : "yaw") +
                     (c.velocitySync ? ", velocity" : "") + (c.withBody ? ", body" : ", no body"));
        PlayerScene scene;
        CoolMultiplayerManager* manager = nullptr;
        PlayerGameObject* player = nullptr;
        scene.world.Build([&] {
            if (c.withManager) {
                manager = scene.world.CreateObject("Online")->AddComponent<CoolMultiplayerManager>();
                manager->FullRotationSync = c.fullRotation;
                manager->RigidBodyVelocitySync = c.velocitySync;
            }
            engine::GameObject* car = scene.world.CreateObject("Car");
            if (c.withBody) car->AddComponent<engine::Rigidbody>()->SetUseGravity(false);
            player = car->AddComponent<PlayerGameObject>();
        });
        scene.Frames(2);
        // Set after the frames have run, so that no physics step changes the values before they
        // are read. Cutting toward zero turns 1.239 into 123 and -1.239 into -123; rounding down
        // would give -124.
        player->transform().SetPosition({1.239f, -1.239f, 0.505f});
        player->transform().SetEulerAngles({10, 250.5f, 30});
        // Stays null in the case without a rigidbody, which is also why that case has no velocity
        // to send.
        if (player->RB) {
            player->RB->SetVelocity({1.5f, -2.255f, 0});
            player->RB->SetAngularVelocity({0.5f, 0, -0.25f});
        }
        std::string text = player->GetTransformData();
        TransformNumbers n = Read(text);
        ASSERT_EQ(n.main.size(), c.mainNumbers) << text;
        EXPECT_EQ(n.main[0], 123) << text;
        EXPECT_EQ(n.main[1], -123) << text;
        EXPECT_EQ(n.main[2], 50) << text;
        // With yaw only, the single angle is the middle one, the turn about the vertical axis.
        std::vector<float> angles = c.mainNumbers == 6 ? std::vector<float>{10, 250.5f, 30} : std::vector<float>{250.5f};
        for (std::size_t i = 0; i < angles.size(); ++i) {
            // Angles pass through a rotation and back, so 250.5 may return a hair lower and be cut
            // to 25049. The tolerance allows for that one hundredth.
            EXPECT_NEAR(n.main[3 + i] / 100.0, angles[i], 0.011) << text;
        }
        EXPECT_TRUE(n.hasVelocityPart) << "\"_\" is always there: " << text;
        if (c.velocity) {
            // Linear velocity comes first, then angular: -2.255 is cut to -225 and -0.25 becomes
            // -25.
            EXPECT_EQ(n.velocity, (std::vector<int>{150, -225, 0, 50, 0, -25})) << text;
            // The part after "_" must be exactly what GetAdditionalData returns by itself.
            EXPECT_EQ(text.substr(text.find('_') + 1), player->GetAdditionalData());
        } else {
            EXPECT_TRUE(n.velocity.empty()) << text;
            EXPECT_EQ(player->GetAdditionalData(), "");
        }
    }
}

TEST(PlayerTickValues, TheHealthTextIsHealthBlankStartHealth) {
    OnlineScene scene;
    PlayerGameObject* player = scene.AddPlayer("Car");
    scene.Frames(2);
    EXPECT_EQ(player->GetHealthString(), "100 100");
    scene.AdvanceTo(1);
    player->TakeDamage(120);
    // Health is not limited at 0, so the text carries the minus sign.
    EXPECT_EQ(player->GetHealthString(), "-20 100");
}

// The tick writer takes the pending emote and the health change from this component once.
TEST(PlayerTickValues, APickedEmoteAndAHitTravelInTheNextTickOnly) {
    OnlineScene scene;
    EmoteManager* emotes = nullptr;
    scene.world.Build([&] {
        emotes = scene.world.CreateObject("Emotes")->AddComponent<EmoteManager>();
        // Six presets make the ids 0 to 5 available to pick.
        emotes->_emotePresets.resize(6);
    });
    PlayerGameObject* player = scene.AddPlayer("Car");
    scene.Frames(2);
    // Generates a whole tick, which uses up whatever is pending, and returns the part after "&".
    // Without an "&" the find result wraps round to 0 and the whole tick is returned, so a lost
    // separator shows up in the comparison.
    auto actions = [&] {
        std::string tick = scene.manager->GenerateSingleTickData();
        return tick.substr(tick.find('&') + 1);
    };
    EXPECT_EQ(actions(), "");
    emotes->PickEmoteWithID(3);
    // The action number and its value are joined by "|": 2 is the emote action, 3 the picked
    // emote.
    EXPECT_EQ(actions(), "2|3");
    EXPECT_EQ(actions(), "") << "one send";

    // The player takes no damage in the first 0.1 s, so the clock has to move on before the hit
    // below.
    scene.AdvanceTo(1);
    emotes->PickEmoteWithID(2);
    emotes->PickEmoteWithID(5);
    player->TakeDamage(20);
    // The second pick replaced the first, so 5 is sent and 2 is lost. Actions are joined by "*",
    // and action 4 carries the health text.
    EXPECT_EQ(actions(), "2|5*4|80 100");
    EXPECT_EQ(actions(), "");
    emotes->PickEmoteWithID(0);
    EXPECT_EQ(actions(), "") << "emote 0 is never sent";
}

}  // namespace
