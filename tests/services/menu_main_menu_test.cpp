/*
 * Checks MainMenu against the stored volume, the audio listener, scene loading and analytics.
 * MenuWorld builds a menu object with a slider and a label as children, wires the slider's change
 * event to SetVolume and runs one frame, so a test begins with an opened menu. The volume lives in
 * the settings, the listener and the widgets, and the tests check that these agree. Scene changes
 * need one more Step before they can be seen.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backends/analytics_sim.h"
#include "platform/audio.h"
#include "platform/settings.h"
#include "services/game_analytics.h"
#include "services/global_volume_manager.h"
#include "services/main_menu.h"
#include "support/test_world.h"

namespace {

using engine::AudioListener;
using engine::Settings;

struct MenuWorld : TestWorld {
    MainMenu* menu = nullptr;
    engine::Slider* slider = nullptr;
    engine::RichTextLabel* label = nullptr;

    explicit MenuWorld(std::optional<float> storedVolume = std::nullopt) {
        // Stored before Build and the first Step, because the menu reads the setting while it
        // opens.
        if (storedVolume) Settings::SetFloat("Volume", *storedVolume);
        // Differs from the expected volume of every opening case but the 1.0 one, so the menu has
        // to set the listener itself.
        AudioListener::SetVolume(1);
        world.Build([this] {
            engine::GameObject* object = world.CreateObject("Main Menu");
            menu = object->AddComponent<MainMenu>();
            slider = world.CreateObject("Volume", &object->transform())->AddComponent<engine::Slider>();
            label = world.CreateObject("Volume Text", &object->transform())->AddComponent<engine::RichTextLabel>();
            menu->slider = slider;
            menu->volumeText = label;
            // The lambda holds the address of this MenuWorld, so the object must not be copied or
            // moved after it is built.
            slider->onValueChanged.Subscribe(*menu, [this](float v) { menu->SetVolume(v); });
        });
        world.Step();
    }
};

struct OpenCase {
    std::optional<float> stored;
    float volume;
    const char* shown;
};
// The label shows whole percent, cut off and not rounded: 0.555 gives 55 and 0.999 gives 99. With
// nothing stored the menu opens at 0.5.
const OpenCase kOpening[] = {
    {std::nullopt, 0.5f, "50"}, {0.555f, 0.555f, "55"}, {1.0f, 1.0f, "100"}, {0.0f, 0.0f, "0"}, {0.999f, 0.999f, "99"},
};

TEST(MainMenu, TheFirstFrameShowsTheStoredVolumeAndStoresNothing) {
    for (const OpenCase& c : kOpening) {
        SCOPED_TRACE(c.shown);
        MenuWorld w(c.stored);
        EXPECT_FLOAT_EQ(w.menu->audioVolume, c.volume);
        EXPECT_FLOAT_EQ(w.slider->value(), c.volume);
        EXPECT_FLOAT_EQ(AudioListener::volume(), c.volume);
        EXPECT_EQ(w.label->GetText(), c.shown);
        // Opening must not write the default back: without a stored value the key is still absent.
        EXPECT_EQ(Settings::HasKey("Volume"), c.stored.has_value());
    }
}

TEST(MainMenu, TheSliderSetsLabelStoreAndListener) {
    MenuWorld w;
    w.slider->SetValue(0.555f);
    EXPECT_EQ(w.label->GetText(), "55");
    EXPECT_FLOAT_EQ(Settings::GetFloat("Volume"), 0.555f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.555f);
    // the value shown when the menu opened
    EXPECT_FLOAT_EQ(w.menu->audioVolume, 0.5f);
}

TEST(MainMenu, OpenedDuringAnAdTheStoredVolumeReturnsWhenTheAdEnds) {
    TestWorld w;
    Settings::SetFloat("Volume", 0.7f);
    AudioListener::SetVolume(0);  // the pause screen silenced the level
    // Muted before the menu is created, so the menu applies its volume while the ad holds the
    // sound. Unmuting must then give the stored 0.7, not the 0 from before the ad.
    GlobalVolumeManager::MuteSoundAd();
    w.world.Build([&] { w.world.CreateObject("Main Menu")->AddComponent<MainMenu>(); });
    w.world.Step();
    EXPECT_TRUE(AudioListener::pause());
    GlobalVolumeManager::UnMuteSoundAd();
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.7f);
}

TEST(MainMenu, ALevelButtonLoadsItsSceneAtTheEndOfTheFrame) {
    MenuWorld w;
    w.world.RegisterScene(0, "Menu", [] {});
    w.world.RegisterScene(3, "Drift", [] {});
    w.menu->StartLevel(3);
    EXPECT_NE(w.world.ActiveScene().buildIndex, 3);
    w.world.Step();
    EXPECT_EQ(w.world.ActiveScene().buildIndex, 3);
}

TEST(MainMenu, ALevelStartIsReportedToTheAnalyticsFacadeBeforeTheLoad) {
    MenuWorld w;
    engine::SimulatedAnalytics::Options options;
    options.checkDuration = std::chrono::milliseconds(0);
    auto simulated = std::make_unique<engine::SimulatedAnalytics>(options);
    // SetAnalytics takes ownership, so the raw pointer is kept first to read the events later.
    engine::SimulatedAnalytics* sdk = simulated.get();
    w.world.SetAnalytics(std::move(simulated));
    w.world.RegisterScene(4, "Chaos", [] {});
    w.world.Build([&] { w.world.CreateObject("Analytics")->AddComponent<Analytics::GameAnalytics>(); });
    // The check has to finish before the next step, in which the facade becomes usable.
    sdk->WaitForCheck();
    w.world.Step();
    ASSERT_TRUE(Analytics::GameAnalytics::gameAnalytics->canUseAnalytics());
    w.menu->StartLevel(4);
    // Read before the step that loads the scene, which proves the event was sent first.
    ASSERT_EQ(sdk->events().size(), 1u);
    EXPECT_EQ(sdk->events()[0].name, "start_level_4");
    EXPECT_TRUE(sdk->events()[0].parameters.empty());
    w.world.Step();
    EXPECT_EQ(w.world.ActiveScene().buildIndex, 4);
}

}  // namespace
