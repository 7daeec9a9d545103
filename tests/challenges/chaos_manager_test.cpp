/*
 * Checks how damage turns into a chaos streak, how a streak is committed, and how the manager
 * attaches itself to the player's car. Rewards enter through IncreaseChaos, directly or from
 * CarDemolitionScore when the car is hit; a power curve shrinks them, then speed and level scale
 * them. The gain stays open until a timeout or StopMechanic moves it into the total, the record
 * and the stored money. ChaosWorld binds a bare body by hand so that a test can set the exact
 * speed, while ChaosCarWorld lets the manager find a whole car through the game controller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "challenges/car_demolition_score.h"
#include "challenges/chaos_manager.h"
#include "platform/physics.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"
#include "platform/vehicle.h"
#include "support/test_world.h"
#include "vehicle/stock_car.h"

namespace {

constexpr int kLevel = 4;
// A power of two, so frame times add up exactly in binary: 128 frames are exactly 2 seconds, which
// the timeout boundary check relies on.
constexpr double kFrame = 1.0 / 64.0;

// Level 4 with a chaos manager, its HUD, and a weightless body whose velocity each frame sets.
// The body is bound by hand; the scene has no car for the manager to find.
struct ChaosWorld : TestWorld {
    ChaosManager* manager = nullptr;
    engine::Rigidbody* body = nullptr;
    engine::Canvas* canvas = nullptr;

    // With bind false, playerRB stays empty, which shows what the manager does without a car.
    explicit ChaosWorld(bool bind = true) {
        world.RegisterScene(kLevel, "Chaos Test", [this] {
            engine::GameObject* hud = engine::CreateObject("Chaos HUD");
            manager = hud->AddComponent<ChaosManager>();
            // The canvas hangs under the manager's object because HideUI and ShowUI act on a
            // canvas below it.
            engine::GameObject* canvasObject = engine::CreateObject("Canvas", &hud->transform());
            canvas = canvasObject->AddComponent<engine::Canvas>();
            auto label = [canvasObject](const char* name) {
                return engine::CreateObject(name, &canvasObject->transform())->AddComponent<engine::RichTextLabel>();
            };
            auto panel = [canvasObject](const char* name) {
                auto* container = engine::CreateObject(name, &canvasObject->transform())->AddComponent<engine::UIContainer>();
                // Panels begin hidden, so a test that finds one visible knows that a streak opened
                // it.
                container->startHidden = true;
                return container;
            };
            manager->_currentContainer = panel("Current Chaos");
            manager->_HSContainer = panel("Best Chaos");
            manager->_totalScore = label("Total");
            manager->_gainScore = label("Gain");
            manager->_gainMultiplier = label("Multiplier");
            manager->_HSScore = label("Best Score");

            engine::GameObject* slider = engine::CreateObject("Slider");
            body = slider->AddComponent<engine::Rigidbody>();
            // Without gravity and drag, the velocity set before a step is still the speed the
            // manager reads during it.
            body->SetUseGravity(false);
            body->SetDrag(0);
            body->SetAngularDrag(0);
        });
        world.OpenScene(kLevel);
        // Past the manager's own binding attempt (there is no car here), then bind by hand.
        for (int i = 0; i < 4; ++i) world.Step(kFrame);
        if (bind) manager->playerRB = body;
    }

    // The velocity is set before the step, so the manager's update in that same frame already sees
    // it. Called without arguments it stops the body, which brings the speed multiplier back to 1.
    void Frame(engine::Vector3 velocity = {0, 0, 0}, double seconds = kFrame) {
        body->SetVelocity(velocity);
        world.Step(seconds);
    }
    std::string Text(const engine::Ref<engine::RichTextLabel>& label) const { return label->GetText(); }
};

// Computed apart from the manager, in double precision.
double SpeedFactor(double speed) { return speed <= 8 ? 1.0 : 1.0 + std::pow(speed - 8.0, 0.7) / 3.0; }

// ---- rewards ----

struct RewardCase {
    int reward;
    // Points left after the power curve and the truncation.
    int counted;
};

TEST(ChaosRewards, EachRewardCountsItsThreeQuarterPowerTruncated) {
    // 16 is an exact case, 16^0.75 = 8, while 300 gives 72.08 and counts 72, and 2 gives 1.68 and
    // counts 1. A negative base has no real 0.75 power, so such rewards have to be caught and
    // count 0.
    const RewardCase cases[] = {
        {5, 3},      // a plant
        {10, 5},     // a prop
        {300, 72},   // a prop with hit points
        {31, 13},    // a joint on a unit-scaled object
        {1, 1}, {2, 1}, {16, 8}, {0, 0}, {-40, 0},
    };
    for (const RewardCase& c : cases) {
        EXPECT_EQ(ChaosManager::TransformReward(c.reward), c.counted) << c.reward;
        // Against an independent recomputation for the positive ones.
        if (c.reward > 0) {
            EXPECT_EQ(c.counted, static_cast<int>(std::pow(static_cast<double>(c.reward), 0.75))) << c.reward;
        }
    }
}

TEST(ChaosRewards, UnboundRewardsAddUpWithoutTheSpeedMultiplier) {
    ChaosWorld w(false);
    // The body moves at 30 but is not bound, so this speed must not reach the rewards.
    w.Frame({30, 0, 0});
    ASSERT_FALSE(w.manager->playerRB);
    for (int reward : {5, 10, 300, 31}) w.manager->IncreaseChaos(reward);
    // Each reward is truncated by itself before it is added, giving 93. Truncating only the sum
    // would take 3.34 + 5.62 + 72.08 + 13.14, about 94.2, and give 94.
    EXPECT_FLOAT_EQ(w.manager->gainedScore, 3 + 5 + 72 + 13);
    EXPECT_EQ(w.Text(w.manager->_gainScore), "93");
    // Unbound, no timeout is tested either: the streak stays open.
    w.manager->RetriveTime = 0.1f;
    // One second is ten times the retrieve time just set, so a bound manager would have committed
    // by now.
    w.world.RunFor(1, kFrame);
    EXPECT_FLOAT_EQ(w.manager->gainedScore, 93);
    EXPECT_EQ(w.log->Count("STOPPED MCHANICCC"), 0);
}

TEST(ChaosRewards, ZeroAndNegativeRewardsStillStartAStreakButAddNothing) {
    ChaosWorld w;
    w.manager->IncreaseChaos(0);
    EXPECT_TRUE(w.manager->_currentContainer->gameObject().activeInHierarchy());
    EXPECT_FALSE(w.manager->_currentContainer->IsHidden());
    // lastValidTime is -1 while idle, so a positive value marks an open streak. The frames run by
    // the fixture have already moved the clock past zero.
    EXPECT_GT(w.manager->lastValidTime, 0);
    w.manager->IncreaseChaos(-12);
    EXPECT_EQ(w.manager->gainedScore, 0);
    EXPECT_EQ(w.Text(w.manager->_gainScore), "0");
}

struct SpeedCase {
    float speed;
    // The label cuts to one decimal instead of rounding: at speed 20 the factor is 1 + 12^0.7 / 3
    // = 2.898 and reads 2.8X, at 50 it is 5.56 and reads 5.5X.
    const char* label;
};

TEST(ChaosRewards, TheSpeedMultiplierIsShownEveryFrameAndScalesRewards) {
    // 8 is the highest speed without a bonus. One unit more gives 1 + 1^0.7 / 3 = 1.33.
    const SpeedCase cases[] = {
        {0, "1.0X"}, {8, "1.0X"}, {9, "1.3X"}, {20, "2.8X"}, {50, "5.5X"},
    };
    ChaosWorld w;
    for (const SpeedCase& c : cases) {
        w.Frame({0, 0, c.speed});
        EXPECT_EQ(w.Text(w.manager->_gainMultiplier), c.label) << c.speed;
        EXPECT_NEAR(w.manager->rewardMultiplier, SpeedFactor(c.speed), 1e-4) << c.speed;
        // The streak keeps growing from case to case, so only the difference tells what this one
        // reward added.
        const float before = w.manager->gainedScore;
        w.manager->IncreaseChaos(10);
        EXPECT_NEAR(w.manager->gainedScore - before, 5 * SpeedFactor(c.speed), 1e-3) << c.speed;
    }
}

TEST(ChaosRewards, TheLevelMultiplierScalesEveryReward) {
    ChaosWorld w;
    w.manager->LevelMultiplier = 2;
    w.Frame({0, 0, 20});
    w.manager->IncreaseChaos(10);
    // 2 x 5 x 2.898 = 28.98. The level factor comes after the power curve; doubling the raw reward
    // first would count 20^0.75 = 9.46 as 9 instead of 10.
    EXPECT_NEAR(w.manager->gainedScore, 2 * 5 * SpeedFactor(20), 1e-3);
}

TEST(ChaosRewards, ANearRewardCountsOnlyWithinFiveUnitsOfTheBoundCar) {
    ChaosWorld w;
    const engine::Vector3 car = w.body->position();
    // The limit is strict: 4.99 counts and 5 does not. The body is at rest, so 31 adds its plain
    // 13.
    w.manager->IncreaseScoreIfNear(31, car + engine::Vector3(4.99f, 0, 0));
    EXPECT_FLOAT_EQ(w.manager->gainedScore, 13);
    w.manager->IncreaseScoreIfNear(31, car + engine::Vector3(0, 0, 5));
    EXPECT_FLOAT_EQ(w.manager->gainedScore, 13);

    ChaosWorld unbound(false);
    // The distance is zero and still nothing counts, because without a bound car there is no
    // position to measure from.
    unbound.manager->IncreaseScoreIfNear(31, unbound.body->position());
    EXPECT_EQ(unbound.manager->gainedScore, 0);
}

// ---- commits ----

TEST(ChaosCommit, AStreakGoesIntoTheTotalTheRecordTheMoneyAndThePendingReward) {
    ChaosWorld w;
    // A starting balance shows that the commit adds to the money instead of replacing it.
    engine::Settings::SetInt("Money", 100);
    w.manager->RetriveTime = 2;
    w.Frame({0, 0, 20});
    w.manager->IncreaseChaos(300);  // 72 x 2.86.. = 205.9
    w.manager->IncreaseChaos(10);   // + 14.3
    // The gain keeps its fraction until it is shown or committed: (72 + 5) x 2.898 = 223.1, which
    // becomes 223.
    const int streak = static_cast<int>(77 * SpeedFactor(20));
    EXPECT_EQ(w.Text(w.manager->_gainScore), std::to_string(streak));

    // Exactly the retrieve time is not yet a timeout.
    for (int i = 0; i < 128; ++i) w.Frame({0, 0, 20});
    EXPECT_EQ(w.log->Count("STOPPED MCHANICCC"), 0);
    // Frame 129 brings the elapsed time to 2.016 s, past the limit, so the manager commits by
    // itself.
    w.Frame({0, 0, 20});
    EXPECT_EQ(w.log->Count("NE VIZIVAETSA"), 1);
    EXPECT_EQ(w.log->Count("STOPPED MCHANICCC"), 1);
    EXPECT_EQ(w.log->Count("New ChaosScoreHS"), 1);
    EXPECT_EQ(w.Text(w.manager->_gainScore), "+" + std::to_string(streak));
    EXPECT_EQ(w.Text(w.manager->_totalScore), std::to_string(streak));
    EXPECT_EQ(engine::Settings::GetInt("Money"), 100 + streak);
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney"), streak);
    EXPECT_EQ(ChaosManager::GetBestChaosScore(kLevel), streak);
    EXPECT_EQ(engine::Settings::GetInt("ChaosScoreHS4", -1), streak);
    EXPECT_EQ(w.manager->gainedScore, 0);
    // -1 is the idle mark; it keeps later frames from timing out a streak that is already closed.
    EXPECT_EQ(w.manager->lastValidTime, -1);

    // A second streak: money grows by it alone, the record and the reward by the level total.
    w.Frame({0, 0, 0});
    w.manager->IncreaseChaos(10);
    // A direct commit skips the log line of the timeout path, so that count stays at 1 below.
    w.manager->StopMechanic();
    EXPECT_EQ(engine::Settings::GetInt("Money"), 100 + streak + 5);
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney"), streak + 5);
    EXPECT_EQ(ChaosManager::GetBestChaosScore(kLevel), streak + 5);
    EXPECT_EQ(w.log->Count("NE VIZIVAETSA"), 1);  // idle: no timeout commits again
}

TEST(ChaosCommit, AnEmptyCommitAddsNothingButRewritesThePendingReward) {
    ChaosWorld w;
    engine::Settings::SetInt("Money", 40);
    // The leftover value makes the rewrite visible, since an untouched setting would still read
    // 999.
    engine::Settings::SetInt("FutureMoney", 999);
    w.manager->StopMechanic();
    EXPECT_EQ(w.Text(w.manager->_gainScore), "+0");
    EXPECT_EQ(w.Text(w.manager->_totalScore), "0");
    EXPECT_EQ(engine::Settings::GetInt("Money"), 40);
    // The default of -1 tells a stored zero from a missing key.
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -1), 0);
    EXPECT_EQ(w.log->Count("New ChaosScoreHS"), 0);
    EXPECT_EQ(engine::Settings::GetInt("ChaosScoreHS4", -1), -1);  // never written
}

TEST(ChaosCommit, ABetterStoredRecordIsKept) {
    ChaosWorld w;
    ChaosManager::SetBestChaosScore(kLevel, 500);
    EXPECT_EQ(ChaosManager::GetBestChaosScore(3), 0);  // another level has none
    // At rest this is worth 72, below the stored 500: the record stays, yet the money and the
    // pending reward still receive the streak.
    w.manager->IncreaseChaos(300);
    w.manager->StopMechanic();
    EXPECT_EQ(ChaosManager::GetBestChaosScore(kLevel), 500);
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney"), 72);
    EXPECT_EQ(engine::Settings::GetInt("Money"), 72);
}

TEST(ChaosCommit, PanelsShowWithAStreakAndTheCurrentOneHidesTwoRealSecondsAfterTheCommit) {
    ChaosWorld w;
    engine::UIContainer* current = w.manager->_currentContainer.get();
    engine::UIContainer* best = w.manager->_HSContainer.get();
    w.manager->IncreaseChaos(10);
    EXPECT_FALSE(current->IsHidden());
    EXPECT_TRUE(best->IsHidden());  // no record yet
    EXPECT_EQ(w.Text(w.manager->_HSScore), "0");
    w.manager->StopMechanic();

    // Paused: the hide runs on real time all the same.
    engine::Time::SetTimeScale(0);
    // 1.9 s and then 0.2 s more place the 2 s mark between the two checks, with a margin on either
    // side.
    w.world.RunFor(1.9, kFrame);
    EXPECT_FALSE(current->IsHidden());
    w.world.RunFor(0.2, kFrame);
    EXPECT_TRUE(current->IsHidden());
    // The time scale is global, so it has to be restored before the steps below can advance game
    // time again.
    engine::Time::SetTimeScale(1);

    // With a record the best panel comes up; a new streak inside the 2 s keeps the panel.
    w.Frame();
    // The first commit left a record of 5, so the best panel now has something to show.
    w.manager->IncreaseChaos(10);
    EXPECT_FALSE(best->IsHidden());
    EXPECT_EQ(w.Text(w.manager->_HSScore), "5");
    w.manager->StopMechanic();
    w.world.RunFor(1, kFrame);
    w.manager->IncreaseChaos(10);
    // This runs well past the moment at which the last commit would have hidden the panel, so the
    // new streak must have called that hide off.
    w.world.RunFor(3, kFrame);
    EXPECT_FALSE(current->IsHidden());
}

TEST(ChaosHud, HideDisablesTheCanvasBelowAndShowEnablesIt) {
    ChaosWorld w;
    w.manager->ShowUI();  // nothing hidden yet: nothing to do
    EXPECT_TRUE(w.canvas->enabled());
    w.manager->HideUI();
    EXPECT_FALSE(w.canvas->enabled());
    w.manager->ShowUI();
    EXPECT_TRUE(w.canvas->enabled());
}

// ---- the instance ----

TEST(ChaosInstance, TheNewestManagerTakesTheInstanceAndANoneIsNull) {
    ChaosWorld w;
    EXPECT_EQ(ChaosManager::Instance(), w.manager);
    ChaosManager* second = nullptr;
    w.world.Build([&] { second = engine::CreateObject("Second")->AddComponent<ChaosManager>(); });
    EXPECT_EQ(ChaosManager::Instance(), second);
    // Destroying the holder empties the instance. The first manager is still alive but does not
    // get it back.
    engine::Destroy(&second->gameObject());
    w.world.Step(kFrame);
    EXPECT_EQ(ChaosManager::Instance(), nullptr);
}

// ---- binding to the player's car ----

// Level 4 with the kit's game controller, a stock car as the player's and a chaos manager that
// binds by itself.
struct ChaosCarWorld : TestWorld {
    ChaosManager* manager = nullptr;
    StockCar car;

    ChaosCarWorld() {
        world.RegisterScene(kLevel, "Chaos Car Test", [this] {
            auto* ground = engine::CreateObject("Ground");
            // A box 1 high centred at -0.5 puts the top face of the ground at y = 0.
            ground->transform().SetPosition({0, -0.5f, 0});
            ground->AddComponent<engine::BoxCollider>()->size = {200, 1, 200};
            auto* game = engine::CreateObject("Game Controller")->AddComponent<GameController>();
            car = BuildStockCar(*engine::CreateObject("Car"));
            // The manager reaches the player's car through the game controller, so this link has
            // to be set before the frame in which it binds.
            game->playerCar = car.controller;
            // No panels or labels are assigned here, so rewards and commits also have to work
            // without a HUD.
            manager = engine::CreateObject("Chaos")->AddComponent<ChaosManager>();
        });
        world.OpenScene(kLevel);
    }
};

TEST(ChaosBinding, TheManagerBindsToThePlayersCarTwoFramesAfterItsFirst) {
    ChaosCarWorld w;
    EXPECT_EQ(w.car.controller->GetComponent<CarDemolitionScore>(), nullptr);
    w.world.Step(kFrame);  // the first frame: Start
    w.world.Step(kFrame);
    EXPECT_FALSE(w.manager->playerRB);
    // Binding happens in this third step. It also adds the damage scorer to the car and sets the
    // driving aids checked below.
    w.world.Step(kFrame);
    EXPECT_EQ(w.manager->playerRB.get(), w.car.body);
    EXPECT_NE(w.car.controller->GetComponent<CarDemolitionScore>(), nullptr);
    EXPECT_EQ(w.car.controller->driftHelpIntensity, 0.5f);
    EXPECT_EQ(w.car.controller->absStrength, 0.7f);
    EXPECT_EQ(w.car.controller->tcsStrength, 0.7f);

    // Again: the streak is committed first, and the car keeps one damage scorer.
    w.manager->IncreaseChaos(10);
    w.manager->InitializeChaos();
    // The car is hardly moving, so the reward of 10 counts as 5 with a multiplier of 1.
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -1), 5);
    EXPECT_EQ(w.car.controller->gameObject().GetComponents<CarDemolitionScore>().size(), 1u);
}

TEST(ChaosBinding, WithoutAPlayersCarTheManagerStaysUnbound) {
    ChaosWorld w(false);
    EXPECT_FALSE(w.manager->playerRB);
    // One failed attempt logs one error, and the fixture's four frames already include the one in
    // which binding is tried.
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 1);
}

TEST(CarDemolition, EveryHitTheCarTakesIsARewardUntilTheScorerIsRemoved) {
    ChaosCarWorld w;
    for (int i = 0; i < 3; ++i) w.world.Step(kFrame);
    ASSERT_TRUE(w.manager->playerRB);
    auto* scorer = w.car.controller->GetComponent<CarDemolitionScore>();
    ASSERT_NE(scorer, nullptr);
    w.world.Step(kFrame);  // the scorer's first frame subscribes it

    const engine::Vector3 hit{3000, 0, 4000};  // |F| = 5000
    // 5000^0.66 is about 276.3, and times 0.35 that is 96.7, so the damage reward is 96. The
    // manager then applies its own curve: 96^0.75 = 30.67, counted as 30.
    const int reward = static_cast<int>(std::pow(5000.0, 0.66) * 0.35);
    EXPECT_EQ(CarDemolitionScore::DamageReward(hit), reward);
    // Read before the hit, so the expected factor rests on the speed the car had when it was
    // struck.
    const float speed = glm::length(w.car.body->velocity());
    w.car.damage->TakeHit(hit, w.car.body->position() + engine::Vector3(0, 0.5f, 2), {0, 0, -1});
    EXPECT_NEAR(w.manager->gainedScore,
                static_cast<int>(std::pow(static_cast<double>(reward), 0.75)) * SpeedFactor(speed), 1e-2);

    const float before = w.manager->gainedScore;
    // The scorer is gone after the next step, and the same hit must then leave the gain as it was.
    scorer->RemoveDamageSys();
    w.world.Step(kFrame);
    EXPECT_EQ(w.car.controller->GetComponent<CarDemolitionScore>(), nullptr);
    w.car.damage->TakeHit(hit, w.car.body->position() + engine::Vector3(0, 0.5f, 2), {0, 0, -1});
    EXPECT_EQ(w.manager->gainedScore, before);
}

TEST(CarDemolition, HitsWithoutAManagerAreDropped) {
    TestWorld w;
    StockCar car;
    w.world.Build([&] {
        car = BuildStockCar(*engine::CreateObject("Car"));
        // No manager exists to add the scorer, so it is attached by hand and gets one frame to
        // subscribe before the hit.
        car.controller->gameObject().AddComponent<CarDemolitionScore>();
    });
    w.world.Step(kFrame);
    car.damage->TakeHit({0, 0, 8000}, car.body->position(), {0, 0, -1});
    EXPECT_EQ(ChaosManager::Instance(), nullptr);
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 0);
}

}  // namespace
