/*
 * Runs a DriftTimer in a small level and checks its countdown, its end and the reward it shows.
 * TimerWorld opens level 3 with the timer, its two labels and, on request, a drift and a chaos
 * manager. When the count reaches zero the timer has the managers that exist commit, then shows
 * FutureMoney, so the reward depends on which of them wrote that key last.
 */
#include <gtest/gtest.h>

#include <string>

#include "challenges/chaos_manager.h"
#include "challenges/drift_manager.h"
#include "challenges/drift_timer.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "support/test_world.h"

namespace {

constexpr double kFrame = 1.0 / 64.0;

// Level 3 with a countdown and, as asked, the challenge managers it ends.
struct TimerWorld : TestWorld {
    DriftTimer* timer = nullptr;
    DriftManager* drift = nullptr;
    ChaosManager* chaos = nullptr;

    // The scene is opened here, so the component pointers are set when the constructor returns;
    // `drift` and `chaos` stay null unless asked for.
    explicit TimerWorld(bool withDrift, bool withChaos = false, int seconds = 60) {
        world.RegisterScene(3, "Timed Level", [=, this] {
            engine::GameObject* hud = engine::CreateObject("Level Timer");
            timer = hud->AddComponent<DriftTimer>();
            timer->timer = seconds;
            timer->timerText = engine::CreateObject("Time", &hud->transform())->AddComponent<engine::RichTextLabel>();
            timer->moneyText = engine::CreateObject("Reward", &hud->transform())->AddComponent<engine::RichTextLabel>();
            if (withChaos) chaos = engine::CreateObject("Chaos")->AddComponent<ChaosManager>();
            if (withDrift) drift = engine::CreateObject("Drift")->AddComponent<DriftManager>();
        });
        world.OpenScene(3);
    }

    void RunFor(double seconds) { world.RunFor(seconds, kFrame); }
    std::string Shown() const { return timer->timerText->GetText(); }
    std::string Reward() const { return timer->moneyText->GetText(); }
};

TEST(DriftTimer, CountsDownOnceASecondFromItsFirstFrame) {
    TimerWorld w(true);
    w.world.Step(kFrame);
    EXPECT_EQ(w.Shown(), "60");
    w.RunFor(0.95);
    EXPECT_EQ(w.Shown(), "60");
    // About 1.07 s after the start the first second has passed; the checks sit on either side of
    // the tick, so one frame more or less does not matter.
    w.RunFor(0.1);
    EXPECT_EQ(w.Shown(), "59");
    w.RunFor(1);
    EXPECT_EQ(w.Shown(), "58");
    EXPECT_FALSE(w.timer->moneyText->text.has_value());
    EXPECT_FALSE(w.timer->finished());
}

TEST(DriftTimer, KeepsCountingInRealTimeWhileTheGameIsPaused) {
    TimerWorld w(true);
    w.RunFor(10);
    engine::Time::SetTimeScale(0);
    const float frozen = engine::Time::time();
    // Ten seconds of play and 49.9 of pause make 59.9, so one second is still shown; the next 0.2
    // carries the count past 60.
    w.RunFor(49.9);
    EXPECT_EQ(w.Shown(), "1");
    EXPECT_FALSE(w.timer->finished());
    w.RunFor(0.2);
    EXPECT_EQ(w.Shown(), "0");
    EXPECT_TRUE(w.timer->finished());
    EXPECT_EQ(engine::Time::time(), frozen);
}

TEST(DriftTimer, AFreshLevelEndsWithTheDriftCommitAndShowsPlusZero) {
    TimerWorld w(true);
    engine::Settings::SetInt("FutureMoney", 640);  // another level's reward
    w.RunFor(60.1);
    ASSERT_TRUE(w.timer->finished());
    // The drift manager holds no points, so its commit replaces the old 640 with 0 before the
    // timer reads the reward.
    EXPECT_EQ(w.Reward(), "+0");
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -7), 0);
    EXPECT_FALSE(w.settings->Get("DtimeHS3").has_value());
    // Ended once: nothing runs on past zero.
    w.RunFor(5);
    EXPECT_EQ(w.Shown(), "0");
}

TEST(DriftTimer, TheRewardIsTheLevelTotalOfTheManagerThatCommitsLast) {
    struct Case {
        bool drift;
        bool chaos;
        const char* reward;
    };
    const Case cases[] = {
        {true, true, "+25"},   // the drift commit comes after the chaos one
        {false, true, "+80"},
        {true, false, "+25"},
        {false, false, "+12"},  // nothing commits: what the store held
    };
    for (const Case& c : cases) {
        TimerWorld w(c.drift, c.chaos, 2);
        // Seeded after the scene opens but before the countdown ends, so it survives only if no
        // manager commits.
        engine::Settings::SetInt("FutureMoney", 12);
        // The totals are set by hand; with nothing held in the current drift, the commit writes
        // the 25 unchanged.
        if (w.drift) w.drift->totalDriftScore = 25;
        if (w.chaos) w.chaos->totalScore = 80;
        w.RunFor(2.1);
        ASSERT_TRUE(w.timer->finished());
        EXPECT_EQ(w.Reward(), c.reward) << c.drift << c.chaos;
        if (c.chaos) {
            // The chaos record is stored even when the drift commit then overwrites the reward.
            EXPECT_EQ(ChaosManager::GetBestChaosScore(3), 80);
        }
    }
}

TEST(DriftTimer, AShortCountdownShowsEverySecondDownToZero) {
    TimerWorld w(false, false, 3);
    std::string seen;
    for (int frame = 0; frame < 4 * 64; ++frame) {
        w.world.Step(kFrame);
        // Adds the label whenever its last character changes, which is enough for one-digit
        // counts. A skipped or repeated number would show in the string, and the fourth second
        // shows that the count stops at 0.
        if (seen.empty() || seen.back() != w.Shown().back()) seen += w.Shown();
    }
    EXPECT_EQ(seen, "3210");
    EXPECT_TRUE(w.timer->finished());
}

}  // namespace
