/*
 * Checks that the spawner turns the stored SelectedCar into a car at the start point and adds it
 * to the game controller's list, and that a decoration shows one random model. SpawnRig::Open
 * builds the whole scene in one Build call. A test therefore stores its choice before Open() and
 * can read the spawned car right after it, without a Step.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "garage/car_spawner.h"
#include "garage/random_car.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "platform/vehicle.h"
#include "support/test_world.h"
#include "vehicle/stock_car.h"

namespace {

using engine::LogLevel;
using engine::Settings;

// Every template made here builds the same stock car, so the name alone tells which one the
// spawner used.
engine::Template NamedCar(const std::string& name) {
    return engine::Template(name, [](engine::GameObject& root) { BuildStockCar(root); });
}

// A driving scene in miniature: a game controller whose list already holds two cars, a start
// point, and a spawner over seven templates named "Car 0" to "Car 6".
struct SpawnRig : TestWorld {
    GameController* game = nullptr;
    CarSpawner* spawner = nullptr;
    engine::Transform* start = nullptr;

    void Open(bool withGameController = true, std::vector<engine::Template> templates = SevenCars()) {
        world.Build([&] {
            if (withGameController) {
                game = engine::CreateObject("Game Controller")->AddComponent<GameController>();
                // With two cars already listed, the player's car must come third, which separates
                // appending from replacing the list or inserting at its front.
                for (const char* name : {"Traffic A", "Traffic B"}) {
                    engine::GameObject* other = engine::CreateObject(name);
                    game->cars.emplace_back(BuildStockCar(*other).controller);
                }
            }
            start = &engine::CreateObject("Start")->transform();
            start->SetPosition({10, 0, -4});
            start->SetEulerAngles({0, 90, 0});
            spawner = engine::CreateObject("Spawner")->AddComponent<CarSpawner>();
            // The fields are filled after AddComponent but still inside Build, so they are in
            // place before the spawner wakes and reads them.
            spawner->car = std::move(templates);
            spawner->startPosition = start;
        });
    }
    static std::vector<engine::Template> SevenCars() {
        std::vector<engine::Template> cars;
        for (int i = 0; i < 7; ++i) cars.push_back(NamedCar("Car " + std::to_string(i)));
        return cars;
    }
};

TEST(CarSpawner, CreatesTheStoredCarAtTheStartAndAppendsItToTheKitsList) {
    SpawnRig w;
    Settings::SetInt("SelectedCar", 3);
    w.Open();
    ASSERT_EQ(CarSpawner::Instance.get().get(), w.spawner);
    engine::GameObject* car = w.spawner->playerCar.get();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->name, "Car 3");
    EXPECT_TRUE(car->activeInHierarchy());
    EXPECT_NEAR(glm::distance(car->transform().position(), w.start->position()), 0, 1e-4f);
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::abs(glm::dot(car->transform().rotation(), w.start->rotation())), 1, 1e-5f);
    ASSERT_EQ(w.game->cars.size(), 3u);
    EXPECT_EQ(w.game->cars.back().get(), car->GetComponent<CarController>());
    EXPECT_EQ(w.log->CountLevel(LogLevel::Error), 0);
}

TEST(CarSpawner, AStoredChoiceOutsideTheTemplatesDrivesTheNearestCar) {
    struct Case {
        std::optional<int> stored;
        const char* driven;
        int storedAfter;
        const char* error;
    };
    // Seven templates allow indices 0 to 6. A stored 7 is brought down to 6 and a stored -2 up to
    // 0, and the corrected index is written back along with one error. With 6, the last valid
    // index, nothing is changed or logged.
    const Case cases[] = {
        {std::nullopt, "Car 0", 0, ""},
        {6, "Car 6", 6, ""},
        {7, "Car 6", 6, "SelectedCar 7 is not in the car list, driving car 6"},
        {-2, "Car 0", 0, "SelectedCar -2 is not in the car list, driving car 0"},
    };
    for (const Case& c : cases) {
        SpawnRig w;
        if (c.stored) Settings::SetInt("SelectedCar", *c.stored);
        w.Open();
        ASSERT_TRUE(w.spawner->playerCar) << c.driven;
        EXPECT_EQ(w.spawner->playerCar->name, c.driven);
        // Without a stored choice the case checks the car that was driven and the log, but not the
        // setting.
        if (c.stored) {
            EXPECT_EQ(Settings::GetInt("SelectedCar"), c.storedAfter) << c.driven;
        }
        EXPECT_EQ(w.log->CountLevel(LogLevel::Error), *c.error ? 1 : 0) << c.driven;
        if (*c.error) {
            EXPECT_TRUE(w.log->Contains(LogLevel::Error, c.error));
        }
    }
}

TEST(CarSpawner, WithoutAGameControllerTheCarIsCreatedButNotRegistered) {
    SpawnRig w;
    Settings::SetInt("SelectedCar", 2);
    w.Open(false);
    ASSERT_TRUE(w.spawner->playerCar);
    EXPECT_EQ(w.spawner->playerCar->name, "Car 2");
    // Confirms that the scene really has no controller, so the car above was created with no list
    // to join.
    EXPECT_EQ(GameController::Find(), nullptr);
}

TEST(CarSpawner, AnEmptyTemplateSlotCreatesNoCar) {
    SpawnRig w;
    Settings::SetInt("SelectedCar", 1);
    // Slot 1 exists but holds a default-constructed template, so the choice is within range and
    // yet nothing can be built. The list keeps its two earlier cars.
    w.Open(true, {NamedCar("Car 0"), engine::Template()});
    EXPECT_FALSE(w.spawner->playerCar);
    EXPECT_EQ(w.game->cars.size(), 2u);
    EXPECT_TRUE(w.log->Contains(LogLevel::Error, "No car template for car 1"));
}

TEST(RandomCar, ShowsExactlyOneModelAndEveryModelInTurn) {
    std::set<int> picked;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        TestWorld w;
        // Seeding comes before Build, so the generator is in a known state when the decoration
        // makes its pick. Each seed gets a new world and new models.
        engine::Random::InitState(seed);
        std::vector<engine::GameObject*> models;
        w.world.Build([&] {
            auto* random = engine::CreateObject("Decoration")->AddComponent<RandomCar>();
            for (int i = 0; i < 3; ++i) {
                models.push_back(engine::CreateObject("Model " + std::to_string(i), &random->transform()));
                random->car.emplace_back(models.back());
            }
        });
        w.world.Step(0.1);
        int shown = 0;
        for (int i = 0; i < 3; ++i) {
            if (models[static_cast<std::size_t>(i)]->activeSelf()) {
                ++shown;
                // Collects the index shown under each seed. Being a set, it records that a model
                // came up, not how often, and over 40 seeds all three must appear.
                picked.insert(i);
            }
        }
        EXPECT_EQ(shown, 1) << "seed " << seed;
    }
    EXPECT_EQ(picked, (std::set<int>{0, 1, 2}));
}

}  // namespace
