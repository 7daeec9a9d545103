/*
 * Covers picking an emote, showing it above the player, handing its id over for sending, and the
 * buttons and key around the emote screen. A pick goes through the manager, which shows the emote
 * on the local player at once and keeps the id until GetPlayerEmote takes it. The tests read the
 * player's children to see what is shown and the manager to see what is still pending. Id 0 needs
 * care, because it is a real preset and also the answer when nothing is pending.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/ui.h"
#include "player/emote_btn.h"
#include "player/emote_manager.h"
#include "player/player_game_object.h"
#include "player/show_emotes_btn.h"
#include "player_scene.h"

namespace {

// A scene with three emotes ("Emote 0" .. "Emote 2", each authored at scale 2), the emote
// screen (hidden) and a started local player.
struct EmoteScene : PlayerScene {
    EmoteManager* emotes = nullptr;
    engine::GameObject* screen = nullptr;
    PlayerGameObject* player = nullptr;

    EmoteScene() {
        world.Build([&] {
            engine::GameObject* object = world.CreateObject("Emotes");
            emotes = object->AddComponent<EmoteManager>();
            screen = world.CreateObject("Emote Screen", &object->transform());
            screen->SetActive(false);
            // The manager opens and closes whatever object is set here, so the tests read the
            // screen's active flag to see its effect.
            emotes->_emoteContainer = screen;
            for (int i = 0; i < 3; ++i) {
                std::string name = "Emote " + std::to_string(i);
                // The position in this list is the emote's id. The scale of 2 lets a test tell
                // multiplying the authored scale from overwriting it.
                emotes->_emotePresets.push_back(
                    {engine::Template(name, [](engine::GameObject& root) { root.transform().SetLocalScale({2, 2, 2}); }),
                     std::make_shared<engine::Sprite>(engine::Sprite{name + " icon"})});
            }
        });
        player = AddPlayer();
        player->transform().SetPosition({4, 1, 2});
        // Lets the manager and the player start before a test uses them.
        Frames(2);
    }

    // Emotes shown above the player, by name.
    std::vector<std::string> Shown() const {
        std::vector<std::string> names;
        for (int i = 0; i < player->transform().childCount(); ++i) {
            const engine::GameObject& child = player->transform().GetChild(i)->gameObject();
            // Other children of the player are skipped by the name prefix, and destroyed ones by
            // IsAlive, since they may still hang in the hierarchy.
            if (child.IsAlive() && child.name.rfind("Emote ", 0) == 0) names.push_back(child.name);
        }
        return names;
    }

    void PressT(int heldFrames = 1) {
        world.input().PressKey(engine::KeyCode::T);
        Frames(heldFrames);
        world.input().ReleaseKey(engine::KeyCode::T);
        // The frame after the release lets the key be seen as up, so the next call counts as a new
        // press.
        Frames(1);
    }
};

TEST(Emotes, APickShowsAtOnceHidesTheScreenAndIsTakenOnce) {
    EmoteScene scene;
    scene.emotes->ShowEmoteScreen();
    ASSERT_TRUE(scene.screen->activeSelf());
    scene.emotes->PickEmoteWithID(2);
    EXPECT_FALSE(scene.screen->activeSelf());
    EXPECT_EQ(scene.Shown(), std::vector<std::string>{"Emote 2"});
    EXPECT_EQ(scene.emotes->GetPlayerEmote(), 2);
    // The first read clears the pending id, so one pick cannot be sent twice.
    EXPECT_EQ(scene.emotes->GetPlayerEmote(), 0) << "one send";
}

TEST(Emotes, AShownEmoteSitsAboveThePlayerScaledAndGoesAfterFiveSeconds) {
    EmoteScene scene;
    // Turned so that an emote inheriting the player's rotation would fail the identity check
    // below.
    scene.player->transform().SetEulerAngles({0, 45, 0});
    scene.AdvanceTo(1);
    scene.player->Emote(1);
    ASSERT_EQ(scene.Shown().size(), 1u);
    // A new child is appended last, so the last one is the emote just shown.
    engine::Transform& shown = scene.player->transform().GetChild(scene.player->transform().childCount() - 1)->gameObject().transform();
    // The player stands at y 1, and 1 plus 2.85 gives 3.85.
    EXPECT_LT(glm::distance(shown.position(), engine::Vector3{4, 3.85f, 2}), 1e-5f) << "2.85 straight up";
    // The authored 2 times 1.2 gives 2.4.
    EXPECT_LT(glm::distance(shown.localScale(), engine::Vector3{2.4f, 2.4f, 2.4f}), 1e-5f);
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(glm::abs(glm::dot(shown.rotation(), engine::kIdentity)), 1.0f, 1e-6f) << "world identity rotation";
    // Shown at 1 s and kept for five, the emote ends at 6 s. The two checks sit 0.05 s on either
    // side.
    scene.AdvanceTo(5.95);
    EXPECT_EQ(scene.Shown().size(), 1u);
    scene.AdvanceTo(6.05);
    EXPECT_TRUE(scene.Shown().empty());
}

TEST(Emotes, OnlyTheLastPickBeforeATickIsSentAndZeroNeverIs) {
    EmoteScene scene;
    scene.emotes->PickEmoteWithID(2);
    scene.emotes->PickEmoteWithID(1);
    EXPECT_EQ(scene.emotes->GetPlayerEmote(), 1);
    EXPECT_EQ(scene.Shown().size(), 2u) << "both are shown locally";

    // The pick is shown like the others, but a pending 0 cannot be told from no pick at all.
    scene.emotes->PickEmoteWithID(0);
    EXPECT_EQ(scene.Shown().size(), 3u) << "emote 0 is shown";
    EXPECT_EQ(scene.emotes->GetPlayerEmote(), 0) << "but never sent";
}

TEST(Emotes, IdsPastTheTableShowPresetZeroAndNegativeIdsAreIgnored) {
    EmoteScene scene;
    // Three presets give the ids 0 to 2, so 3 is the first one past the end.
    scene.player->Emote(3);
    scene.player->Emote(40000);
    EXPECT_EQ(scene.Shown(), (std::vector<std::string>{"Emote 0", "Emote 0"}));
    EXPECT_EQ(scene.emotes->GetSpriteWithID(3)->name, "Emote 0 icon");

    scene.player->Emote(-1);
    scene.emotes->ShowEmoteScreen();
    scene.emotes->PickEmoteWithID(-2);
    EXPECT_EQ(scene.Shown().size(), 2u);
    EXPECT_EQ(scene.emotes->GetPlayerEmote(), 0);
    EXPECT_TRUE(scene.screen->activeSelf()) << "an ignored pick leaves the screen";
    EXPECT_EQ(scene.emotes->GetEmotePresetByID(-1), nullptr);
}

TEST(Emotes, WithoutALocalPlayerAPickIsStillPendingButNothingIsShown) {
    EmoteScene scene;
    // Destroyed at once and not at the end of a frame, so the pick already finds no player.
    engine::DestroyImmediate(&scene.player->gameObject());
    scene.emotes->PickEmoteWithID(1);
    EXPECT_EQ(scene.emotes->GetPlayerEmote(), 1);
}

TEST(Emotes, TheTKeyOpensAndClosesTheScreen) {
    EmoteScene scene;
    scene.PressT(/*heldFrames=*/4);
    EXPECT_TRUE(scene.screen->activeSelf()) << "a held key toggles once";
    scene.PressT();
    EXPECT_FALSE(scene.screen->activeSelf());

    scene.world.input().SetKeyboardPresent(false);
    scene.PressT();
    EXPECT_FALSE(scene.screen->activeSelf()) << "no keyboard, no toggle";
}

