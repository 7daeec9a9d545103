/*
 * Drives a DriftManager with a body whose velocity is set by hand, and checks when a slide counts
 * as a drift, how its score grows, when it is committed and what reaches the labels, panels, log
 * and settings store. DriftWorld builds the scene, binds the body and steps one frame per call to
 * Frame; the manager judges that frame from the body's velocity and forward. Drifting frames add
 * to gainedDriftScore, and a commit, through StopDrift or a gap of more than 3 s, moves the whole
 * points into totalDriftScore, FutureMoney and, if better, the level's records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "challenges/drift_manager.h"
#include "platform/physics.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"
#include "platform/vehicle.h"
#include "support/test_world.h"
#include "vehicle/stock_car.h"

namespace {

constexpr int kLevel = 3;
constexpr double kFrame = 1.0 / 64.0;  // exact in binary, so gaps can be met to the bit

// A velocity of `speed` at `degrees` from the body's forward (+z), in the ground plane.
engine::Vector3 Slide(float speed, float degrees) {
    const float r = glm::radians(degrees);
    return {speed * std::sin(r), 0, speed * std::cos(r)};
}

const engine::Vector3 kDrifting = Slide(12, 45);
const engine::Vector3 kStraight = Slide(12, 0);

// Level 3 with a drift manager, its HUD, and a weightless body whose velocity each frame sets.
struct DriftWorld : TestWorld {
    DriftManager* manager = nullptr;
    engine::Rigidbody* body = nullptr;
    engine::Canvas* canvas = nullptr;

    // Opening the scene runs the lambda, which fills the three pointers; they are null until then,
    // so the body can be bound only after OpenScene.
    DriftWorld() {
        world.RegisterScene(kLevel, "Drift Test", [this] {
            engine::GameObject* hud = engine::CreateObject("Drift HUD");
            canvas = hud->AddComponent<engine::Canvas>();
            manager = hud->AddComponent<DriftManager>();
            auto label = [hud](const char* name) {
                return engine::CreateObject(name, &hud->transform())->AddComponent<engine::RichTextLabel>();
            };
            auto* current = engine::CreateObject("Current Drift", &hud->transform())->AddComponent<engine::UIContainer>();
            // Both panels begin hidden so that a test can tell a panel the manager has shown from
            // one it left alone.
            current->startHidden = true;
            auto* best = engine::CreateObject("Best Drift", &hud->transform())->AddComponent<engine::UIContainer>();
            best->startHidden = true;
            manager->_currentDriftContainer = current;
            manager->_HSDriftContainer = best;
            manager->_totalDriftScore = label("Total");
            manager->_gainDriftScore = label("Gain");
            manager->_gainDriftMultiplier = label("Multiplier");
            manager->_HSDriftScore = label("Best Score");

            engine::GameObject* slider = engine::CreateObject("Slider");
            body = slider->AddComponent<engine::Rigidbody>();
            // With gravity and both drags off, nothing but Frame's own calls should change the
            // velocity the manager measures.
            body->SetUseGravity(false);
            body->SetDrag(0);
            body->SetAngularDrag(0);
        });
        world.OpenScene(kLevel);
        // Binding the body directly bypasses InitializeDrift, so these tests need no
        // GameController and no car.
        manager->playerRB = body;
    }

    // Sets the motion before stepping, so the manager sees `velocity` in this very frame. Spin is
    // cleared as well: a turning body would change its forward, and with it the drift angle that
    // the test chose.
    void Frame(engine::Vector3 velocity, double seconds = kFrame) {
        body->SetVelocity(velocity);
        body->SetAngularVelocity({0, 0, 0});
        world.Step(seconds);
    }
    void Frames(int count, engine::Vector3 velocity) {
        for (int i = 0; i < count; ++i) Frame(velocity);
    }
    std::string Text(const engine::Ref<engine::RichTextLabel>& label) const { return label->GetText(); }
    // A drift is counted by its "StartDrift" log entry, so a continued drift adds nothing to this
    // number.
    int Starts() const { return log->Count("StartDrift"); }
};

// ---- what counts as drifting ----

struct Threshold {
    const char* what;
    engine::Vector3 velocity;
    bool drifting;
};

TEST(DriftTest, EveryLimitIsStrict) {
    // Each row leaves one limit to decide. The speed rows move along +x, 90 degrees from forward
    // and inside the angle limits; the `Slide(20, ...)` rows have a speed well between 6 and 400,
    // so the angle alone settles them.
    const Threshold cases[] = {
        {"speed exactly the required speed", {6, 0, 0}, false},
        {"speed just above it", {6.001f, 0, 0}, true},
        {"speed 400", {400, 0, 0}, false},
        {"speed just below 400", {399.9f, 0, 0}, true},
        {"angle just below 100", Slide(20, 99.9f), true},
        {"angle just above 100", Slide(20, 100.1f), false},
        {"sliding backwards", Slide(20, 180), false},
        {"nearly backwards", Slide(20, 175), false},
        {"straight ahead", Slide(20, 0), false},
        {"standing still", {0, 0, 0}, false},
    };
    DriftWorld w;
    const engine::Vector3 forward = w.body->transform().forward();
    for (const Threshold& c : cases) {
        EXPECT_EQ(w.manager->IsDrifting(c.velocity, forward), c.drifting) << c.what;
    }
}

TEST(DriftTest, TheAngleMustExceedTheRequiredOneAsMeasured) {
    DriftWorld w;
    const engine::Vector3 forward = w.body->transform().forward();
    const engine::Vector3 velocity = Slide(20, 27);
    // The limit is set from the measured angle, not from 27, because the trip through sine, cosine
    // and the angle calculation may not return 27 to the bit.
    const float measured = DriftManager::DriftAngle(forward, velocity);
    EXPECT_NEAR(measured, 27, 1e-3);
    w.manager->RequiredDriftAngle = measured;
    EXPECT_FALSE(w.manager->IsDrifting(velocity, forward));
    // The largest float below the measured angle is the smallest possible step, so this and the
    // equal case above together pin the comparison as strictly greater.
    w.manager->RequiredDriftAngle = std::nextafter(measured, 0.0f);
    EXPECT_TRUE(w.manager->IsDrifting(velocity, forward));
}

TEST(DriftTest, TheAngleIsUnsignedAndThreeDimensional) {
    const engine::Vector3 forward{0, 0, 1};
    EXPECT_NEAR(DriftManager::DriftAngle(forward, Slide(5, -60)), 60, 1e-3);
    EXPECT_NEAR(DriftManager::DriftAngle(forward, {0, 5, 5}), 45, 1e-3);  // a jump counts too
    EXPECT_NEAR(DriftManager::DriftAngle(forward, {0, 0, -3}), 180, 1e-3);
    // A zero vector has no direction, so the angle is defined as 0 here; a body at rest therefore
    // counts as straight ahead instead of yielding NaN.
    EXPECT_EQ(DriftManager::DriftAngle(forward, {0, 0, 0}), 0);
}

TEST(DriftTest, TheRealFrameTestUsesTheBodysOwnForward) {
    DriftWorld w;
    // Turned 90 degrees: a velocity along +x is now straight ahead, one along +z a slide.
    w.body->transform().SetEulerAngles({0, 90, 0});
    w.Frames(3, {12, 0, 0});
    EXPECT_EQ(w.Starts(), 0);
    // At 12 units per second and 90 degrees from the turned forward this is a slide. Three such
    // frames are one drift, hence a single start.
    w.Frames(3, {0, 0, 12});
    EXPECT_EQ(w.Starts(), 1);
    EXPECT_GT(w.manager->gainedDriftScore, 0);
}

// ---- one drift ----

TEST(DriftScoring, TheFirstDriftingFrameStartsADriftAndScoresByTheFormula) {
    DriftWorld w;
    w.Frames(2, kStraight);
    EXPECT_EQ(w.Starts(), 0);
    EXPECT_TRUE(w.manager->_currentDriftContainer->IsHidden());

    // The two straight frames before this one show that the start, the panel and the score all
    // come from the first drifting frame and not from opening the scene.
    w.Frame(kDrifting);
    EXPECT_EQ(w.Starts(), 1);
    EXPECT_FALSE(w.manager->_currentDriftContainer->IsHidden());
    EXPECT_FLOAT_EQ(w.manager->driftStartTime, engine::Time::time());
    EXPECT_FLOAT_EQ(w.manager->lastValidDriftTime, engine::Time::time());
    // m = 1: 12^0.55 * 45^0.65 * (1/64) * 2
    const float first = w.manager->gainedDriftScore;
    // 12^0.55 is about 3.922 and 45^0.65 about 11.874; their product 46.57, times 1/64 and 2,
    // gives 1.4554. The score label shows whole points, so it reads 1.
    EXPECT_NEAR(first, 1.4554f, 1e-3f);
    EXPECT_EQ(w.Text(w.manager->_gainDriftMultiplier), "1.0X");
    EXPECT_NEAR(w.manager->_gainDriftMultiplier->fontSizeMax, 33.981f, 1e-3);
    EXPECT_EQ(w.Text(w.manager->_gainDriftScore), "1");

    w.Frame(kDrifting);
    // The second frame's multiplier comes from the score before its gain.
    const float m = 1 + std::pow(first, 0.57f) / 50;
    EXPECT_NEAR(w.manager->gainedDriftScore, first + m * first, 1e-4);
    EXPECT_EQ(w.Starts(), 1);
}

TEST(DriftScoring, LevelMultiplierScalesEveryGain) {
    DriftWorld plain;
    DriftWorld doubled;
    // Both worlds score a first frame from a held score of 0, so their combo multipliers are equal
    // and the ratio is exactly the level multiplier. Over more frames the larger score would raise
    // its own multiplier and the ratio would pass 2.
    doubled.manager->LevelMultiplier = 2;
    plain.Frame(kDrifting);
    doubled.Frame(kDrifting);
    EXPECT_FLOAT_EQ(doubled.manager->gainedDriftScore, 2 * plain.manager->gainedDriftScore);
}

struct MultiplierCase {
    float scoreBefore;
    const char* label;
    float fontSizeMax;
};

TEST(DriftScoring, TheMultiplierLabelShowsTenthsAndItsFontGrowsUpToSixty) {
    // Tenths are cut off, not rounded: a score of 12 gives 1 + 12^0.57 / 50 = 1.08 and shows 1.0X,
    // and 100000 gives 15.16 and shows 15.1X. The font follows the cut value, which is why 0 and
    // 12 share a size, and it stops at 60.
    const MultiplierCase cases[] = {
        {0, "1.0X", 33.981f},
        {12, "1.0X", 33.981f},
        {1000, "2.0X", 36.034f},
        {3000, "2.9X", 37.541f},
        {100000, "15.1X", 50.295f},
        {1000000, "53.6X", 60},
    };
    for (const MultiplierCase& c : cases) {
        DriftWorld w;
        // The first frame opens the drift. The score is then overwritten, and the next frame
        // computes its multiplier from exactly that value, before adding its own gain.
        w.Frame(kDrifting);
        w.manager->gainedDriftScore = c.scoreBefore;
        w.Frame(kDrifting);
        EXPECT_EQ(w.Text(w.manager->_gainDriftMultiplier), c.label) << c.scoreBefore;
        EXPECT_NEAR(w.manager->_gainDriftMultiplier->fontSizeMax, c.fontSizeMax, 2e-3) << c.scoreBefore;
    }
}

// ---- gaps ----

TEST(DriftGap, AGapOfExactlyTheRetrieveTimeContinuesTheSameDrift) {
    DriftWorld w;
    w.Frames(10, kDrifting);
    const float start = w.manager->driftStartTime;
    const float held = w.manager->gainedDriftScore;
    w.Frames(191, kStraight);  // the next drifting frame comes 192/64 = 3 s after the last
    // Straight frames inside the gap neither add to the held score nor take from it.
    EXPECT_FLOAT_EQ(w.manager->gainedDriftScore, held);
    w.Frame(kDrifting);
    EXPECT_EQ(w.Starts(), 1);
    EXPECT_FLOAT_EQ(w.manager->driftStartTime, start);
    EXPECT_GT(w.manager->gainedDriftScore, held);
    // Asking the store whether the key exists proves that no commit ran, which a read with a
    // default value could not.
    EXPECT_FALSE(w.settings->Get("FutureMoney").has_value());
}

TEST(DriftGap, OneFrameMoreWithoutDriftingCommits) {
    DriftWorld w;
    w.Frames(10, kDrifting);
    const float start = w.manager->driftStartTime;
    // Taken before the commit, because the commit resets gainedDriftScore to 0. The cast drops the
    // fraction, as the committed score does.
    const int score = static_cast<int>(w.manager->gainedDriftScore);
    ASSERT_GT(score, 0);
    // After these frames the gap is 192/64 = 3 s exactly, which is still allowed, so nothing has
    // been written yet.
    w.Frames(192, kStraight);
    EXPECT_FALSE(w.settings->Get("FutureMoney").has_value());
    w.Frame(kStraight);  // 3 s + 1/64 after the last drifting frame
    EXPECT_EQ(w.Text(w.manager->_gainDriftScore), "+" + std::to_string(score));
    EXPECT_EQ(w.Text(w.manager->_totalDriftScore), std::to_string(score));
    // The fallback of -7 is a value no commit produces here, so a key that was not written fails
    // the check.
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -7), score);
    EXPECT_EQ(engine::Settings::GetInt("DscoreHS3", -7), score);
    // The stored time runs from the first drifting frame to the commit, so it includes the gap:
    // the start is frame 1 and the commit frame 203, which gives 202/64 = 3.156 s.
    EXPECT_FLOAT_EQ(engine::Settings::GetFloat("DtimeHS3", -7), engine::Time::time() - start);
    EXPECT_TRUE(w.log->Contains(engine::LogLevel::Debug, "New DscoreHS"));
    EXPECT_TRUE(w.log->Contains(engine::LogLevel::Debug, "New DtimeHS"));
    EXPECT_EQ(w.manager->gainedDriftScore, 0);
    // -8 lies more than 3 s before game time 0, so the next drifting frame finds the gap exceeded
    // and opens a new drift, however early in the level it comes.
    EXPECT_FLOAT_EQ(w.manager->lastValidDriftTime, -8);
    // Only once: later straight frames do not commit again.
    w.Frames(300, kStraight);
    EXPECT_EQ(w.log->Count("New DscoreHS"), 1);
    EXPECT_EQ(w.manager->totalDriftScore, score);
}

TEST(DriftGap, AFrameTimeJumpPastTheGapStartsAFreshDriftThatKeepsTheHeldScore) {
    DriftWorld w;
    w.Frames(10, kDrifting);
    const float held = w.manager->gainedDriftScore;
    const float firstStart = w.manager->driftStartTime;
    // The gap is judged at the end of the frame. It is 4 s, so a new drift starts, but no frame
    // without drifting ran in between, and it is such a frame that would have committed the old
    // score.
    w.Frame(kDrifting, 4.0);  // one long frame, drifting at its end
    EXPECT_EQ(w.Starts(), 2);
    EXPECT_GT(w.manager->driftStartTime, firstStart + 3);
    EXPECT_GT(w.manager->gainedDriftScore, held);  // not reset: no commit came between
    EXPECT_FALSE(w.settings->Get("FutureMoney").has_value());
    EXPECT_EQ(w.manager->totalDriftScore, 0);
}

// ---- commits and records ----

TEST(DriftCommit, TheRecordIsTheBestSingleDriftAndTheRewardTheLevelTotal) {
    DriftWorld w;
    w.Frames(60, kDrifting);
    // StopDrift commits at once, without waiting for the 3 s gap.
    w.manager->StopDrift();
    const int first = engine::Settings::GetInt("DscoreHS3");
    const float firstTime = engine::Settings::GetFloat("DtimeHS3");
    ASSERT_GT(first, 0);
    // At the same speed and angle a third of the frames gives both a lower score and a shorter
    // time, 19/64 s against 59/64 s, so neither record may change.
    w.Frames(20, kDrifting);  // shorter and smaller
    const int second = static_cast<int>(w.manager->gainedDriftScore);
    w.manager->StopDrift();
    EXPECT_EQ(w.Starts(), 2);
    EXPECT_EQ(engine::Settings::GetInt("DscoreHS3"), first);
    EXPECT_FLOAT_EQ(engine::Settings::GetFloat("DtimeHS3"), firstTime);
    EXPECT_EQ(w.log->Count("New DscoreHS"), 1);
    // The total adds up the whole points of both drifts, and the reward is rewritten with that
    // total, so it must not be compared with the single-drift record.
    EXPECT_EQ(w.manager->totalDriftScore, first + second);
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney"), first + second);
    EXPECT_EQ(w.Text(w.manager->_totalDriftScore), std::to_string(first + second));
    EXPECT_EQ(engine::Settings::GetInt("Money", 0), 0);  // drifts never pay into money
}

TEST(DriftCommit, AZeroCommitShowsPlusZeroRewritesTheRewardAndStoresNoDriftTime) {
    DriftWorld w;
    engine::Settings::SetInt("FutureMoney", 999);  // left by another level
    // No drift ever started here, so StopDrift commits a held score of 0.
    w.Frames(30, kStraight);
    w.manager->StopDrift();
    EXPECT_EQ(w.Text(w.manager->_gainDriftScore), "+0");
    EXPECT_EQ(w.Text(w.manager->_totalDriftScore), "0");
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney"), 0);
    // A score record of 0 is stored, so this level's best score no longer reads as the -1 of a
    // level without a record.
    EXPECT_EQ(engine::Settings::GetInt("DscoreHS3", -7), 0);
    // Half a second of standing is not a drift of half a second.
    EXPECT_FALSE(w.settings->Get("DtimeHS3").has_value());
    EXPECT_EQ(DriftManager::GetBestDriftTime(kLevel), -1);
}

TEST(DriftCommit, RecordsAreReadPerLevelWithMinusOneWhenNeverStored) {
    DriftWorld w;
    EXPECT_EQ(DriftManager::GetBestDriftScore(3), -1);
    EXPECT_EQ(DriftManager::GetBestDriftTime(3), -1);
    engine::Settings::SetInt("DscoreHS7", 120);
    engine::Settings::SetFloat("DtimeHS7", 4.5f);
    EXPECT_EQ(DriftManager::GetBestDriftScore(7), 120);
    EXPECT_EQ(DriftManager::GetBestDriftTime(7), 4.5f);
    EXPECT_EQ(DriftManager::GetBestDriftScore(3), -1);
}

TEST(DriftCommit, AStoredRecordIsBeatenOnlyByABetterDrift) {
    DriftWorld w;
    // Score and time are separate records: the stored score is out of reach, while the stored time
    // of 0.05 s is easily beaten.
    engine::Settings::SetInt("DscoreHS3", 100000);
    engine::Settings::SetFloat("DtimeHS3", 0.05f);
    w.Frames(10, kDrifting);
    w.manager->StopDrift();
    EXPECT_EQ(engine::Settings::GetInt("DscoreHS3"), 100000);
    // Ten drifting frames span nine frame lengths, 9/64 = 0.14 s, so the new time must lie above
    // 0.1.
    EXPECT_GT(engine::Settings::GetFloat("DtimeHS3"), 0.1f);
    EXPECT_FALSE(w.log->Contains(engine::LogLevel::Debug, "New DscoreHS"));
}

TEST(DriftCommit, TheMultiplierLabelKeepsTheLastDriftsValueAfterACommit) {
    DriftWorld w;
    w.Frame(kDrifting);
    // 3000 held points give 1 + 3000^0.57 / 50 = 2.92, shown as 2.9X by the next frame.
    w.manager->gainedDriftScore = 3000;
    w.Frame(kDrifting);
    w.manager->StopDrift();
    w.Frames(10, kStraight);
    EXPECT_EQ(w.Text(w.manager->_gainDriftMultiplier), "2.9X");
    // The commit left a held score of 0, so the new drift's first frame is back at a multiplier of
    // exactly 1.
    w.Frame(kDrifting);
    EXPECT_EQ(w.Text(w.manager->_gainDriftMultiplier), "1.0X");
}

// ---- the panels ----

TEST(DriftPanels, TheDriftPanelHidesTwoRealSecondsAfterACommitAlsoWhilePaused) {
    DriftWorld w;
    w.Frames(5, kDrifting);
    w.manager->StopDrift();
    // Takes the body out of its slide first; left with a drifting velocity it could open a new
    // drift, which would keep the panel shown.
    w.Frame(kStraight);
    engine::Time::SetTimeScale(0);
    // With the straight frame this makes about 1.92 s since the commit, and the next run brings it
    // to about 2.1 s. Game time stands still, so a hide timed by it would not come.
    w.world.RunFor(1.9, kFrame);
    EXPECT_FALSE(w.manager->_currentDriftContainer->IsHidden());
    w.world.RunFor(0.2, kFrame);
    EXPECT_TRUE(w.manager->_currentDriftContainer->IsHidden());
}

TEST(DriftPanels, ADriftStartingBeforeTheHideKeepsThePanelShown) {
    DriftWorld w;
    w.Frames(5, kDrifting);
    w.manager->StopDrift();
    w.world.RunFor(1, kFrame);
    w.Frame(kDrifting);
    EXPECT_EQ(w.Starts(), 2);
    // Five seconds is well past the two-second hide that the first commit scheduled, so a hide
    // that was not called off would show up here.
    w.Frames(5 * 64, kDrifting);
    EXPECT_FALSE(w.manager->_currentDriftContainer->IsHidden());
}

TEST(DriftPanels, TheRecordPanelShowsAtADriftStartOnlyWhenARecordExists) {
    DriftWorld w;
    w.Frame(kDrifting);
    // The label is written even when the panel stays hidden, with the -1 that stands for no stored
    // record.
    EXPECT_EQ(w.Text(w.manager->_HSDriftScore), "-1");
    EXPECT_TRUE(w.manager->_HSDriftContainer->IsHidden());
    w.manager->StopDrift();
    const int best = engine::Settings::GetInt("DscoreHS3");
    // A single frame earns 1.4554, committed as 1, which is enough to make a record above zero.
    ASSERT_GT(best, 0);
    w.Frame(kDrifting);
    EXPECT_EQ(w.Text(w.manager->_HSDriftScore), std::to_string(best));
    EXPECT_FALSE(w.manager->_HSDriftContainer->IsHidden());
}

TEST(DriftPanels, AnInactiveRecordPanelStaysAway) {
    DriftWorld w;
    engine::Settings::SetInt("DscoreHS3", 50);
    // Deactivating the object is a stronger state than hiding the container: the drift start still
    // writes the label but must not switch the object on.
    w.manager->_HSDriftContainer->gameObject().SetActive(false);
    w.Frame(kDrifting);
    EXPECT_EQ(w.Text(w.manager->_HSDriftScore), "50");
    EXPECT_FALSE(w.manager->_HSDriftContainer->gameObject().activeSelf());
}

TEST(DriftPanels, HideAndShowGiveTheHudCanvasBackAsItWas) {
    DriftWorld w;
    w.manager->HideUI();
    EXPECT_FALSE(w.canvas->enabled());
    // A repeated hide must not remember the already disabled canvas as the state to restore, and
    // one ShowUI undoes both, so calls are not counted.
    w.manager->HideUI();  // a second screen on top
    w.manager->ShowUI();
    EXPECT_TRUE(w.canvas->enabled());

    // A canvas that was off before HideUI must still be off after ShowUI.
    w.canvas->SetEnabled(false);
    w.manager->HideUI();
    w.manager->ShowUI();
    EXPECT_FALSE(w.canvas->enabled());

    w.canvas->SetEnabled(true);
    w.manager->ShowUI();  // nothing was hidden
    EXPECT_TRUE(w.canvas->enabled());
}

// ---- binding ----

TEST(DriftBinding, WithoutABodyNothingHappensAndAGoneBodyStopsTheWork) {
    DriftWorld w;
    w.manager->playerRB = nullptr;
    w.Frames(5, kDrifting);
    EXPECT_EQ(w.Starts(), 0);
    // The label text is an optional; having no value means the manager has not written to it, not
    // even an empty string.
    EXPECT_FALSE(w.manager->_gainDriftScore->text.has_value());

    w.manager->playerRB = w.body;
    w.Frames(5, kDrifting);
    engine::Destroy(&w.body->gameObject());
    // The world is stepped directly from here on, because Frame would write to the destroyed body
    // through the raw `body` pointer.
    w.world.Step(kFrame);
    const std::string shown = w.Text(w.manager->_gainDriftScore);
    // Five seconds exceeds the 3 s gap, so a manager still at work would have committed the held
    // score by now.
    w.world.RunFor(5, kFrame);
    EXPECT_FALSE(w.manager->playerRB);
    EXPECT_EQ(w.Text(w.manager->_gainDriftScore), shown);
    EXPECT_FALSE(w.settings->Get("FutureMoney").has_value());
}

TEST(DriftBinding, TheNewestManagerIsTheInstance) {
    DriftWorld w;
    EXPECT_EQ(DriftManager::Instance(), w.manager);
    DriftManager* second = nullptr;
    w.world.Build([&] { second = engine::CreateObject("Second")->AddComponent<DriftManager>(); });
    EXPECT_EQ(DriftManager::Instance(), second);
    engine::Destroy(&second->gameObject());
    w.world.Step(kFrame);
    // The first manager is still alive but does not take the role back, so Instance() must be
    // checked for null even while a manager exists.
    EXPECT_EQ(DriftManager::Instance(), nullptr);
}

struct CurveRow {
    bool drive;
    engine::WheelFrictionCurve forward;
    engine::WheelFrictionCurve sideways;
};

TEST(DriftBinding, InitializeRetunesThePlayersCarForSliding) {
    DriftWorld w;
    w.manager->playerRB = nullptr;
    CarController* car = nullptr;
    w.world.Build([&] {
        auto* game = engine::CreateObject("Game Controller")->AddComponent<GameController>();
        engine::GameObject* root = engine::CreateObject("Car");
        car = BuildStockCar(*root).controller;
        // Both aids start at 1 so that the zeros checked below must come from InitializeDrift.
        car->absStrength = 1;
        car->tcsStrength = 1;
        game->playerCar = car;
    });
    car->wheels.push_back({});  // an empty entry is skipped
    w.manager->InitializeDrift();

    EXPECT_EQ(car->driftHelpIntensity, 1);
    EXPECT_EQ(car->absStrength, 0);
    EXPECT_EQ(car->tcsStrength, 0);
    EXPECT_EQ(w.manager->playerRB.get(), car->rigidbody());
    // Rows are picked by position, driven wheels first and the others second, so their order
    // matters.
    const CurveRow rows[] = {
        {true, {0.4f, 1.4f, 0.8f, 1.2f, 1}, {0.3f, 1.1f, 0.6f, 0.3f, 1}},
        {false, {0.4f, 1.6f, 0.8f, 0.8f, 1}, {0.4f, 1.4f, 0.8f, 1.0f, 1}},
    };
    int checked = 0;
    for (const CarWheel& wheel : car->wheels) {
        if (!wheel.wheelCollider) continue;
        const CurveRow& row = rows[wheel.drive ? 0 : 1];
        for (auto [got, want] : {std::pair{wheel.wheelCollider->forwardFriction, row.forward},
                                 std::pair{wheel.wheelCollider->sidewaysFriction, row.sideways}}) {
            EXPECT_EQ(got.extremumSlip, want.extremumSlip);
            EXPECT_EQ(got.extremumValue, want.extremumValue);
            EXPECT_EQ(got.asymptoteSlip, want.asymptoteSlip);
            EXPECT_EQ(got.asymptoteValue, want.asymptoteValue);
            EXPECT_EQ(got.stiffness, want.stiffness);
        }
        ++checked;
    }
    // Guards against a loop that checks nothing: four wheels have a collider, and the empty entry
    // added above is not counted.
    EXPECT_EQ(checked, 4);

    // A second call commits the drift in progress first.
    w.manager->gainedDriftScore = 42.9f;
    w.manager->InitializeDrift();
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -7), 42);
    EXPECT_EQ(w.manager->playerRB.get(), car->rigidbody());
}

TEST(DriftBinding, WithoutAPlayersCarTheManagerStaysUnbound) {
    DriftWorld w;
    w.manager->playerRB = nullptr;
    w.manager->InitializeDrift();
    EXPECT_FALSE(w.manager->playerRB);
    // A missing car is reported with exactly one error and leaves the body unset, the state in
    // which frames do no drift work.
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 1);
}

}  // namespace
