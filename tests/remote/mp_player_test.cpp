#include "remote/mp_player.h"

#include <gtest/gtest.h>

#include <string>

#include "multiplayer/cool_multiplayer_manager.h"
#include "remote/remote_player_template.h"
#include "support/test_world.h"

namespace {

struct RemotePlayer : ::testing::Test, TestWorld {
    MPPlayer* player = nullptr;

    RemotePlayer() {
        engine::GameObject* object = engine::Instantiate(RemotePlayerTemplate());
        player = object->GetComponent<MPPlayer>();
    }
};

TEST_F(RemotePlayer, TheFirstEntrySetsThePlayerUp) {
    player->UpdatePlayer("17%bob|2|5|2%1|0|0|0|0_&/2|0|0|0|0_&");
    EXPECT_TRUE(player->inited);
    EXPECT_EQ(player->ID, 17);
    EXPECT_EQ(player->Nickname, "bob");
    EXPECT_EQ(player->lastPetID, 5);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "interpolator == null"));
}

TEST_F(RemotePlayer, ALaterProfileNeverRenamesThePlayer) {
    player->UpdatePlayer("17%bob|2|5|2%1|0|0|0|0_&");
    player->UpdatePlayer("99%eve|2|-1|2%2|0|0|0|0_&");
    EXPECT_EQ(player->Nickname, "bob");
    EXPECT_EQ(player->ID, 17);
    EXPECT_EQ(player->lastPetID, -1);
}

TEST_F(RemotePlayer, AShortEntryLeavesThePlayerNotSetUp) {
    player->UpdatePlayer("17%bob|2|5|2");
    EXPECT_FALSE(player->inited);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "SetupPlayer playersData is too short:17%bob|2|5|2"));
    EXPECT_EQ(player->Nickname, "");

    player->UpdatePlayer("17%bob|2|5|2%");
    ASSERT_TRUE(player->inited);
    log->Clear();
    player->UpdatePlayer("nothing");  // once set up, a short entry is ignored
    EXPECT_TRUE(log->Texts().empty());
}

TEST_F(RemotePlayer, TicksAreReadTheWayTheManagerSyncsRotations) {
    CoolMultiplayerManager* manager = nullptr;
    world.Build([&] { manager = world.CreateObject("Server")->AddComponent<CoolMultiplayerManager>(); });
    manager->FullRotationSync = true;
    player->UpdatePlayer("17%bob|2|5|2%");
    EXPECT_TRUE(player->fullRotSync);
    const std::optional<MPPlayer::TransformOnlineData> tick = player->LoadTickData("4|0|0|0|9000|0|0_&");
    ASSERT_TRUE(tick);
    // angle x of 90 degrees: the car's nose points down
    const engine::Vector3 nose = tick->Rotation * engine::kVectorForward;
    EXPECT_NEAR(nose.y, -1, 1e-4f);
}

TEST_F(RemotePlayer, ExtraInformationShowsAndHidesThePanel) {
    player->ShowExtraInfo();
    EXPECT_TRUE(player->platfromPanel->activeSelf());
    player->HideExtraInfo();
    EXPECT_FALSE(player->platfromPanel->activeSelf());
}

TEST_F(RemotePlayer, DeletingDestroysTheWholeObject) {
    player->UpdatePlayer("17%bob|2|5|2%");
    const engine::Ref<engine::GameObject> object(&player->gameObject());
    const engine::Ref<engine::GameObject> panel(player->platfromPanel);
    log->Clear();
    player->DeletePlayer();
    world.Step(0.02);
    EXPECT_FALSE(object);
    EXPECT_FALSE(panel);
    ASSERT_EQ(log->Texts(), std::vector<std::string>{"deleted player with name:bob"});
}

}  // namespace
