/*
 * Opens the main menu and checks what it reads from the settings, what its controls write back and
 * where its buttons lead, then checks the way back from the levels. MenuSceneWorld registers the
 * scenes but does not open one, so a test can first store settings or a text table and then call
 * Open. Text and Click find objects by name in the current scene. Tests that visit several scenes
 * make a new world for each, so no pause or stored value carries over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "content/city_scene.h"
#include "content/game_scenes.h"
#include "content/main_menu_scene.h"
#include "content/text_table.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "services/ads_manager.h"
#include "services/main_menu.h"
#include "services/pause_ui.h"
#include "services/policy_agreement.h"
#include "services/privacy_panel.h"
#include "support/test_world.h"

namespace {

using engine::Settings;

engine::DeviceInfo Device(std::string systemLanguage = "English") {
    engine::DeviceInfo device;
    device.appVersion = "2.3.1";
    device.systemLanguage = std::move(systemLanguage);
    return device;
}

// Every scene of the game, opened at the main menu on the virtual clock; no server answers.
struct MenuSceneWorld : TestWorld {
    explicit MenuSceneWorld(std::string systemLanguage = "English") : TestWorld(true, Device(std::move(systemLanguage))) {
        content::RegisterGameScenes(world, {"https://game.test/", "NONE", false});
    }
    // Kept apart from the constructor because settings and scene texts have to be in place before
    // the menu is built.
    void Open() {
        world.OpenScene(content::kMainMenuScene);
        RunFor(0.1);
    }
    void RunFor(double seconds) { world.RunFor(seconds, 0.05); }

    // Returns a marker instead of failing when the object or its label is missing, so the
    // comparison in the test prints the name that was not found.
    static std::string Text(const std::string& name) {
        engine::GameObject* object = engine::GameObject::Find(name);
        if (!object) return "<no " + name + ">";
        auto* label = object->GetComponent<engine::RichTextLabel>();
        return label ? label->GetText() : "<no label on " + name + ">";
    }
    static void Click(const std::string& name) {
        engine::GameObject* object = engine::GameObject::Find(name);
        // The assertion leaves only this helper; the calling test records the failure and carries
        // on.
        ASSERT_NE(object, nullptr) << name;
        object->GetComponent<engine::Button>()->Click();
    }
};

TEST(MainMenuScene, OpensWithTheStoredVolumeMoneyRecordsAndVersion) {
    MenuSceneWorld w;
    // The label shows whole percent, cut and not rounded: 0.555 gives 55.5 and the text reads 55.
    Settings::SetFloat("Volume", 0.555f);
    Settings::SetInt("Money", 1250);
    // The number at the end of a record key is the level's build index: 4 for Chaos, 3 for Drift.
    Settings::SetInt("ChaosScoreHS4", 870);
    Settings::SetInt("DscoreHS3", 4200);
    Settings::SetFloat("DtimeHS3", 12.5f);
    w.Open();
    EXPECT_EQ(w.world.ActiveScene().name, "Main Menu");
    EXPECT_EQ(MenuSceneWorld::Text("Volume Text"), "55");
    EXPECT_FLOAT_EQ(engine::AudioListener::volume(), 0.555f);
    EXPECT_FLOAT_EQ(engine::GameObject::Find("Volume Slider")->GetComponent<engine::Slider>()->value(), 0.555f);
    EXPECT_EQ(MenuSceneWorld::Text("Money"), "1250");
    EXPECT_EQ(MenuSceneWorld::Text("Chaos Record"), "870");
    EXPECT_EQ(MenuSceneWorld::Text("Best Score"), "4200");
    EXPECT_EQ(MenuSceneWorld::Text("Version"), "2.3.1");
    EXPECT_TRUE(AdsManager::Instance.get());
    EXPECT_NE(engine::FindObjectOfType<PrivacyPanel>(), nullptr) << "a first run asks for the agreement";
}

TEST(MainMenuScene, AGivenAgreementIsNotAskedAgain) {
    MenuSceneWorld w;
    // Has to be stored before Open, since the menu decides while opening whether to show the
    // panel.
    PolicyAgreement::SetData(30, false);
    w.Open();
    EXPECT_EQ(engine::FindObjectOfType<PrivacyPanel>(), nullptr);
}

TEST(MainMenuScene, ButtonCaptionsFollowTheTextTableInTheDevicesLanguage) {
    MenuSceneWorld w("Russian");
    auto table = std::make_shared<content::TextTable>();
    table->rows["Garage"] = "Гараж";
    content::SetSceneTexts(table);
    w.Open();
    engine::GameObject* garage = engine::GameObject::Find("Garage");
    ASSERT_NE(garage, nullptr);
    // The caption is a child of the button, so it is looked up through the button's transform;
    // Text would look for a label on the button object itself.
    EXPECT_EQ(garage->transform().Find("Caption")->gameObject().GetComponent<engine::RichTextLabel>()->GetText(), "Гараж");
    EXPECT_EQ(MenuSceneWorld::Text("Volume Text"), "50") << "numbers are left alone";
}

TEST(MainMenuScene, TheSliderStoresTheVolume) {
    MenuSceneWorld w;
    w.Open();
    // With no volume stored, the menu starts at one half.
    EXPECT_EQ(MenuSceneWorld::Text("Volume Text"), "50");
    // No step follows the change: the label and the stored value must be updated within the
    // SetValue call.
    engine::GameObject::Find("Volume Slider")->GetComponent<engine::Slider>()->SetValue(0.3f);
    EXPECT_EQ(MenuSceneWorld::Text("Volume Text"), "30");
    EXPECT_FLOAT_EQ(Settings::GetFloat("Volume"), 0.3f);
}

struct LevelCase {
    const char* button;
    int scene;
};
// Object names of the menu's buttons, each with the build index of the scene it must open.
const LevelCase kLevels[] = {{"Garage", 1}, {"Drift", 3}, {"Chaos", 4}, {"Delivery", 5}};

TEST(MainMenuScene, EachLevelButtonOpensItsScene) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE(c.button);
        MenuSceneWorld w;
        w.Open();
        MenuSceneWorld::Click(c.button);
        w.RunFor(0.1);
        EXPECT_EQ(w.world.ActiveScene().buildIndex, c.scene);
    }
}

// The levels a player drives in each carry a pause screen whose menu button leads back.
TEST(MainMenuScene, EveryPlayableSceneHasAPauseScreenThatLeadsBackToTheMenu) {
    for (int scene : {content::kCityScene, 3, 4, 5}) {
        SCOPED_TRACE("scene " + std::to_string(scene));
        MenuSceneWorld w;
        // The scene is opened directly, without passing through the menu, so its pause screen must
        // work on its own.
        w.world.OpenScene(scene);
        w.RunFor(0.1);
        PauseUI* pause = engine::FindObjectOfType<PauseUI>();
        ASSERT_NE(pause, nullptr);
        EXPECT_EQ(engine::Time::timeScale(), 1);
        // The key is held for exactly one step. The second step is needed because the clock stops
        // one frame after the key press.
        w.world.input().PressKey(engine::KeyCode::Tab);
        w.world.Step(0.05);
        w.world.input().ReleaseKey(engine::KeyCode::Tab);
        w.world.Step(0.05);
        EXPECT_TRUE(pause->isOnPause);
        EXPECT_EQ(engine::Time::timeScale(), 0);
        w.RunFor(0.5);  // the pause screen's fade
        MenuSceneWorld::Click("Menu");
        w.RunFor(0.1);
        EXPECT_EQ(w.world.ActiveScene().buildIndex, content::kMainMenuScene);
    }
}

}  // namespace
