/*
 * Plays one long session through the menu, the garage, the city, the pause screen, the menu again
 * and the drift level, with simulated ads, analytics and review services attached. SessionWorld
 * hands the services to the world first, then registers the scenes and opens the menu. The steps
 * depend on each other: the agreement, the analytics check, the stopped clock and the stored
 * volume all carry over from one scene to the next. That is what this test covers beyond the tests
 * of single scenes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "backends/analytics_sim.h"
#include "backends/review_sim.h"
#include "content/city_scene.h"
#include "content/game_scenes.h"
#include "content/main_menu_scene.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "services/ads_manager.h"
#include "services/ads_world.h"
#include "services/pause_ui.h"
#include "services/policy_agreement.h"
#include "support/temp_dir.h"

namespace {

using engine::Settings;
using engine::Time;

// The whole game in one process on the virtual clock, with the simulated ads, analytics (events
// to a file) and store review services, started at the main menu.
struct SessionWorld : AdsTestWorld {
    TempDir dir;
    // Both pointers only observe: the world owns the services and must outlive their use.
    engine::SimulatedAnalytics* analytics = nullptr;
    engine::SimulatedReview* review = nullptr;

    SessionWorld() {
        engine::SimulatedAnalytics::Options options;
        options.eventsPath = dir.File("events.jsonl");
        options.checkDuration = std::chrono::milliseconds(0);
        auto simulatedAnalytics = std::make_unique<engine::SimulatedAnalytics>(options);
        // Taken before the move, because the unique_ptr is empty afterwards.
        analytics = simulatedAnalytics.get();
        world.SetAnalytics(std::move(simulatedAnalytics));
        auto simulatedReview = std::make_unique<engine::SimulatedReview>();
        review = simulatedReview.get();
        world.SetReview(std::move(simulatedReview));
        content::RegisterGameScenes(world, {"https://game.test/", "NONE", false});
        world.OpenScene(content::kMainMenuScene);
    }

    // Fails when no button has the name, so a missing button is reported here and not as a wrong
    // scene later. The assertion ends only this helper, not the test.
    static void Click(const std::string& name) {
        bool clicked = false;
        for (engine::Button* b : engine::FindObjectsOfType<engine::Button>()) {
            if (b->gameObject().name != name) continue;
            b->Click();
            clicked = true;
        }
        ASSERT_TRUE(clicked) << "no button " << name;
    }
    // Reads the file anew at each call, so it shows what has been written up to that moment.
    std::string EventsFile() const {
        std::ifstream in(dir.File("events.jsonl"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST(MenuSession, MenuGarageCityPauseAndBackToTheMenu) {
    SessionWorld w;
    Settings::SetFloat("Volume", 0.7f);
    w.RunFor(0.5);

    // A first run: the agreement is asked for and given.
    ASSERT_FALSE(PolicyAgreement::IsCompleted());
    SessionWorld::Click("Accept");
    w.RunFor(0.1);
    EXPECT_TRUE(PolicyAgreement::IsCompleted());

    // The check has to be over, and a few frames run, before the garage opens; the event for that
    // level is expected to be recorded right away.
    w.analytics->WaitForCheck();
    w.RunFor(0.1);
    SessionWorld::Click("Garage");
    w.RunFor(0.2);
    ASSERT_EQ(w.world.ActiveScene().buildIndex, 1);
    // Exactly one event: opening the main menu must not have logged a level start.
    ASSERT_EQ(w.analytics->events().size(), 1u);
    EXPECT_EQ(w.analytics->events()[0].name, "start_level_1");
    EXPECT_EQ(w.EventsFile(), engine::SimulatedAnalytics::JsonLine(w.analytics->events()[0]) + "\n");

    SessionWorld::Click("Chose");
    w.RunFor(0.2);
    ASSERT_EQ(w.world.ActiveScene().buildIndex, content::kCityScene);
    PauseUI* pause = engine::FindObjectOfType<PauseUI>();
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(Time::timeScale(), 1);

    w.world.input().PressKey(engine::KeyCode::Tab);
    w.world.Step(0.1);
    w.world.input().ReleaseKey(engine::KeyCode::Tab);
    // The sound goes silent in the same frame as the key press, ahead of the clock.
    EXPECT_EQ(engine::AudioListener::volume(), 0);
    EXPECT_EQ(Time::timeScale(), 1) << "the clock stops one frame later";
    w.world.Step(0.1);
    EXPECT_TRUE(pause->isOnPause);
    EXPECT_EQ(Time::timeScale(), 0);
    w.RunFor(0.5);

    // Compared as a difference, so interstitials shown earlier in the session do not matter.
    const int interstitialsBefore = w.ads->interstitialsShown();
    SessionWorld::Click("Menu");
    w.RunFor(0.1);
    EXPECT_EQ(w.world.ActiveScene().buildIndex, content::kMainMenuScene);
    EXPECT_TRUE(AdsManager::Instance->IsInAd());
    EXPECT_TRUE(engine::AudioListener::pause()) << "silent while the interstitial is open";
    // Long enough for the interstitial to close by itself; the world keeps stepping although the
    // time scale is 0.
    w.RunFor(5);
    EXPECT_EQ(w.ads->interstitialsShown(), interstitialsBefore + 1);
    EXPECT_FALSE(AdsManager::Instance->IsInAd());
    // After the ad the menu plays at the stored volume, but the clock stays stopped: only a
    // pause screen's first frame starts it again.
    EXPECT_FLOAT_EQ(engine::AudioListener::volume(), 0.7f);
    EXPECT_FALSE(engine::AudioListener::pause());
    EXPECT_EQ(Time::timeScale(), 0);
    // Returning to the menu asks for a review once, and the stored flag records that it was done.
    EXPECT_EQ(w.review->launches(), 1);
    EXPECT_EQ(w.review->dialogsShown(), 1);
    EXPECT_EQ(Settings::GetInt("Rated"), 1);

    SessionWorld::Click("Drift");
    w.RunFor(0.2);
    EXPECT_EQ(w.world.ActiveScene().buildIndex, 3);
    EXPECT_EQ(Time::timeScale(), 1);
    EXPECT_EQ(w.analytics->events().back().name, "start_level_3");
}

}  // namespace
