/*
 * Checks how server entries build and update a remote player: its identity, the shown car model,
 * the interpolator on that model, the name tag and the removal. An entry has the form
 * id%profile%ticks; the profile picks the model, and the ticks then go to that model's
 * interpolator. The first group uses a bare player without models, the later ones a full scene
 * with several cars. Many tests switch models back and forth, because mass, damage scaling and
 * interpolators must not pile up on a reused model.
 */
#include "remote/mp_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multiplayer/cool_multiplayer_manager.h"
#include "platform/vehicle.h"
#include "player/custom_billbord.h"
#include "remote/interpolator_rb.h"
#include "remote/interpolator_transfrom.h"
#include "remote/remote_player_template.h"
#include "remote_scene.h"
#include "support/test_world.h"

namespace {

// ---- the smallest remote player: no skin changer, so no model and no interpolator ----

struct RemotePlayer : ::testing::Test, TestWorld {
    MPPlayer* player = nullptr;

    RemotePlayer() {
        engine::GameObject* object = engine::Instantiate(RemotePlayerTemplate());
        player = object->GetComponent<MPPlayer>();
    }
};

TEST_F(RemotePlayer, TheFirstEntrySetsThePlayerUp) {
    // The profile fields start with name, skin and pet. The two ticks have no interpolator to go
    // to, which causes the error checked at the end.
    player->UpdatePlayer("17%bob|2|5|2%1|0|0|0|0_&/2|0|0|0|0_&");
    EXPECT_TRUE(player->inited);
    EXPECT_EQ(player->ID, 17);
    EXPECT_EQ(player->Nickname, "bob");
    EXPECT_EQ(player->lastPetID, 5);
    EXPECT_EQ(player->lastSkinID, -2) << "without a skin changer no skin is shown";
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "interpolator == null"));
}

TEST_F(RemotePlayer, ALaterProfileNeverRenamesThePlayer) {
    player->UpdatePlayer("17%bob|2|5|2%1|0|0|0|0_&");
    // Id and name are fixed by the first entry, but the rest of a later profile still counts: the
    // pet changes from 5 to -1.
    player->UpdatePlayer("99%eve|2|-1|2%2|0|0|0|0_&");
    EXPECT_EQ(player->Nickname, "bob");
    EXPECT_EQ(player->ID, 17);
    EXPECT_EQ(player->lastPetID, -1);
}

TEST_F(RemotePlayer, AShortEntryLeavesThePlayerNotSetUp) {
    // There is no % after the profile, so the tick part is missing altogether. The entry below has
    // that % with nothing behind it, and this is enough for the setup.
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
    // Set before the first entry, because the player takes the flag over from the manager when it
    // is set up.
    manager->FullRotationSync = true;
    player->UpdatePlayer("17%bob|2|5|2%");
    EXPECT_TRUE(player->fullRotSync);
    // With full rotation a tick carries three angles after its position instead of one. They are
    // sent in hundredths of a degree, so 9000 is 90.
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
    // These references are taken beforehand because the player itself is gone after the step; each
    // one reads as empty once its object is destroyed.
    const engine::Ref<engine::GameObject> object(&player->gameObject());
    const engine::Ref<engine::GameObject> panel(player->platfromPanel);
    log->Clear();
    player->DeletePlayer();
    world.Step(0.02);
    EXPECT_FALSE(object);
    EXPECT_FALSE(panel);
    ASSERT_EQ(log->Texts(), std::vector<std::string>{"deleted player with name:bob"});
}

// ---- the real template: car models, name tag, interpolators ----

class ShownModel : public ::testing::TestWithParam<bool> {};

TEST_P(ShownModel, TheSkinsModelIsPreparedAndEquippedWithTheManagersInterpolator) {
    const bool rigidBody = GetParam();
    RemoteScene scene(rigidBody);
    scene.player->UpdatePlayer("17%bob|1|-1|2%");

    for (int skin = 0; skin < RemoteScene::kCars; ++skin) EXPECT_EQ(scene.Model(skin).activeSelf(), skin == 1) << skin;
    engine::GameObject& model = scene.Model(1);
    EXPECT_EQ(scene.skins->curCar, &model);
    EXPECT_EQ(scene.player->lastSkinID, 1);
    EXPECT_EQ(scene.playerObject->mp_model, &model);
    EXPECT_FALSE(model.GetComponent<CarController>()->enabled()) << "not driven locally";
    EXPECT_EQ(model.transform().localPosition(), engine::Vector3(0));
    // The scene's player root stands at (10, 0, 5), and the model sits on it without an offset.
    EXPECT_EQ(scene.Body(1).position(), (engine::Vector3{10, 0, 5})) << "at the root";
    EXPECT_FLOAT_EQ(scene.Damage(1).deformationMultiplier, 1 / 1.7f);

    ASSERT_TRUE(scene.player->interpolator);
    EXPECT_EQ(&scene.player->interpolator->gameObject(), &model);
    if (rigidBody) {
        auto* follower = dynamic_cast<InterpolatorRB*>(scene.player->interpolator.get());
        ASSERT_NE(follower, nullptr);
        EXPECT_EQ(follower->RB, &scene.Body(1));
        // InitializeRB halves the car's 1200. The transform interpolator leaves the mass alone, as
        // the other branch expects.
        EXPECT_FLOAT_EQ(scene.Body(1).mass(), 600);
    } else {
        EXPECT_NE(dynamic_cast<InterpolatorTransfrom*>(scene.player->interpolator.get()), nullptr);
        EXPECT_FLOAT_EQ(scene.Body(1).mass(), 1200);
    }

    engine::Transform& tag = scene.player->_nameBillbord->transform();
    EXPECT_EQ(tag.parent(), &model.transform());
    EXPECT_LT(glm::distance(tag.position(), engine::Vector3{10, 2.5f, 5}), 1e-5f) << "2.5 straight up";
    EXPECT_EQ(scene.player->_nameBillbord->target, &scene.camera->transform());
    EXPECT_EQ(scene.player->_nickNameT->GetText(), "Bob") << "first character upper-cased";
}

