/*
 * Opens each level against a scripted server and checks that it signs in, joins its own room and
 * reports its car. The responder answers each step of that exchange in turn, and the test then
 * reads the captured requests and the manager's state.
 */
#include <gtest/gtest.h>

#include <string>

#include "content/chaos_level.h"
#include "content/delivery_level.h"
#include "content/drift_level.h"
#include "content/game_scenes.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "support/test_world.h"

namespace {

// Each level is a room of its own: opened with a server, it signs in and joins the room of
// its build index + 1, and reports its car there.
class LevelRoom : public testing::TestWithParam<int> {};

TEST_P(LevelRoom, TheLevelJoinsItsOwnRoomAndReportsItsCar) {
    const int level = GetParam();
    TestWorld w;
    content::RegisterGameScenes(w.world, {"https://game.test/", "drive", false});
    // Answers four requests and leaves others without a reply. JoinRoom echoes the room asked for,
    // and a report comes back as room data for player 42, the id given at sign-in.
    w.http->SetResponder([](const engine::CapturedRequest& r) -> std::optional<engine::ScriptedHttp::Reply> {
        using Reply = engine::ScriptedHttp::Reply;
        const std::string request = r.Field("Request");
        if (request == "Config") return Reply::Answer("Config?500%10%3");
        if (request == "Auth") return Reply::Answer("Auth?42|0|racer|0|-1");
        if (request == "JoinRoom") return Reply::Answer("JoinRoom?" + r.Field("RoomID"));
        if (request == "UpdateUserONLINE") return Reply::Answer("GetRoomDataONLINE?^42%" + r.Field("ONLINEDATA"));
        return std::nullopt;
    });
    w.world.OpenScene(level);
    w.world.RunFor(4, 1.0 / 64);

    const auto joins = w.http->RequestsNamed("JoinRoom");
    ASSERT_FALSE(joins.empty());
    // The drift level has build index 3, for example, so its last join must ask for room 4.
    EXPECT_EQ(joins.back().Field("RoomID"), std::to_string(level + 1));
    EXPECT_FALSE(w.http->RequestsNamed("UpdateUserONLINE").empty());
    CoolMultiplayerManager* manager = CoolMultiplayerManager::Instance.get().get();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsOnline());
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRoom,
                         testing::Values(content::kDriftLevel, content::kChaosLevel, content::kDeliveryLevel));

}  // namespace
