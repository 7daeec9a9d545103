/*
 * Checks what the actions sent along with a remote player's ticks do to the shown car, its health
 * bar and its emotes. Most tests show car 1, let its components start, and then hand action texts
 * of the form id|data straight to the performer found through the interpolator. The last test
 * sends a whole server entry instead, to cover the order of jump and action. Log texts are
 * compared as complete lists, so an unexpected line fails a test too.
 */
#include "remote/mp_player_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/health_bar.h"
#include "remote_scene.h"

namespace {

using OnlineAction = TickCodec::OnlineAction;

// A remote player shown with car 1 whose interpolator and player object have started.
struct ShownRemote : RemoteScene {
    MP_PlayerActions* actions = nullptr;

    explicit ShownRemote(bool rigidBodySync = false) : RemoteScene(rigidBodySync) {
        // The entry ends with an empty tick list, so the interpolator gets no target and the car
        // is not moved by ticks during a test.
        player->UpdatePlayer("17%bob|1|-1|2%");
        Frames(3);
        actions = player->interpolator->mpActions.get();
        // Drops what the setup logged, so that tests can compare the whole log with the lines
        // their own actions cause.
        log->Clear();
    }

    void Perform(std::vector<std::string> texts) {
        std::vector<OnlineAction> list;
        // The constructor of OnlineAction splits the text, so malformed data takes the same way in
        // as good data.
        for (const std::string& t : texts) list.emplace_back(t);
        actions->PerformActions(list);
    }
};

TEST(RemoteActions, AHealthActionShowsTheSendersValuesAndLeavesHealthAlone) {
    ShownRemote scene;
    ASSERT_NE(scene.actions, nullptr);
    EXPECT_EQ(scene.actions->playerGameObject, scene.playerObject) << "found on the model's parent";
    HealthBar& bar = *scene.playerObject->healthBar;
    scene.Perform({"4|37 100"});
    EXPECT_EQ(PlayerScene::Shown(bar), "37");
    EXPECT_FLOAT_EQ(bar._heatlhBar->fillAmount(), 0.37f);
    EXPECT_TRUE(PlayerScene::Visible(bar));
    // Only the display follows the action: the bar reads 37 and is filled to 0.37, while the
    // player's Health keeps its 100.
    EXPECT_EQ(scene.playerObject->Health, 100);
}

TEST(RemoteActions, AnEmoteActionShowsTheEmoteAboveThePlayer) {
    ShownRemote scene;
    scene.Perform({"2|1"});
    engine::Transform& root = scene.player->transform();
    // The emote is attached to the player's root as its newest child, hence the last index.
    EXPECT_EQ(root.GetChild(root.childCount() - 1)->gameObject().name, "Emote 1");
    EXPECT_EQ(scene.emotedAt->size(), 1u);
}

TEST(RemoteActions, ARestoreActionUndoesTheShownCarsDamageAtOnceWithoutMovingIt) {
    ShownRemote scene;
    DamageController& damage = scene.Damage(1);
    damage.TakeHit({0, 0, -30000}, scene.Model(1).transform().TransformPoint({0, 0.75f, 2}), {0, 0, -1});
    // Makes sure the hit left a real dent; otherwise the zero expected after the restore would
    // prove nothing.
    ASSERT_GT(damage.deepestDent(), 0.01f);
    const engine::Vector3 before = scene.Model(1).transform().position();
    scene.Perform({"5|"});
    // No frame runs between the action and these checks, so the repair has to be complete when
    // PerformActions returns.
    EXPECT_FLOAT_EQ(damage.deepestDent(), 0);
    EXPECT_FALSE(damage.moveWhileRestoring);
    EXPECT_FALSE(damage.restoreMeshesSmoothly);
    EXPECT_FALSE(damage.isRestoring());
    EXPECT_FLOAT_EQ(scene.Body(1).mass(), damage.initialMass());
    EXPECT_EQ(scene.Model(1).transform().position(), before) << "neither lifted nor turned";
}

TEST(RemoteActions, AProfileActionSwapsTheModelAndReparentsTheTag) {
    ShownRemote scene;
    // Inside an action the profile fields are separated by spaces, not by the | used in a player
    // entry. The name eve is not taken over; skin 2 is.
    scene.Perform({"6|eve 2 -1 2"});
    EXPECT_TRUE(scene.Model(2).activeSelf());
    EXPECT_FALSE(scene.Model(1).activeSelf());
    EXPECT_EQ(scene.player->lastSkinID, 2);
    EXPECT_EQ(&scene.player->interpolator->gameObject(), &scene.Model(2));
    EXPECT_EQ(scene.player->_nameBillbord->transform().parent(), &scene.Model(2).transform());
    EXPECT_EQ(scene.playerObject->mp_model, &scene.Model(2));
    EXPECT_EQ(scene.player->Nickname, "bob");
}

TEST(RemoteActions, MalformedDataSkipsOnlyThatActionAndOtherIdsDoNothing) {
    ShownRemote scene;
    HealthBar& bar = *scene.playerObject->healthBar;
    const std::string shownBefore = PlayerScene::Shown(bar);
    // The first four have unusable data and are logged. The ids 1, 3, 9 and 0 change nothing and
    // log nothing. The valid emote stands last to show that the list is worked through to its end
    // after failures.
    scene.Perform({"2|x", "4|37", "4|a 100", "4|37 ", "1|", "3|door|open", "9|4", "0|", "2|0"});
    EXPECT_EQ(scene.log->Texts(), (std::vector<std::string>{
                                      "Skipped action with bad data:2|x",
                                      "Skipped action with bad data:4|37",
                                      "Skipped action with bad data:4|a 100",
                                      "Skipped action with bad data:4|37 ",
                                  }));
    // Both "4|37" and "4|37 " lack the second number; had either been half applied, the bar would
    // now show 37.
    EXPECT_EQ(PlayerScene::Shown(bar), shownBefore);
    EXPECT_EQ(scene.emotedAt->size(), 1u) << "the last, well-formed emote";
    EXPECT_TRUE(scene.Model(1).activeSelf());
}

TEST(RemoteActions, ActionsWithoutAPlayerObjectAreLoggedAndSkipped) {
    TestWorld w;
    engine::GameObject* parent = w.world.CreateObject("Parent");
    engine::GameObject* lone = w.world.CreateObject("Lone", &parent->transform());
    auto* actions = lone->AddComponent<MP_PlayerActions>();
    // One line is expected for each action, so a missing player object does not end the list after
    // the first.
    actions->PerformActions({OnlineAction("2|1"), OnlineAction("4|37 100")});
    EXPECT_EQ(w.log->Texts(), (std::vector<std::string>{"Skipped action cuz no playerGameObject",
                                                         "Skipped action cuz no playerGameObject"}));
}

TEST(RemoteActions, ThePlayerObjectIsTheOwnObjectsElseTheParentsOnly) {
    TestWorld w;
    engine::GameObject* top = w.world.CreateObject("Top");
    auto* topPlayer = top->AddComponent<PlayerGameObject>();
    engine::GameObject* middle = w.world.CreateObject("Middle", &top->transform());
    engine::GameObject* bottom = w.world.CreateObject("Bottom", &middle->transform());
    EXPECT_EQ(middle->AddComponent<MP_PlayerActions>()->playerGameObject, topPlayer);
    // Bottom's parent is Middle, which has no player object of its own; the one on Top is two
    // levels up and must not be found.
    EXPECT_FALSE(bottom->AddComponent<MP_PlayerActions>()->playerGameObject) << "the grandparent's is not looked for";
    auto* ownPlayer = bottom->AddComponent<PlayerGameObject>();
    // The player object is looked up when the component is added, so a second component is needed
    // to see the one just added to Bottom.
    EXPECT_EQ(bottom->AddComponent<MP_PlayerActions>()->playerGameObject, ownPlayer);
}

// Tick 500 at the origin, then tick 501 far away carrying a teleport and an emote.
class TeleportThenEmote : public ::testing::TestWithParam<bool> {};

TEST_P(TeleportThenEmote, TheModelJumpsToTheTickAndThenTheEmoteIsShown) {
    RemoteScene scene(GetParam());
    // A slash separates the ticks, and coordinates are sent in hundredths, so 5000 is x = 50.
    // After the & come the tick's actions, separated by *: "1|" marks the teleport and "2|1" is
    // emote 1.
    scene.player->UpdatePlayer("17%bob|1|-1|2%500|0|0|0|0_&/501|5000|0|0|0_&1|*2|1");
    const engine::Vector3 far{50, 0, 0};
    InterpolatorBase& follower = *scene.player->interpolator;
    // Frames are run one at a time so that the checks see the very frame in which 501 became the
    // target.
    for (int frame = 0; frame < 120 && follower.to.tickID != 501; ++frame) scene.Frames(1);
    ASSERT_EQ(follower.to.tickID, 501);
    EXPECT_LT(glm::distance(scene.Model(1).transform().position(), far), 1e-4f) << "jumped in the frame it became the target";
    ASSERT_EQ(scene.emotedAt->size(), 1u);
    EXPECT_LT(glm::distance(scene.emotedAt->front(), far), 1e-4f) << "the emote came after the jump";
    scene.Frames(60);
    EXPECT_EQ(scene.emotedAt->size(), 1u) << "performed once";
}

// The flag chooses rigid body sync, so the same order of jump and emote is required of both
// interpolators.
INSTANTIATE_TEST_SUITE_P(TransformAndRigidBody, TeleportThenEmote, ::testing::Bool());

}  // namespace
