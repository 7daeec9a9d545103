/*
 * Plays the drift level on the virtual clock, from its first frame to past the end of its
 * countdown. DriftLevelWorld stores the car choice, registers the scenes and then opens the level,
 * while its accessors look the live objects up again at each call. One test checks the wiring
 * after a single frame, one leaves the car parked, and a parameterised one lets the autopilot
 * drive. Results are read from the HUD texts, the log and the stored settings, which the level
 * fills when the time runs out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "challenges/drift_manager.h"
#include "challenges/drift_timer.h"
#include "challenges/player_drift.h"
#include "content/drift_autopilot.h"
#include "content/drift_level.h"
#include "content/game_scenes.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "support/test_world.h"

namespace {

using content::DriftLot;

constexpr double kFrame = 1.0 / 60.0;

// The game's scenes on the virtual clock, the drift level open.
struct DriftLevelWorld : TestWorld {
    explicit DriftLevelWorld(bool autopilot, int selectedCar = 0) {
        // Stored before the scene opens, so the choice is already in the settings when the level
        // picks its car.
        engine::Settings::SetInt("SelectedCar", selectedCar);
        content::RegisterGameScenes(world, {"", "NONE", autopilot});
        world.OpenScene(content::kDriftLevel);
    }
    void RunFor(double seconds) { world.RunFor(seconds, kFrame); }

    DriftManager* manager() const { return DriftManager::Instance(); }
    DriftTimer* timer() const { return engine::FindObjectOfType<DriftTimer>(); }
    CarController* car() const {
        // Gives null when the scene has no GameController, so tests assert on the result before
        // they use it.
        GameController* game = GameController::Find();
        return game ? game->playerCar.get() : nullptr;
    }
};

TEST(DriftLevel, HoldsTheCarTheDriftHudAndAMinuteCountdownWiredAtItsFirstFrame) {
    DriftLevelWorld w(false);
    EXPECT_EQ(engine::SceneManager::GetActiveScene().buildIndex, 3);
    // A single step is enough: the checks below expect the HUD references, the player's body and
    // the timer texts to be set after the first frame.
    w.world.Step(kFrame);

    DriftManager* manager = w.manager();
    CarController* car = w.car();
    ASSERT_TRUE(manager && car);
    EXPECT_EQ(engine::FindObjectsOfType<DriftManager>(true).size(), 1u);
    EXPECT_NE(car->GetComponent<PlayerDrift>(), nullptr);
    EXPECT_EQ(car->GetComponent<content::DriftAutopilot>(), nullptr);
    EXPECT_EQ(manager->playerRB.get(), car->rigidbody());
    EXPECT_EQ(car->driftHelpIntensity, 1);
    EXPECT_TRUE(manager->_currentDriftContainer && manager->_HSDriftContainer && manager->_totalDriftScore &&
                manager->_gainDriftScore && manager->_gainDriftMultiplier && manager->_HSDriftScore);
    EXPECT_TRUE(manager->_currentDriftContainer->IsHidden());
    EXPECT_NE(manager->GetComponentInChildren<engine::Canvas>(), nullptr);

    DriftTimer* timer = w.timer();
    ASSERT_TRUE(timer && timer->timerText && timer->moneyText);
    EXPECT_EQ(timer->timerText->GetText(), "60");
    ASSERT_NE(engine::Camera::main(), nullptr);
    EXPECT_NE(engine::GameObject::Find("Wall North"), nullptr);
}

TEST(DriftLevel, AParkedCarEndsTheLevelWithPlusZero) {
    DriftLevelWorld w(false);
    // The countdown starts at 60, so 59.9 s stops just short of the end and the next 0.2 s carries
    // it to 60.1.
    w.RunFor(59.9);
    EXPECT_FALSE(w.timer()->finished());
    EXPECT_EQ(w.log->Count("StartDrift"), 0);
    w.RunFor(0.2);
    ASSERT_TRUE(w.timer()->finished());
    EXPECT_EQ(w.timer()->timerText->GetText(), "0");
    EXPECT_EQ(w.timer()->moneyText->GetText(), "+0");
    EXPECT_EQ(w.manager()->_gainDriftScore->GetText(), "+0");
    // The fallback of -7 tells a stored zero from a key that was never written: the level must
    // save its reward even when it is 0.
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -7), 0);
    EXPECT_EQ(DriftManager::GetBestDriftTime(3), -1);
}

class DriftLevelEveryCar : public testing::TestWithParam<int> {};

TEST_P(DriftLevelEveryCar, TheAutopilotSlidesItsWayToARecordAndTheLevelEndsWithItsTotal) {
    DriftLevelWorld w(true, GetParam());
    CarController* car = w.car();
    ASSERT_NE(car, nullptr);
    auto* pilot = car->GetComponent<content::DriftAutopilot>();
    ASSERT_NE(pilot, nullptr);
    float farthest = 0;
    // 61 steps of one second outlast the 60 s countdown. The position is sampled once a second, so
    // farthest is the largest sample, not a continuous maximum.
    for (int second = 0; second < 61; ++second) {
        w.RunFor(1);
        const engine::Vector3 at = car->transform().position();
        farthest = std::max({farthest, std::abs(at.x), std::abs(at.z)});
    }
    ASSERT_TRUE(w.timer()->finished());
    EXPECT_LT(farthest, DriftLot::kHalfSide);  // kept inside the walls

    DriftManager* manager = w.manager();
    const int total = manager->totalDriftScore;
    EXPECT_GT(total, 1000);
    EXPECT_GE(w.log->Count("StartDrift"), 2);
    EXPECT_EQ(w.timer()->moneyText->GetText(), "+" + std::to_string(total));
    // The records landed in the store itself.
    ASSERT_TRUE(w.settings->Get("FutureMoney").has_value());
    // std::get throws if the store holds another type, so this checks the type as well as the
    // number.
    EXPECT_EQ(std::get<int>(*w.settings->Get("FutureMoney")), total);
    ASSERT_TRUE(w.settings->Get("DscoreHS3").has_value());
    const int best = std::get<int>(*w.settings->Get("DscoreHS3"));
    EXPECT_GT(best, 0);
    EXPECT_LE(best, total);
    ASSERT_TRUE(w.settings->Get("DtimeHS3").has_value());
    EXPECT_GT(std::get<float>(*w.settings->Get("DtimeHS3")), 3);
    // The reward waits under FutureMoney; the level itself must not write the player's Money.
    EXPECT_FALSE(w.settings->Get("Money").has_value());

    // Over: the car comes to rest and the reward shown stays.
    w.RunFor(6);
    // Once the time is up the manager lets go of the body, so whatever the car does while it slows
    // down cannot change the total.
    EXPECT_FALSE(manager->playerRB);
    EXPECT_LT(glm::length(car->rigidbody()->velocity()), 0.5f);
    EXPECT_EQ(manager->totalDriftScore, total);
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney"), total);
}

INSTANTIATE_TEST_SUITE_P(Cars, DriftLevelEveryCar, testing::Values(0, 1, 2));

}  // namespace
