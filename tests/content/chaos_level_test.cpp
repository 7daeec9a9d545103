/*
 * Runs the chaos level from the opening of its scene to the end of its countdown and checks props,
 * score and stored money. The world fixture opens the level at once and looks up the timer, the
 * wiring and the car on demand. One test inspects the scene as built, one lets the autopilot wreck
 * props, and one leaves the car without a driver. The last two read their results from the timer
 * text and the settings store, so they must first run past the 60 s mark.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "challenges/bush_destructable.h"
#include "challenges/bush_splush.h"
#include "challenges/car_demolition_score.h"
#include "challenges/chaos_manager.h"
#include "challenges/destructable_health.h"
#include "challenges/destructable_prop.h"
#include "challenges/drift_timer.h"
#include "challenges/physics_joint_setup.h"
#include "content/chaos_autopilot.h"
#include "content/chaos_level.h"
#include "platform/settings.h"
#include "platform/vehicle.h"
#include "support/test_world.h"

namespace {

// 1/64 is exact in binary, so summed frame times do not drift: 61.5 s is 3936 whole frames.
constexpr double kFrame = 1.0 / 64.0;

// The chaos level on the virtual clock, with or without the autopilot at the wheel.
struct ChaosLevelWorld : TestWorld {
    explicit ChaosLevelWorld(bool autopilot) {
        content::RegisterChaosLevel(world, {"https://game.test/", "NONE", autopilot});
        world.OpenScene(content::kChaosLevel);
    }
    void RunFor(double seconds) { world.RunFor(seconds, kFrame); }

    DriftTimer* Timer() const { return engine::FindObjectOfType<DriftTimer>(); }
    content::ChaosLevelWiring* Wiring() const { return engine::FindObjectOfType<content::ChaosLevelWiring>(); }
    // Null while there is no game controller or it has no car, so tests assert on it before use.
    CarController* Car() const {
        GameController* game = GameController::Find();
        return game ? game->playerCar.get() : nullptr;
    }
};

// The first word of a prop's name: its kind.
std::string Kind(const std::string& name) { return name.substr(0, name.find(' ')); }

TEST(ChaosLevel, TheYardHasPropsOfEveryKindTheCarTheHudAndACountdown) {
    ChaosLevelWorld w(false);
    EXPECT_GE(engine::FindObjectsOfType<BushSplush>().size(), 8u);
    EXPECT_GE(engine::FindObjectsOfType<BushDestructable>().size(), 4u);
    EXPECT_GE(engine::FindObjectsOfType<DestructableProp>().size(), 8u);
    EXPECT_GE(engine::FindObjectsOfType<DestructableHealth>().size(), 4u);
    std::vector<PhysicsJointSetup*> signs = engine::FindObjectsOfType<PhysicsJointSetup>();
    ASSERT_GE(signs.size(), 2u);
    for (PhysicsJointSetup* sign : signs) EXPECT_TRUE(sign->joint);
    for (DestructableProp* prop : engine::FindObjectsOfType<DestructableProp>()) EXPECT_TRUE(prop->destroyedGO);

    ChaosManager* chaos = ChaosManager::Instance();
    ASSERT_NE(chaos, nullptr);
    EXPECT_TRUE(chaos->_currentContainer && chaos->_HSContainer && chaos->_totalScore && chaos->_gainScore &&
                chaos->_gainMultiplier && chaos->_HSScore);
    ASSERT_NE(w.Timer(), nullptr);
    // No frame has run yet, so the countdown still shows its full 60.
    EXPECT_EQ(w.Timer()->timer, 60);
    ASSERT_NE(w.Car(), nullptr);

    // The manager binds to the car by itself and gives it the damage scorer.
    w.RunFor(0.1);
    EXPECT_EQ(chaos->playerRB.get(), w.Car()->rigidbody());
    EXPECT_NE(w.Car()->GetComponent<CarDemolitionScore>(), nullptr);
}

TEST(ChaosLevel, TheAutopilotWrecksPropsUntilTheCountdownEndsAndTheStoreKeepsTheResult) {
    ChaosLevelWorld w(true);
    auto* pilot = engine::FindObjectOfType<content::ChaosAutopilot>();
    ASSERT_NE(pilot, nullptr);
    // Kinds are copied before the run, while the props still stand and their names can be read;
    // index i here matches index i of the route.
    std::vector<std::string> kinds;
    for (const auto& prop : pilot->route) kinds.push_back(Kind(prop->name));

    // Leaves 1.5 s after the 60 s countdown for the level to close and the pilot to park.
    w.RunFor(61.5);
    ASSERT_TRUE(w.Timer()->finished());
    EXPECT_TRUE(w.Wiring()->levelOver());
    EXPECT_TRUE(pilot->parked);

    std::map<std::string, int> broken;
    for (std::size_t i = 0; i < pilot->route.size(); ++i) {
        // A prop that no longer stands counts under the kind noted for its index, so nothing is
        // read from a wrecked prop.
        if (!content::ChaosAutopilot::Standing(pilot->route[i].get())) ++broken[kinds[i]];
    }
    for (const char* kind : {"Plant", "Crate", "Bush", "Barrel", "Cone", "Sign"}) {
        EXPECT_GE(broken[kind], 2) << kind;
    }

    ChaosManager* chaos = ChaosManager::Instance();
    ASSERT_NE(chaos, nullptr);
    const int total = chaos->totalScore;
    EXPECT_GT(total, 300);
    // The default of -1 tells a key that was never written from a stored 0.
    EXPECT_EQ(engine::Settings::GetInt("Money", -1), total);  // a fresh store: every streak paid in
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -1), total);
    EXPECT_EQ(engine::Settings::GetInt("ChaosScoreHS4", -1), total);
    EXPECT_EQ(w.Timer()->moneyText->GetText(), "+" + std::to_string(total));

    // The result stands once the level is over.
    w.RunFor(5);
    EXPECT_EQ(engine::Settings::GetInt("Money", -1), total);
    EXPECT_EQ(w.Timer()->moneyText->GetText(), "+" + std::to_string(total));
}

TEST(ChaosLevel, ALevelWithNothingWreckedEndsWithNoRewardAndKeepsTheStoredResults) {
    ChaosLevelWorld w(false);
    // Seeded after the scene opens but before the first frame, so the values are in place when the
    // countdown ends.
    engine::Settings::SetInt("Money", 50);
    engine::Settings::SetInt("ChaosScoreHS4", 700);
    w.RunFor(60.2);
    ASSERT_TRUE(w.Timer()->finished());
    EXPECT_EQ(w.Timer()->moneyText->GetText(), "+0");
    // A level without reward still writes 0 here; a skipped write would return the default -1.
    EXPECT_EQ(engine::Settings::GetInt("FutureMoney", -1), 0);
    EXPECT_EQ(engine::Settings::GetInt("Money", -1), 50);
    // The earlier best of 700 must survive a run that scored nothing.
    EXPECT_EQ(ChaosManager::GetBestChaosScore(content::kChaosLevel), 700);
}

}  // namespace
