/*
 * Checks which events the analytics facade passes on to a simulated SDK, and when. The facade
 * starts disabled and is enabled once the SDK's dependency check has succeeded; until then, or
 * after a failure, events are thrown away. The check runs on its own thread and is held until a
 * test calls FinishCheck, so the states before and after it can be examined without a race. The
 * tests then call the facade, or click a menu button that does, and read what arrived from the
 * SDK's event list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "backends/analytics_sim.h"
#include "content/chaos_level.h"
#include "content/drift_level.h"
#include "content/main_menu_scene.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "services/game_analytics.h"
#include "support/test_world.h"

namespace {

using Analytics::GameAnalytics;
using engine::AnalyticsStatus;
using engine::LogLevel;
using engine::SimulatedAnalytics;

// Holding the check and giving it no duration puts its end entirely in the test's hands. The
// status decides whether it then succeeds or fails.
SimulatedAnalytics::Options Held(AnalyticsStatus status = AnalyticsStatus::Available) {
    SimulatedAnalytics::Options options;
    options.checkDuration = std::chrono::milliseconds(0);
    options.status = status;
    options.holdCheck = true;
    return options;
}

// A world whose analytics SDK is the simulation with a check that ends only when the test lets
// it, and a scene (0) that holds the facade.
struct AnalyticsWorld : TestWorld {
    // Not owned: the world holds the SDK, so this is valid only as long as the world is.
    SimulatedAnalytics* sdk = nullptr;

    explicit AnalyticsWorld(SimulatedAnalytics::Options options = Held()) {
        auto simulated = std::make_unique<SimulatedAnalytics>(std::move(options));
        // Taken before the move below, which leaves `simulated` empty.
        sdk = simulated.get();
        // Comes before OpenScene, so that the SDK is in place when the scene's facade is created.
        world.SetAnalytics(std::move(simulated));
        world.RegisterScene(0, "Menu", [] { engine::CreateObject("Analytics")->AddComponent<GameAnalytics>(); });
        world.RegisterScene(1, "Level", [] { engine::CreateObject("Analytics")->AddComponent<GameAnalytics>(); });
        world.OpenScene(0);
    }
    // Needs a facade to exist; the constructor sees to that by opening scene 0.
    GameAnalytics& facade() { return *GameAnalytics::gameAnalytics.get(); }
    // Lets the check end and the outcome arrive in the next frame.
    void FinishCheck() {
        // The order matters. Waiting for a check still held would never return, and stepping
        // before it has ended could leave the outcome for a later frame.
        sdk->ReleaseCheck();
        sdk->WaitForCheck();
        world.Step();
    }
};

TEST(GameAnalytics, EventsBeforeTheCheckAreDroppedNotQueued) {
    AnalyticsWorld w;
    // Time alone does not end a held check, so the facade is still disabled after these frames.
    w.world.RunFor(0.5);
    w.facade().StartLevel(3);
    w.facade().BannerAd();
    w.facade().LogEvent("early");
    EXPECT_FALSE(w.facade().canUseAnalytics());
    EXPECT_EQ(w.log->CountLevel(LogLevel::Debug), 0) << "a dropped level start writes nothing either";

    w.FinishCheck();
    EXPECT_TRUE(w.facade().canUseAnalytics());
    EXPECT_TRUE(w.sdk->events().empty()) << "nothing held back is sent late";

    w.facade().StartLevel(3);
    ASSERT_EQ(w.sdk->events().size(), 1u);
    EXPECT_EQ(w.sdk->events()[0].name, "start_level_3");
    EXPECT_TRUE(w.sdk->events()[0].parameters.empty());
    EXPECT_EQ(w.log->CountLevel(LogLevel::Debug), 1) << "the level start is named in a debug line";
}

TEST(GameAnalytics, ALevelStartedFromTheMenuCountsOnlyOnceTheCheckHasSucceeded) {
    AnalyticsWorld w;
    content::RegisterMainMenuScene(w.world);
    w.world.RegisterScene(content::kDriftLevel, "Drift", [] {});
    w.world.RegisterScene(content::kChaosLevel, "Chaos", [] {});
    // Goes back to the menu for each round, since the click before it has left for a level. The
    // last step lets the scene change happen before the caller looks at the active scene.
    const auto play = [&w](const char* button) {
        w.world.OpenScene(content::kMainMenuScene);
        w.world.Step();
        engine::GameObject::Find(button)->GetComponent<engine::Button>()->Click();
        w.world.Step();
    };
    play("Drift");
    // The level opens all the same: a disabled facade costs the event, not the game.
    EXPECT_EQ(w.world.ActiveScene().buildIndex, content::kDriftLevel);
    EXPECT_TRUE(w.sdk->events().empty()) << "started before the check ended";

    w.FinishCheck();
    play("Chaos");
    EXPECT_EQ(w.world.ActiveScene().buildIndex, content::kChaosLevel);
    ASSERT_EQ(w.sdk->events().size(), 1u);
    EXPECT_EQ(w.sdk->events()[0].name, "start_level_" + std::to_string(content::kChaosLevel));
}

TEST(GameAnalytics, EachOperationLogsItsEventAndParameters) {
    using Parameters = std::vector<std::pair<std::string, std::variant<std::string, std::int64_t>>>;
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*raise)(GameAnalytics&);
        const char* event;
        Parameters parameters;
    };
    // The odd inputs show that values pass through unaltered: level -1 gives "start_level_-1", -7
    // stays -7, and quotes in a name are not escaped.
    const Case cases[] = {
        {"banner", [](GameAnalytics& a) { a.BannerAd(); }, "ad_impression", {{"Ad_Type", std::string("Banner_Ad")}}},
        {"interstitial", [](GameAnalytics& a) { a.InterstitialAd(); }, "ad_impression",
         {{"Ad_Type", std::string("Interstitial_Ad")}}},
        {"rewarded", [](GameAnalytics& a) { a.RewardedAd(); }, "ad_impression", {{"Ad_Type", std::string("Rewarded_Ad")}}},
        {"level up", [](GameAnalytics& a) { a.LevelUp(-7); }, "level_up", {{"level", std::int64_t{-7}}}},
        {"purchase", [](GameAnalytics& a) { a.InAppPurchaseEvent(); }, "purchase", {}},
        {"named", [](GameAnalytics& a) { a.LogEvent("Shop \"opened\""); }, "Shop \"opened\"", {}},
        {"level start", [](GameAnalytics& a) { a.StartLevel(-1); }, "start_level_-1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalyticsWorld w;
        w.FinishCheck();
        c.raise(w.facade());
        ASSERT_EQ(w.sdk->events().size(), 1u);
        const SimulatedAnalytics::LoggedEvent& event = w.sdk->events()[0];
        EXPECT_EQ(event.name, c.event);
        Parameters got;
        // Copied into pairs so that the lists can be compared as a whole. Comparing variants
        // checks the type too: a level sent as the text "-7" would not equal the integer.
        for (const auto& p : event.parameters) got.emplace_back(p.name, p.value);
        EXPECT_EQ(got, c.parameters);
    }
}

TEST(GameAnalytics, AFailedCheckWritesOneErrorAndKeepsEveryEventOut) {
    AnalyticsWorld w(Held(AnalyticsStatus::UnavailableMissing));
    w.FinishCheck();
    // More frames after the failure, so an error repeated every frame would be counted below.
    w.world.RunFor(1);
    EXPECT_TRUE(w.log->Contains(LogLevel::Error, "Could not resolve all analytics dependencies: UnavailableMissing"));
    EXPECT_EQ(w.log->CountLevel(LogLevel::Error), 1);
    w.facade().StartLevel(2);
    w.facade().RewardedAd();
    w.facade().LevelUp(4);
    EXPECT_FALSE(w.facade().canUseAnalytics());
    EXPECT_TRUE(w.sdk->events().empty());
}

TEST(GameAnalytics, TheFirstFacadeOutlivesSceneLoadsAndLaterOnesRemoveThemselves) {
    AnalyticsWorld w;
    GameAnalytics* first = &w.facade();
    w.FinishCheck();
    w.world.OpenScene(1);
    // Gives the second scene's facade a frame in which to remove itself.
    w.world.Step();
    EXPECT_EQ(GameAnalytics::gameAnalytics.get().get(), first);
    EXPECT_EQ(engine::FindObjectsOfType<GameAnalytics>().size(), 1u) << "the level's own facade is gone";
    // The survivor keeps the result of the check it has already made; the test does not release
    // another one.
    EXPECT_TRUE(first->canUseAnalytics()) << "still enabled after the load";
    first->StartLevel(1);
    EXPECT_EQ(w.sdk->events().size(), 1u);
}

TEST(GameAnalytics, AWorldWithoutAnSdkStaysDisabled) {
    TestWorld w;
    w.world.Build([] { engine::CreateObject("Analytics")->AddComponent<GameAnalytics>(); });
    w.world.RunFor(1);
    GameAnalytics& facade = *GameAnalytics::gameAnalytics.get();
    facade.StartLevel(1);
    facade.BannerAd();
    EXPECT_FALSE(facade.canUseAnalytics());
    // Having no SDK is silent, unlike a failed check, which writes an error.
    EXPECT_EQ(w.log->lines().size(), 0u);
}

TEST(GameAnalytics, AWorldShutDownDuringTheCheckEndsItsThread) {
    // Held by pointer so that the world can be destroyed inside the test. If the check's thread
    // were not stopped, the test would hang there and not fail an expectation.
    auto w = std::make_unique<AnalyticsWorld>();
    w->world.RunFor(0.2);
    EXPECT_FALSE(w->facade().canUseAnalytics());
    // Held forever otherwise: the SDK must stop and join its check when the world goes.
    w.reset();
}

}  // namespace
