/*
 * Plays the delivery level with a parked car and with an autopilot, and checks the run, the HUD
 * and the end of the countdown. The fixture stores the chosen car and the random seed, then
 * registers the game's scenes and opens the level. The autopilot run is repeated for several cars
 * and seeds; it advances in quarter seconds and notes each change of the current point. That
 * record is compared with the manager's own sequence once the countdown is over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "challenges/car_enter_trigger.h"
#include "challenges/delivery_manager.h"
#include "challenges/delivery_point.h"
#include "challenges/drift_timer.h"
#include "challenges/player_car_delivery_setup.h"
#include "content/delivery_autopilot.h"
#include "content/delivery_level.h"
#include "content/game_scenes.h"
#include "platform/random.h"
#include "platform/rendering.h"
#include "platform/settings.h"
#include "platform/vehicle.h"
#include "support/test_world.h"

namespace {

using content::DeliveryDepot;

constexpr double kFrame = 1.0 / 60.0;

// The game's scenes on the virtual clock, the delivery level open.
struct DeliveryLevelWorld : TestWorld {
    // The car choice and the seed are set before the scene opens, so that building the level
    // already finds both.
    explicit DeliveryLevelWorld(bool autopilot, int selectedCar = 0, std::uint32_t seed = 5) {
        engine::Settings::SetInt("SelectedCar", selectedCar);
        engine::Random::InitState(seed);
        content::RegisterGameScenes(world, {"", "NONE", autopilot});
        world.OpenScene(content::kDeliveryLevel);
    }
    void RunFor(double seconds) { world.RunFor(seconds, kFrame); }

    DeliveryManager* manager() const { return DeliveryManager::Instance(); }
    DriftTimer* timer() const { return engine::FindObjectOfType<DriftTimer>(); }
    // Null when the controller or its car does not exist; callers assert before use.
    CarController* car() const {
        GameController* game = GameController::Find();
        return game ? game->playerCar.get() : nullptr;
    }
};

TEST(DeliveryLevel, StartsARunOverItsBaysWithTheCarRelayedAndACountdown) {
    DeliveryLevelWorld w(false);
    EXPECT_EQ(engine::SceneManager::GetActiveScene().buildIndex, 5);
    // One frame runs before the checks, so the state after the first update is what they see.
    w.world.Step(kFrame);

    DeliveryManager* manager = w.manager();
    CarController* car = w.car();
    ASSERT_TRUE(manager && car);
    EXPECT_EQ(car->gameObject().GetComponents<PlayerCarDeliverySetup>().size(), 1u);
    EXPECT_EQ(car->GetComponent<content::DeliveryAutopilot>(), nullptr);
    ASSERT_EQ(manager->deliveryPoints.size(), DeliveryDepot::Bays().size());
    EXPECT_GE(manager->deliveryPoints.size(), 4u);
    int twoZoned = 0;
    for (const auto& point : manager->deliveryPoints) {
        // Counts the points that need the car in two zones at once.
        twoZoned += point->carEnters.size() == 2 ? 1 : 0;
        ASSERT_TRUE(point->MR);
        // Exactly the current point may be active; one left on among the others fails here.
        EXPECT_EQ(point->gameObject().activeSelf(), point == manager->CurrentPoint());
    }
    EXPECT_GE(twoZoned, 2);
    EXPECT_EQ(manager->deliverySequence.size(), static_cast<std::size_t>(DeliveryDepot::kSequenceLength));
    // The text counts finished steps, so a new run starts at 0.
    EXPECT_EQ(manager->stepT->GetText(), "0/3");
    EXPECT_FALSE(manager->deliveryHUDContainer->IsHidden());
    EXPECT_TRUE(manager->deliveryProgressContainer->IsHidden() && manager->deliveryDoneContainer->IsHidden());
    EXPECT_EQ(manager->CurrentPoint()->MR->sharedMaterial(), manager->AwatingMat);
    EXPECT_NE(manager->GetComponentInChildren<engine::Canvas>(), nullptr);

    DriftTimer* timer = w.timer();
    ASSERT_TRUE(timer && timer->timerText && timer->moneyText);
    EXPECT_EQ(timer->timerText->GetText(), std::to_string(DeliveryDepot::kCountdown));
    ASSERT_NE(engine::Camera::main(), nullptr);
}

TEST(DeliveryLevel, AParkedCarDeliversNothingAndTheLevelEndsWithPlusZero) {
    DeliveryLevelWorld w(false);
    // The extra 0.2 s, 12 frames, carries the run safely over the end of the countdown.
    w.RunFor(DeliveryDepot::kCountdown + 0.2);
    ASSERT_TRUE(w.timer()->finished());
    EXPECT_EQ(w.timer()->timerText->GetText(), "0");
    EXPECT_EQ(w.timer()->moneyText->GetText(), "+0");
    EXPECT_EQ(w.manager()->stepT->GetText(), "0/3");
    EXPECT_FALSE(w.manager()->deliveryFinished);
}

// The parameters are the index of the selected car and the random seed; seven cars with three
// seeds make 21 runs.
class DeliveryLevelRun : public testing::TestWithParam<std::tuple<int, std::uint32_t>> {};

TEST_P(DeliveryLevelRun, TheAutopilotParksOnEveryPointInTurnAndFinishesBeforeTheCountdown) {
    const auto [selected, seed] = GetParam();
    DeliveryLevelWorld w(true, selected, seed);
    CarController* car = w.car();
    ASSERT_NE(car, nullptr);
    auto* pilot = car->GetComponent<content::DeliveryAutopilot>();
    ASSERT_NE(pilot, nullptr);
    DeliveryManager* manager = w.manager();
    w.world.Step(kFrame);

    // Takes the text before the loop, so the starting step is in the set even if the first slice
    // changed it.
    std::set<std::string> steps{manager->stepT->GetText()};
    // Kept for comparing addresses, in the order in which the points were taken.
    std::vector<const DeliveryPoint*> delivered;
    float farthest = 0;
    double finishedAt = -1;
    // Runs one second past the countdown and does not stop at the last delivery, so the end of the
    // level is covered too.
    for (double t = 0; t < DeliveryDepot::kCountdown + 1; t += 0.25) {
        // Read before the slice: if the current point differs afterwards, this one was delivered
        // in between. Null means that no point is waiting, and nothing is recorded.
        const DeliveryPoint* before = manager->CurrentPoint();
        w.RunFor(0.25);
        if (before && manager->CurrentPoint() != before) {
            delivered.push_back(before);
            // It was standing in every zone of the point, lined up, when the point took it.
            for (const auto& zone : before->carEnters) EXPECT_TRUE(zone->IsPlayerInTrigger());
            const float error = FoldedAngle(before->transform().forward(), car->transform().forward());
            EXPECT_LT(error, static_cast<float>(before->accaptableAngle));
        }
        steps.insert(manager->stepT->GetText());
        const engine::Vector3 at = car->transform().position();
        // Takes the larger of the two axes, not the distance from the centre, because the walls
        // form a square: a car at x = 3, z = -8 counts as 8.
        farthest = std::max({farthest, std::abs(at.x), std::abs(at.z)});
        // Set once, at the start of the slice: a finish between 10.00 and 10.25 s is noted as
        // 10.00.
        if (manager->deliveryFinished && finishedAt < 0) finishedAt = t;
    }
    ASSERT_TRUE(manager->deliveryFinished) << "delivered " << delivered.size();
    EXPECT_LT(finishedAt, DeliveryDepot::kCountdown);
    // Must hold before the next loop, which uses one index for both lists.
    ASSERT_EQ(delivered.size(), manager->deliverySequence.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], manager->deliverySequence[i].get());
    // The set must match exactly, so the last delivery may not bring up a "3/3"; the done panel
    // takes over from the HUD instead.
    EXPECT_EQ(steps, (std::set<std::string>{"0/3", "1/3", "2/3"}));
    EXPECT_FALSE(manager->deliveryDoneContainer->IsHidden());
    EXPECT_TRUE(manager->deliveryHUDContainer->IsHidden());
    EXPECT_LT(farthest, DeliveryDepot::kHalfSide);  // kept inside the walls
    EXPECT_GE(pilot->pointsReached, 3);

    // The countdown has ended the level: the car is at rest and the reward is shown.
    ASSERT_TRUE(w.timer()->finished());
    EXPECT_TRUE(pilot->parked);
    // Even a completed run shows +0 here: deliveries do not add to this text.
    EXPECT_EQ(w.timer()->moneyText->GetText(), "+0");
    // A small tolerance, since a physics body at rest may keep a trace of speed.
    EXPECT_LT(glm::length(car->rigidbody()->velocity()), 0.5f);
}

// Every car of the list, the heavy van among them.
INSTANTIATE_TEST_SUITE_P(CarsAndRuns, DeliveryLevelRun,
                         testing::Combine(testing::Range(0, 7), testing::Values(5u, 11u, 23u)));

}  // namespace
