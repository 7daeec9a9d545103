/*
 * Checks the rating prompt, which requests a ticket from the review service when it starts and
 * spends it on a launch when StartOpen is called. The "Rated" setting is set once a launch has
 * ended; while it is 1, StartOpen only starts a timer. Timers of 300 s of real time, one of them
 * begun at start-up, clear the setting again. One prompt survives scene changes, so the tests
 * reach it through AppRating::Instance, advance in 0.1 s frames and read the setting, the log and
 * the service's counters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "backends/review_sim.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "services/app_rating.h"
#include "support/test_world.h"

namespace {

using engine::LogLevel;
using engine::Settings;
using engine::SimulatedReview;

// The review service answers a request in 0.45 s and a launch in 0.95 s (off the 0.1 s frame
// grid). Scene 1 is a level with the prompt, scene 0 the menu without one, scene 2 a level
// with a prompt of its own.
struct ReviewWorld : TestWorld {
    SimulatedReview* store = nullptr;

    explicit ReviewWorld(SimulatedReview::Options options = Quick()) {
        auto simulated = std::make_unique<SimulatedReview>(std::move(options));
        // Kept before ownership moves to the world, so tests can read the counters.
        store = simulated.get();
        world.SetReview(std::move(simulated));
        world.RegisterScene(0, "Menu", [] {});
        world.RegisterScene(1, "Level", [] { engine::CreateObject("Rating")->AddComponent<AppRating>(); });
        world.RegisterScene(2, "Other Level", [] { engine::CreateObject("Rating")->AddComponent<AppRating>(); });
    }
    static SimulatedReview::Options Quick() {
        SimulatedReview::Options options;
        options.requestSec = 0.45;
        options.launchSec = 0.95;
        return options;
    }
    // Dereferences without a check, so a scene with a prompt must have been opened and the prompt
    // must still exist.
    AppRating& rating() { return *AppRating::Instance.get(); }
    void RunFor(double seconds) { world.RunFor(seconds, 0.1); }
    // The player goes back from the level to the menu, as the pause screen does it.
    void BackToMenu() {
        world.LoadScene(0);
        // Called right after the load request with no frame between, so the launch starts before
        // the menu's first frame and has to outlast the change of scene.
        rating().StartOpen();
    }
};

TEST(AppRating, TheFirstMenuReturnLaunchesTheDialogAndMarksItRated) {
    ReviewWorld w;
    w.world.OpenScene(1);
    w.RunFor(1);
    ASSERT_TRUE(w.rating()._reviewInfo) << "the ticket has arrived";

    w.BackToMenu();
    w.world.Step(0.1);
    EXPECT_EQ(w.log->Count("Rated!"), 1);
    EXPECT_EQ(Settings::GetInt("Rated"), 0) << "not before the launch has ended";
    // Together with the step above this makes 1.6 s, enough for the 0.95 s launch to end.
    w.RunFor(1.5);
    EXPECT_EQ(w.store->dialogsShown(), 1);
    EXPECT_EQ(Settings::GetInt("Rated"), 1) << "the prompt outlives the level it was started from";
    EXPECT_FALSE(w.rating()._reviewInfo) << "the ticket is used up";
    EXPECT_EQ(w.world.ActiveScene().buildIndex, 0);
}

TEST(AppRating, AReturnSoonAfterARatingOnlyStartsAnotherTimer) {
    ReviewWorld w;
    w.world.OpenScene(1);
    w.RunFor(10);
    w.BackToMenu();
    w.RunFor(10);
    ASSERT_EQ(Settings::GetInt("Rated"), 1);

    // This is 20 s after start-up and Rated is 1, so the timer started here is due at 320 s.
    w.rating().StartOpen();
    w.RunFor(0.5);
    EXPECT_EQ(w.log->Count("Already rated"), 1);
    EXPECT_EQ(w.store->launches(), 1) << "no second launch";

    w.RunFor(281);  // 301.5 s after start-up: the start-up timer has cleared the flag
    EXPECT_EQ(Settings::GetInt("Rated"), 0);
    // Set again by hand so that the second timer has something to clear. The checks fall at 319.5
    // s and 320.5 s, either side of 320. The first one also shows that the return at 10 s started
    // no timer, which would have ended near 310 s.
    Settings::SetInt("Rated", 1);
    w.RunFor(18);
    EXPECT_EQ(Settings::GetInt("Rated"), 1);
    w.RunFor(1);  // the second return's own timer ends 300 s after it
    EXPECT_EQ(Settings::GetInt("Rated"), 0);
}

TEST(AppRating, TheTimerRunsInRealTimeThroughAPause) {
    ReviewWorld w;
    Settings::SetInt("Rated", 1);
    w.world.OpenScene(1);
    w.world.Step(0.1);
    // One frame has already passed, so the checks below fall at 299.6 s and 300.6 s, either side
    // of the 300 s limit.
    engine::Time::SetTimeScale(0);
    w.RunFor(299.5);
    EXPECT_EQ(Settings::GetInt("Rated"), 1);
    w.RunFor(1);
    EXPECT_EQ(Settings::GetInt("Rated"), 0) << "300 s of real time, though the game stood still";
    EXPECT_EQ(engine::Time::timeScale(), 0);
}

TEST(AppRating, WithoutATicketTheLaunchFailsAndRatedStaysClear) {
    SimulatedReview::Options options = ReviewWorld::Quick();
    // No ticket ever arrives. "Rated!" is still logged, because that line comes before the outcome
    // of the launch is known.
    options.requestError = engine::ReviewErrorCode::ErrorRequestingFlow;
    ReviewWorld w(options);
    w.world.OpenScene(1);
    w.RunFor(1);
    EXPECT_TRUE(w.log->Contains(LogLevel::Debug, "ErrorRequestingFlow"));
    EXPECT_FALSE(w.rating()._reviewInfo);

    w.BackToMenu();
    w.RunFor(1.5);
    EXPECT_EQ(w.log->Count("Rated!"), 1);
    EXPECT_EQ(w.log->Count("Error of requesting"), 1);
    EXPECT_EQ(Settings::GetInt("Rated"), 0);
    EXPECT_EQ(w.store->dialogsShown(), 0);
}

TEST(AppRating, ASecondLaunchInOneLifeHasNoTicket) {
    ReviewWorld w;
    w.world.OpenScene(1);
    w.RunFor(1);
    w.BackToMenu();
    w.RunFor(1.5);
    // Cleared so that StartOpen tries a launch again and does not stop at "Already rated". The
    // first launch used up the ticket, so this one ends in the error.
    Settings::SetInt("Rated", 0);
    w.rating().StartOpen();
    w.RunFor(1.5);
    EXPECT_EQ(w.log->Count("Error of requesting"), 1);
    EXPECT_EQ(w.store->dialogsShown(), 1);
}

TEST(AppRating, ALaterPromptRemovesItselfAndTheFirstKeepsItsState) {
    ReviewWorld w;
    w.world.OpenScene(1);
    w.RunFor(1);
    AppRating* first = &w.rating();
    w.world.OpenScene(2);
    // Gives the later prompt a frame to remove itself before the objects are counted.
    w.world.Step(0.1);
    EXPECT_EQ(AppRating::Instance.get().get(), first);
    EXPECT_EQ(engine::FindObjectsOfType<AppRating>().size(), 1u);
    EXPECT_TRUE(first->_reviewInfo);
    EXPECT_EQ(w.store->requests(), 1) << "one ticket request per run";
}

TEST(AppRating, DestroyedDuringTheLaunchItLeavesRatedAlone) {
    ReviewWorld w;
    w.world.OpenScene(1);
    w.RunFor(1);
    w.rating().StartOpen();
    w.world.Step(0.1);
    // Destroyed 0.1 s into a 0.95 s launch; the 1.5 s that follow would have been enough for it to
    // end and set Rated.
    engine::Destroy(&w.rating().gameObject());
    w.RunFor(1.5);
    EXPECT_EQ(w.log->Count("Rated!"), 1);
    EXPECT_EQ(Settings::GetInt("Rated"), 0) << "the routine stopped at its wait";
}

}  // namespace