INSTANTIATE_TEST_SUITE_P(TransformAndRigidBody, ShownModel, ::testing::Bool());

TEST(RemoteCar, TheSameProfileAgainChangesNothing) {
    RemoteScene scene(true);
    scene.player->UpdatePlayer("17%bob|1|-1|2%");
    // Holding the first interpolator lets the test tell an untouched one from an equal
    // replacement.
    const engine::Ref<InterpolatorBase> first = scene.player->interpolator;
    scene.Frames(3);
    scene.player->UpdatePlayer("17%bob|1|-1|2%");
    // The profile is repeated both inside an entry and directly. A second preparation would bring
    // the mass down to 300 and divide the multiplier again.
    scene.player->UpdateProfile("bob|1|-1|2");
    scene.Frames(1);
    EXPECT_EQ(scene.player->interpolator, first);
    EXPECT_EQ(scene.Model(1).GetComponents<InterpolatorBase>().size(), 1u);
    EXPECT_FLOAT_EQ(scene.Body(1).mass(), 600) << "halved once";
    EXPECT_FLOAT_EQ(scene.Damage(1).deformationMultiplier, 1 / 1.7f) << "divided once";
}

TEST(RemoteCar, ANewNicknameInAProfileDoesNotRenameThePlayerOrItsLabel) {
    RemoteScene scene;
    scene.player->UpdatePlayer("17%bob|1|-1|2%");
    scene.player->UpdatePlayer("17%eve|1|-1|2%");
    scene.player->UpdateProfile("zed|1|-1|2");
    EXPECT_EQ(scene.player->Nickname, "bob");
    EXPECT_EQ(scene.player->_nickNameT->GetText(), "Bob");
}

TEST(RemoteCar, AModelShownAgainStartsFromItsOwnMassWithOneInterpolator) {
    RemoteScene scene(true);
    // Model 0 is shown three times. If each showing halved what the last one left, its mass would
    // go 600, 300, 150; 600 every time means that the preparation starts from the original value.
    for (int skin : {0, 1, 0, 1, 0}) {
        scene.player->UpdateProfile("bob|" + std::to_string(skin) + "|-1|2");
        // The frames let an interpolator that was replaced disappear before the components are
        // counted.
        scene.Frames(2);
        EXPECT_FLOAT_EQ(scene.Body(skin).mass(), 600) << skin;
        EXPECT_FLOAT_EQ(scene.Damage(skin).deformationMultiplier, 1 / 1.7f) << skin;
        EXPECT_EQ(scene.Model(skin).GetComponents<InterpolatorBase>().size(), 1u) << skin;
        EXPECT_EQ(scene.RunningInterpolators(skin), 1) << skin;
        EXPECT_EQ(&scene.player->interpolator->gameObject(), &scene.Model(skin));
        EXPECT_EQ(scene.player->_nameBillbord->transform().parent(), &scene.Model(skin).transform());
    }
}

TEST(RemoteCar, AModelShownAgainIsDrivenOnlyByItsNewInterpolator) {
    RemoteScene scene;
    scene.player->UpdatePlayer("17%bob|0|-1|2%500|0|0|0|0_&");
    scene.Frames(30);
    scene.player->UpdateProfile("bob|1|-1|2");
    // the old interpolator of model 0 still has tick 500 as its target
    scene.player->UpdatePlayer("17%bob|0|-1|2%600|4000|0|0|0_&1|");
    scene.Frames(1);
    EXPECT_EQ(scene.RunningInterpolators(0), 1);
    scene.Frames(30);
    EXPECT_EQ(scene.Model(0).transform().position(), (engine::Vector3{40, 0, 0}));
}

struct BadSkinCase {
    const char* skin;
    const char* error;
};
// Numbers outside the list are reported with the id alone, unreadable ones with the whole profile.
// 99999 consists of digits only, yet it is refused in the same way as x.
const BadSkinCase kBadSkins[] = {
    {"3", "Skin id outside the car list:3"},
    {"-3", "Skin id outside the car list:-3"},
    {"x", "Profile skin is not a number:bob|x|4|2"},
    {"99999", "Profile skin is not a number:bob|99999|4|2"},
};

