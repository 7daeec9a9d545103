/*
 * Checks how the game controller picks the player's car from its list, announces the choice and
 * makes itself reachable to other code. Garage builds cars and a controller and records each
 * selection event; the tests then step the world, because the first car is chosen during a step
 * and not while the scene is built. Creating or destroying controllers and cars covers the scene
 * orders that spawners can cause.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vehicle/driving_world.h"

namespace {

using engine::GameObject;
using engine::Ref;

struct Garage {
    engine::World world;
    std::vector<CarController*> cars;
    GameController* game = nullptr;
    std::vector<CarController*> selected;

    // With `listFirst` false the cars exist but the controller's list stays empty, as before a
    // spawner has registered them. Cars stand 5 m apart so that they do not touch.
    explicit Garage(int count, bool listFirst = true) {
        physics_scene::Ground(world);
        world.Build([&] {
            for (int i = 0; i < count; ++i) {
                GameObject* root = world.CreateObject("Car " + std::to_string(i));
                root->transform().SetPosition({5.0f * static_cast<float>(i), 0, 0});
                cars.push_back(BuildStockCar(*root).controller);
            }
            game = world.CreateObject("Game")->AddComponent<GameController>();
            if (listFirst) {
                for (CarController* c : cars) game->cars.emplace_back(c);
            }
        });
        // Subscribed before the first step, so the initial selection is recorded too. The handler
        // keeps `this`, so a Garage must not be moved.
        game->OnPlayerCarSelected.Subscribe([this](CarController& car) { selected.push_back(&car); });
    }
};

TEST(GameController, SelectsTheFirstCarAtStartAndRaisesTheSelection) {
    Garage g(3);
    EXPECT_EQ(GameController::Instance.get().get(), g.game);
    // The instance is set as soon as the scene is built, but the player's car waits for the first
    // step.
    EXPECT_FALSE(g.game->playerCar);
    g.world.Step();
    EXPECT_EQ(g.game->playerCar.get(), g.cars[0]);
    EXPECT_EQ(g.selected, std::vector<CarController*>{g.cars[0]});
    g.world.Step();
    EXPECT_EQ(g.selected.size(), 1u) << "once";
    EXPECT_EQ(g.game->IndexOf(*g.cars[2]), 2);
}

TEST(GameController, NextCarWrapsAroundAndSkipsDestroyedCars) {
    Garage g(3);
    g.world.Step();
    g.game->SelectNextCar();
    EXPECT_EQ(g.game->playerCar.get(), g.cars[1]);
    // The step after Destroy lets the removal take effect. From car 1 the next entry is the
    // destroyed car 2, so the selection passes over it and wraps to car 0.
    engine::Destroy(&g.cars[2]->gameObject());
    g.world.Step();
    g.game->SelectNextCar();
    EXPECT_EQ(g.game->playerCar.get(), g.cars[0]) << "car 2 is gone";
    EXPECT_EQ(g.selected, (std::vector<CarController*>{g.cars[0], g.cars[1], g.cars[0]}));
    EXPECT_EQ(g.game->IndexOf(*g.cars[1]), 1) << "the list keeps its order";
}

// An empty list at the start must not end the search for a player's car: the controller has to
// notice the new entry in a later step and raise the event as usual.
TEST(GameController, ACarAppendedAfterTheStartBecomesThePlayersCar) {
    Garage g(1, false);
    g.world.Step();
    EXPECT_FALSE(g.game->playerCar);
    EXPECT_TRUE(g.selected.empty());
    g.game->cars.emplace_back(g.cars[0]);  // as a spawner does
    g.world.Step();
    EXPECT_EQ(g.game->playerCar.get(), g.cars[0]);
    EXPECT_EQ(g.selected, std::vector<CarController*>{g.cars[0]});
}

// Builds a car when it wakes and appends it to the scene's game controller, as the driving
// scene's spawner does.
struct SpawnerAtAwake : engine::Component {
    CarController* spawned = nullptr;
    void Awake() override {
        gameObject().world().Build([&] { spawned = BuildStockCar(*engine::CreateObject("Spawned car")).controller; });
        // Looks the controller up at wake time and skips registration if the scene has none.
        if (GameController* game = GameController::Find()) game->cars.emplace_back(spawned);
    }
};

TEST(GameController, ASpawnedCarIsRegisteredWhicheverOfSpawnerAndControllerTheSceneMakesFirst) {
    for (bool spawnerFirst : {true, false}) {
        engine::World world;
        physics_scene::Ground(world);
        SpawnerAtAwake* spawner = nullptr;
        GameController* game = nullptr;
        world.Build([&] {
            if (spawnerFirst) spawner = world.CreateObject("Spawner")->AddComponent<SpawnerAtAwake>();
            game = world.CreateObject("Game")->AddComponent<GameController>();
            if (!spawnerFirst) spawner = world.CreateObject("Spawner")->AddComponent<SpawnerAtAwake>();
        });
        ASSERT_NE(spawner->spawned, nullptr);
        // Checked before any step and against a list of exactly one entry, so the car must be
        // registered during the build, and not twice.
        EXPECT_EQ(game->cars, std::vector<Ref<CarController>>{spawner->spawned}) << "spawner first: " << spawnerFirst;
        EXPECT_EQ(GameController::Instance.get().get(), game);
        world.Step();
        EXPECT_EQ(game->playerCar.get(), spawner->spawned) << "spawner first: " << spawnerFirst;
    }
}

TEST(GameController, FindAnswersNullInASceneWithoutAController) {
    Garage g(1);
    engine::Destroy(&g.game->gameObject());
    g.world.Step();
    EXPECT_EQ(GameController::Find(), nullptr);
    // Created outside Build and found without a step in between, so Find must not depend on a
    // frame having run.
    GameController* late = g.world.CreateObject("Late")->AddComponent<GameController>();
    EXPECT_EQ(GameController::Find(), late);
}

TEST(GameController, TheFirstControllerKeepsTheInstance) {
    Garage g(1);
    GameController* second = g.world.CreateObject("Another")->AddComponent<GameController>();
    EXPECT_EQ(GameController::Instance.get().get(), g.game);
    engine::Destroy(&g.game->gameObject());
    g.world.Step();
    // The second controller is not promoted when the first one goes: the instance becomes empty.
    EXPECT_FALSE(GameController::Instance.get());
    (void)second;
}

}  // namespace
