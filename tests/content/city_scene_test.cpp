/*
 * Builds the whole city scene on a virtual clock and checks it from its wiring to a minute of
 * autopilot driving. Most tests open a city world, step frames and then inspect the live
 * components or the requests caught by the scripted server. Online tests steer the room by
 * changing the text that the server puts in its next answers. Car tests build probe objects from
 * the car list and compare them with each other or with the car in the scene. The autopilot tests
 * fix the random seed, so that a route can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/autopilot.h"
#include "content/city_world.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/room_state_manager.h"
#include "multiplayer/tick_codec.h"
#include "net/server_manager.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "player/custom_billbord.h"
#include "player/emote_manager.h"
#include "player/health_bar.h"
#include "player/health_manager.h"
#include "player/player_game_object.h"
#include "remote/mp_player.h"
#include "support/test_world.h"

namespace {

using content::CityGrid;

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. With none found
// it returns null, so callers assert the pointer; with several it records the failure and returns
// the first.
template <typename T>
T* Only() {
    const std::vector<T*> found = engine::FindObjectsOfType<T>(true);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? nullptr : found[0];
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// ---- the scene and its wiring ----

TEST(CityScene, BuildsTheOnlineComponentsOnOneObjectWithTheOptionsAndClaimsEveryInstance) {
    CityWorld w;
    w.Frame();
    w.Frame();

    ServerManager* server = Only<ServerManager>();
    auto* manager = Only<CoolMultiplayerManager>();
    auto* roomState = Only<RoomStateManager>();
    ASSERT_TRUE(server && manager && roomState);
    EXPECT_EQ(server->ServerURL, "https://game.test/");
    EXPECT_EQ(server->GameFolder, "drive");
    EXPECT_EQ(&manager->gameObject(), &server->gameObject());
    EXPECT_EQ(&roomState->gameObject(), &server->gameObject());
    EXPECT_EQ(manager->_playerTemplate.name(), "Remote Player");
    EXPECT_TRUE(manager->_inGameContainer && manager->_nickT && manager->_onlineT);
    ASSERT_EQ(roomState->roomParams.size(), 2u);
    EXPECT_EQ(roomState->roomParams[0].Name, "Lights");
    EXPECT_EQ(roomState->roomParams[1].Name, "Weather");

    // Identity is compared, not just presence: each static instance must be the very component
    // found in the scene, not a second copy.
    EXPECT_EQ(ServerManager::Instance.get().get(), server);
    EXPECT_EQ(CoolMultiplayerManager::Instance.get().get(), manager);
    EXPECT_EQ(RoomStateManager::Instance.get().get(), roomState);
    EXPECT_EQ(HealthManager::Instance.get().get(), Only<HealthManager>());
    EXPECT_EQ(EmoteManager::Instance.get().get(), Only<EmoteManager>());
    GameController* game = Only<GameController>();
    EXPECT_EQ(GameController::Instance.get().get(), game);
    PlayerGameObject* player = PlayerGameObject::Instance.get().get();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(game->playerCar);
    // The driven car and the player component must share one object.
    EXPECT_EQ(&game->playerCar->gameObject(), &player->gameObject());
    ASSERT_NE(engine::Camera::main(), nullptr);

    EXPECT_TRUE(HealthManager::Instance.get()->HealthBarTemplate);
    EXPECT_GE(EmoteManager::Instance.get()->_emotePresets.size(), 3u);
}

TEST(CityScene, ItsTemplatesBuildTheBillboardTheHealthBarAndOneRemoteModelPerCar) {
    CityWorld w;
    w.Frame();
    // The pointers are filled inside the build step and inspected after it, so they are declared
    // outside the lambda.
    engine::GameObject* tag = nullptr;
    engine::GameObject* bar = nullptr;
    engine::GameObject* remote = nullptr;
    w.world.Build([&] {
        tag = engine::Instantiate(engine::Resources::Load("Canvas - Billboard"));
        bar = engine::Instantiate(HealthManager::Instance.get()->HealthBarTemplate);
        remote = engine::Instantiate(engine::Resources::Load("Remote Player"));
    });
    EXPECT_NE(tag->GetComponent<CustomBillbord>(), nullptr);
    EXPECT_NE(tag->GetComponentInChildren<engine::RichTextLabel>(true), nullptr);
    auto* healthBar = bar->GetComponent<HealthBar>();
    ASSERT_NE(healthBar, nullptr);
    EXPECT_TRUE(healthBar->container && healthBar->_heatlhBar && healthBar->_healthT);
    EXPECT_NE(remote->GetComponent<MPPlayer>(), nullptr);
    // The remote model carries one car controller for each entry of the car list, so a new car in
    // the list must reach this template too.
    EXPECT_EQ(remote->GetComponentsInChildren<CarController>(true).size(), content::CityCars().size());
}

// Players tell the models apart by their paint: each tuned model paints its whole shell in a
// colour of its own; the stock hatchback stays unpainted.
TEST(CityScene, EveryTunedCarPaintsItsShellInAColourOfItsOwn) {
    // A bare world is enough, since the car builders work on plain probe objects and need no city.
    TestWorld w;
    std::vector<engine::Color> paints;
    w.world.Build([&] {
        const std::vector<content::CarModel> cars = content::CityCars();
        for (std::size_t i = 0; i < cars.size(); ++i) {
            engine::GameObject* probe = engine::CreateObject("Probe " + std::to_string(i));
            cars[i].build(*probe);
            std::vector<engine::Color> shell;
            for (const char* part : {"Body", "Cabin", "Front bumper"}) {
                engine::Transform* found = probe->transform().Find(part);
                // An ASSERT inside the lambda leaves only the lambda, so the count at the end of
                // the test still runs.
                ASSERT_NE(found, nullptr) << part;
                auto* renderer = found->gameObject().GetComponent<engine::MeshRenderer>();
                const auto material = renderer ? renderer->sharedMaterial() : nullptr;
                // Index 0 is the stock car, whose parts must have no material at all.
                if (i == 0) {
                    EXPECT_EQ(material, nullptr) << part;
                } else {
                    ASSERT_NE(material, nullptr) << cars[i].name << " " << part;
                    shell.push_back(material->color);
                }
            }
            if (i == 0) continue;
            // Entries 0, 1 and 2 are body, cabin and front bumper, in the order of the part list
            // above.
            EXPECT_EQ(shell[0], shell[1]) << cars[i].name;
            EXPECT_EQ(shell[0], shell[2]) << cars[i].name;
            // Counted before this paint is added, so a car is compared only with the cars before
            // it.
            EXPECT_EQ(std::count(paints.begin(), paints.end(), shell[0]), 0) << cars[i].name << " shares a paint";
            paints.push_back(shell[0]);
        }
    });
    // One less than the list, because the stock car adds no paint. A loop that stopped early would
    // also show up here.
    EXPECT_EQ(paints.size(), content::CityCars().size() - 1);
}

TEST(CityScene, BuildingsAreSolidPaintedBoxesInsideTheBlocksAndTheStreetsAreClear) {
    CityWorld w;
    w.Frame();
    int buildings = 0;
    for (engine::BoxCollider* box : engine::FindObjectsOfType<engine::BoxCollider>()) {
        const std::string& name = box->gameObject().name;
        if (!StartsWith(name, "Building ")) continue;
        ++buildings;
        auto* renderer = box->GetComponent<engine::MeshRenderer>();
        ASSERT_NE(renderer, nullptr) << name;
        ASSERT_TRUE(renderer->sharedMaterial()) << name;
        EXPECT_NE(box->GetComponent<engine::MeshFilter>(), nullptr) << name;
        // No corner of a building's footprint reaches a street.
        const engine::Vector3 c = box->transform().position();
        // The four sign pairs give the corners: a centre at x = 10 with size 8 yields x = 6 and x
        // = 14. Only position and size enter, so a rotated or scaled building would need more than
        // this.
        for (float dx : {-0.5f, 0.5f}) {
            for (float dz : {-0.5f, 0.5f}) {
                EXPECT_FALSE(CityGrid::OnStreet({c.x + dx * box->size.x, 0, c.z + dz * box->size.z})) << name;
            }
        }
    }
    // With n streets in each direction there are n - 1 blocks between them each way, and each
    // block holds four buildings. Three streets would give 4 * 2 * 2 = 16.
    EXPECT_EQ(buildings, 4 * (CityGrid::kStreets - 1) * (CityGrid::kStreets - 1));
}

// ---- the local car ----

struct CarCase {
    const char* name;
    // Without a value the setting is not written at all, which is a different case from a stored
    // 0.
    std::optional<int> selected;
    // Index of the car expected on the road, after an out-of-range choice has been pulled to the
    // nearest end of the list.
    std::size_t driven;
    const char* error;  // empty for none
};

TEST(CityScene, TheLocalCarIsTheSelectedOneOfTheCarList) {
    const CarCase cases[] = {
        {"unset", std::nullopt, 0, ""},
        {"first", 0, 0, ""},
        {"second", 1, 1, ""},
        {"last", 6, 6, ""},
        {"past the end", 7, 6, "SelectedCar 7 is not in the car list, driving car 6"},
        {"negative", -1, 0, "SelectedCar -1 is not in the car list, driving car 0"},
    };
    const std::vector<content::CarModel> cars = content::CityCars();
    for (const CarCase& c : cases) {
        // Each case needs its own world, because the constructor stores the choice before it opens
        // the scene.
        CityWorld w(c.selected);
        w.Frame();
        // The masses of the list tell its cars apart.
        std::vector<float> masses;
        for (const content::CarModel& model : cars) {
            engine::GameObject* probe = nullptr;
            w.world.Build([&] {
                probe = engine::CreateObject("Probe");
                model.build(*probe);
            });
            masses.push_back(probe->GetComponent<engine::Rigidbody>()->mass());
            // The mass is read first, then the probe goes at once, so the probes do not pile up in
            // the scene under test.
            engine::DestroyImmediate(probe);
        }
        // The mass can identify a car only if no two are equal; a new car with a mass already in
        // use fails here instead of passing a wrong match below.
        ASSERT_EQ(std::set<float>(masses.begin(), masses.end()).size(), cars.size());

        GameController* game = GameController::Find();
        ASSERT_TRUE(game && game->playerCar) << c.name;
        EXPECT_FLOAT_EQ(game->playerCar->GetComponent<engine::Rigidbody>()->mass(), masses[c.driven]) << c.name;
        EXPECT_NE(game->playerCar->GetComponent<PlayerGameObject>(), nullptr) << c.name;
        EXPECT_EQ(game->IndexOf(*game->playerCar), 0) << c.name;
        // The first character of an empty text is the terminating zero, so a case without an error
        // expects a count of 0 and the others exactly 1.
        EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), *c.error ? 1 : 0) << c.name;
        // The profile reports the stored choice as the skin, so it names the car driven.
        if (c.selected) {
            // The store is corrected as well: 7 becomes 6 and -1 becomes 0, while a valid choice
            // stays as it was.
            EXPECT_EQ(engine::Settings::GetInt("SelectedCar"), static_cast<int>(c.driven)) << c.name;
        }
        if (*c.error) {
            EXPECT_TRUE(w.log->Contains(engine::LogLevel::Error, c.error)) << c.name;
        }
    }
}

// ---- online ----

TEST(CityScene, SignsInJoinsTheScenesRoomAndReportsThroughThePipeline) {
    CityWorld w;
    // Three seconds cover the configuration, the sign-in and the join, and leave time for several
    // reports.
    w.RunFor(3);
    auto* manager = CoolMultiplayerManager::Instance.get().get();
    ASSERT_NE(manager, nullptr);
    // The id comes from the scripted sign-in answer, so it shows that the answer was parsed.
    EXPECT_EQ(manager->userID, "42");
    const std::vector<engine::CapturedRequest> joins = w.http->RequestsNamed("JoinRoom");
    // Exactly one join: once in the room, the client must not ask again.
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].Field("RoomID"), "3");
    EXPECT_TRUE(manager->IsOnline());
    const std::vector<engine::CapturedRequest> reports = w.http->RequestsNamed("UpdateUserONLINE");
    ASSERT_GE(reports.size(), 3u);  // a report every half second once joined
    EXPECT_TRUE(StartsWith(reports.back().Field("ONLINEDATA"), "racer|0|")) << reports.back().Field("ONLINEDATA");
    // The scripted room data lists the local user 42 as well as player 7, so a size of one shows
    // that the own entry is left out.
    ASSERT_EQ(manager->roomPlayers.size(), 1u);
    EXPECT_EQ(manager->roomPlayers[0]->Nickname, "bob");
}

TEST(CityScene, TheRoomsLightsAndWeatherChangeTheLampsAndTheFog) {
    CityWorld w;
    w.RunFor(2);
    auto* atmosphere = Only<content::CityAtmosphere>();
    ASSERT_NE(atmosphere, nullptr);
    ASSERT_FALSE(atmosphere->lamps.empty());
    // True for an empty list too, which is why the lamps are asserted to be present first. It
    // compares the shared material itself, not its colour.
    auto lampsAre = [&](const std::shared_ptr<engine::Material>& material) {
        return std::all_of(atmosphere->lamps.begin(), atmosphere->lamps.end(),
                           [&](const engine::Ref<engine::MeshRenderer>& lamp) { return lamp->sharedMaterial() == material; });
    };
    EXPECT_TRUE(lampsAre(atmosphere->lampOff));
    EXPECT_FALSE(engine::RenderSettings::fog());

    // The responder reads this member at each request, so the new text arrives with the next
    // report's answer; no reconnect is needed.
    w.roomState = "Lights|on&Weather|fog";
    w.RunFor(1.5);
    EXPECT_TRUE(lampsAre(atmosphere->lampOn));
    EXPECT_TRUE(engine::RenderSettings::fog());
    EXPECT_FLOAT_EQ(engine::RenderSettings::state().fogDensity, content::CityAtmosphere::kFogDensity);
    // Values from the room are not reported back.
    EXPECT_FALSE(RoomStateManager::Instance.get()->rsChanged);

    // Switching back proves that both values are applied in each direction, not just turned on
    // once.
    w.roomState = "Lights|off&Weather|clear";
    w.RunFor(1.5);
    EXPECT_TRUE(lampsAre(atmosphere->lampOff));
    EXPECT_FALSE(engine::RenderSettings::fog());
}

// ---- the autopilot ----

TEST(Autopilot, DrivesTheStreetsForAMinuteWithoutLeavingThemOrStickingAndPicksEmotes) {
    // Two seeds give two different random sequences, so a pass does not rest on one lucky route.
    for (std::uint32_t seed : {7u, 2024u}) {
        CityWorld w(std::nullopt, true, seed);
        // The other player's car would stand on the middle street, in the way of the drive. The
        // flag is cleared before the first frame, so no answer has carried that player yet.
        w.otherPlayer = false;
        w.Frame();
        auto* pilot = Only<content::Autopilot>();
        ASSERT_NE(pilot, nullptr);
        engine::Transform& car = pilot->transform();
        std::set<std::pair<int, int>> crossings;
        float travelled = 0;
        // Starts far above any real distance, so the first full window replaces it.
        float worstWindow = 1e9f;  // least distance covered over any 10 s
        std::vector<engine::Vector3> samples;  // once a second
        engine::Vector3 last = car.position();
        int offStreet = 0;
        // 60 s at 64 frames a second is 3840 frames.
        const int frames = static_cast<int>(60 / CityWorld::kFrame);
        for (int frame = 1; frame <= frames; ++frame) {
            w.Frame();
            const engine::Vector3 p = car.position();
            // Sums the small steps between frames, so bends and circles count in full, unlike the
            // window distance below.
            travelled += glm::length(p - last);
            last = p;
            if (!CityGrid::OnStreet(p)) ++offStreet;
            // Collects the crossings the pilot heads for; a set ignores the repeats from frame to
            // frame.
            crossings.insert({pilot->to[0], pilot->to[1]});
            if (frame % 64 == 0) {
                samples.push_back(p);
                // With 11 samples, index size - 11 is 0: at second 11 the car is compared with its
                // place at second 1. The distance is a straight line between the two, so a car
                // that circles on the spot scores low although it keeps moving.
                if (samples.size() > 10) worstWindow = std::min(worstWindow, glm::length(p - samples[samples.size() - 11]));
            }
        }
        EXPECT_EQ(offStreet, 0) << "seed " << seed << ", ended at " << last.x << ", " << last.z;
        EXPECT_GT(travelled, 300) << "seed " << seed;
        EXPECT_GT(worstWindow, 20) << "seed " << seed;
        EXPECT_GE(crossings.size(), 5u) << "seed " << seed;
        // Must stop here on failure, since the search below needs an emote that was really picked.
        ASSERT_GE(pilot->emotesPicked, 1) << "seed " << seed;
        // The last emote picked went out in a report as the tick's emote action.
        const std::string action = TickCodec::CreateNewAction(CoolMultiplayerManager::EMOTE_AID, std::to_string(pilot->lastEmote));
        int carried = 0;
        for (const engine::CapturedRequest& report : w.http->RequestsNamed("UpdateUserONLINE")) {
            const std::string data = report.Field("ONLINEDATA");
            // The action must follow one of the two separators, so the same characters in the
            // middle of another field do not count.
            if (data.find("&" + action) != std::string::npos || data.find("*" + action) != std::string::npos) ++carried;
        }
        EXPECT_GE(carried, 1) << "seed " << seed << ", action " << action;
    }
}

TEST(Autopilot, TheSameSeedDrivesTheSameRoute) {
    // Builds a fresh city for each call, so the two runs share no state except the seed they are
    // given.
    auto route = [](std::uint32_t seed) {
        CityWorld w(std::nullopt, true, seed);
        w.Frame();
        auto* pilot = Only<content::Autopilot>();
        std::vector<std::pair<int, int>> route;
        // 20 s of driving, 1280 frames.
        for (int frame = 0; frame < 20 * 64; ++frame) {
            w.Frame();
            // Adds a crossing only when the target changes, so the route lists turns and not
            // frames. The empty check comes first because back() on an empty vector is undefined.
            if (route.empty() || route.back() != std::pair{pilot->to[0], pilot->to[1]}) route.push_back({pilot->to[0], pilot->to[1]});
        }
        return route;
    };
    const auto first = route(11);
    // Guards the comparison: two pilots that never moved on would also have equal routes.
    EXPECT_GE(first.size(), 3u);
    EXPECT_EQ(first, route(11));
}

}  // namespace