TEST(RemoteCar, ASkinOutsideTheCarListKeepsTheShownModelAndAppliesTheRest) {
    for (const BadSkinCase& c : kBadSkins) {
        RemoteScene scene;
        scene.player->UpdatePlayer("17%bob|1|-1|2%");
        const engine::Ref<InterpolatorBase> shown = scene.player->interpolator;
        scene.log->Clear();
        scene.player->UpdateProfile(std::string("bob|") + c.skin + "|4|2");
        EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Error, c.error)) << c.skin;
        EXPECT_TRUE(scene.Model(1).activeSelf()) << c.skin;
        EXPECT_EQ(scene.player->interpolator, shown) << c.skin;
        EXPECT_EQ(scene.playerObject->mp_model, &scene.Model(1)) << c.skin;
        // The pet comes after the skin in the profile, so the 4 shows that a refused skin does not
        // end the update.
        EXPECT_EQ(scene.player->lastPetID, 4) << c.skin;
    }
}

TEST(RemoteCar, TicksOfAnEntryThatChangesTheSkinGoToTheNewInterpolator) {
    RemoteScene scene;
    scene.player->UpdatePlayer("17%bob|1|-1|2%500|0|0|0|0_&/501|0|0|0|0_&");
    scene.Frames(2);
    // The profile has to be applied before the ticks are loaded; the other way round, 512 and 513
    // would go to the interpolator of model 1.
    scene.player->UpdatePlayer("17%bob|2|-1|2%512|0|0|0|0_&/513|0|0|0|0_&");
    ASSERT_EQ(&scene.player->interpolator->gameObject(), &scene.Model(2));
    std::vector<int> buffered;
    for (const auto& tick : scene.player->interpolator->futureTransformUpdates) buffered.push_back(tick.tickID);
    // No frame has run since the switch, so both ticks are still buffered, and nothing of 500 and
    // 501 was carried over.
    EXPECT_EQ(buffered, (std::vector<int>{512, 513}));
}

TEST(RemoteCar, ThePlayersTagBarAndEmotesHangOverTheShownCar) {
    RemoteScene scene;
    // The teleport puts the car at (30, 0, 40), well away from the root at (10, 0, 5), so anything
    // still placed by the root would show up in the wrong spot.
    scene.player->UpdatePlayer("17%bob|1|-1|2%500|3000|0|4000|0_&1|");
    scene.Frames(30);
    const engine::Vector3 car = scene.Model(1).transform().position();
    ASSERT_EQ(car, (engine::Vector3{30, 0, 40}));
    ASSERT_TRUE(scene.playerObject->billboard);
    ASSERT_TRUE(scene.playerObject->healthBar);
    EXPECT_LT(glm::distance(scene.playerObject->billboard->position(), car + engine::Vector3{0, 2, 0}), 1e-4f);
    EXPECT_LT(glm::distance(scene.playerObject->healthBar->transform().position(), car + engine::Vector3{0, 2, 0}), 1e-4f);

    scene.playerObject->Emote(1);
    scene.Frames(1);
    engine::Transform& root = scene.player->transform();
    engine::Transform& emote = *root.GetChild(root.childCount() - 1);
    ASSERT_EQ(emote.gameObject().name, "Emote 1");
    EXPECT_LT(glm::distance(emote.position(), car + engine::Vector3{0, 2.85f, 0}), 1e-4f);
    EXPECT_EQ(root.position(), (engine::Vector3{10, 0, 5})) << "the root never moves";
}

}  // namespace

namespace {

TEST(RemoteCar, TheRegisteredTemplateIsWhatTheManagerMakesRemotePlayersFrom) {
    RemoteScene scene;
    // The position in this list becomes the skin number, so skin 1 in the entry below selects the
    // Sedan.
    content::RegisterRemotePlayerTemplate(scene.world, {{"Hatchback", [](engine::GameObject& root) { BuildStockCar(root); }},
                                                        {"Sedan", [](engine::GameObject& root) { BuildStockCar(root); }}});
    // The manager gets the registered template by its resource name, and it has to have it before
    // the first entry makes a player from it.
    scene.manager->_playerTemplate = engine::Resources::Load("Remote Player");
    scene.Frames(1);
    scene.manager->UpdateFromServer("17%bob|1|-1|2%500|1000|0|2000|0_&1|");
    ASSERT_EQ(scene.manager->roomPlayers.size(), 1u);
    MPPlayer& bob = *scene.manager->roomPlayers[0];
    EXPECT_EQ(bob.transform().parent(), &scene.manager->playersParent->transform());
    auto* skins = bob.GetComponent<PlayerSkinChanger>();
    ASSERT_EQ(skins->cars.size(), 2u);
    EXPECT_EQ(skins->cars[1]->name, "Sedan");
    EXPECT_FALSE(bob.platfromPanel->activeSelf());
    scene.Frames(30);
    EXPECT_EQ(skins->cars[1]->transform().position(), (engine::Vector3{10, 0, 20}));
}

}  // namespace