TEST(EmoteButtons, ASelectButtonShowsItsIconAndPicksItsEmote) {
    EmoteScene scene;
    EmoteBtn* button = nullptr;
    scene.world.Build([&] {
        engine::GameObject* object = scene.world.CreateObject("Emote Button", &scene.screen->transform());
        button = object->AddComponent<EmoteBtn>();
        button->emoteID = 1;
        button->_image = object->AddComponent<engine::Image>();
        object->AddComponent<engine::Button>();
    });
    // The button sits under the hidden screen, so the screen is opened and a frame run before the
    // icon is read.
    scene.emotes->ShowEmoteScreen();
    scene.Frames(1);
    ASSERT_TRUE(button->_image->sprite);
    EXPECT_EQ(button->_image->sprite->name, "Emote 1 icon");
    button->GetComponent<engine::Button>()->Click();
    EXPECT_EQ(scene.Shown(), std::vector<std::string>{"Emote 1"});
    EXPECT_FALSE(scene.screen->activeSelf());
    EXPECT_EQ(scene.emotes->GetPlayerEmote(), 1);
}

TEST(EmoteButtons, TheShowButtonOpensTheScreenAndRemovesItselfWithoutEmotes) {
    struct Case {
        bool withEmotes;
    };
    for (Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.withEmotes ? "with emotes" : "without");
        // The plain scene is used because EmoteScene would always bring a manager along.
        PlayerScene scene;
        engine::GameObject* screen = nullptr;
        if (c.withEmotes) {
            scene.world.Build([&] {
                auto* emotes = scene.world.CreateObject("Emotes")->AddComponent<EmoteManager>();
                screen = scene.world.CreateObject("Emote Screen");
                screen->SetActive(false);
                emotes->_emoteContainer = screen;
            });
        }
        engine::GameObject* object = nullptr;
        scene.world.Build([&] {
            object = scene.world.CreateObject("Show Emotes");
            object->AddComponent<engine::Button>();
            object->AddComponent<ShowEmotesBtn>();
        });
        // The reference turns false once the object is destroyed, which the raw pointer cannot
        // tell.
        engine::Ref<engine::GameObject> alive = object;
        scene.Frames(2);
        EXPECT_EQ(static_cast<bool>(alive), c.withEmotes);
        // The button's object is gone in this case, so the raw pointer must not be used any
        // further.
        if (!c.withEmotes) continue;
        object->GetComponent<engine::Button>()->Click();
        EXPECT_TRUE(screen->activeSelf());
    }
}

}  // namespace
