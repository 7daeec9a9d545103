/*
 * Keeps the list of cars and the one the player drives. Start, Update and SelectNextCar all go
 * through SelectCar, which lists the car, stores it and only then raises the event, so listeners
 * already see the new player car.
 */
#include "platform/vehicle.h"

engine::WorldLocal<engine::Ref<GameController>> GameController::Instance;

void GameController::Awake() { engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstKeeps); }

// Falls back to a scene search when no instance is registered, and stores the result for later
// calls.
GameController* GameController::Find() {
    if (GameController* game = Instance.get().get()) return game;
    GameController* found = engine::FindObjectOfType<GameController>();
    if (found) Instance = found;
    return found;
}

void GameController::Start() {
    started = true;
    if (CarController* chosen = playerCar.get()) {
        SelectCar(*chosen);
        return;
    }
    for (const auto& car : cars) {
        if (car) {
            SelectCar(*car);
            return;
        }
    }
}

void GameController::Update() {
    // Cars spawned after the start (or a lost player car) still get a player car.
    if (!started || playerCar) return;
    for (const auto& car : cars) {
        if (car) {
            SelectCar(*car);
            return;
        }
    }
}

void GameController::SelectCar(CarController& car) {
    if (IndexOf(car) < 0) cars.emplace_back(&car);
    playerCar = &car;
    OnPlayerCarSelected.Raise(car);
}

void GameController::SelectNextCar() {
    if (cars.empty()) return;
    int count = static_cast<int>(cars.size());
    int current = playerCar ? IndexOf(*playerCar) : -1;
    for (int step = 1; step <= count; ++step) {
        // Wraps around the list: with 3 cars and the last one current, step 1 gives index 0.
        // Without a current car the search also begins at 0. Empty entries are passed over, and
        // the current car is tried last.
        int index = ((current < 0 ? -1 : current) + step) % count;
        if (CarController* car = cars[static_cast<std::size_t>(index)].get()) {
            SelectCar(*car);
            return;
        }
    }
}

int GameController::IndexOf(const CarController& car) const {
    for (std::size_t i = 0; i < cars.size(); ++i) {
        if (cars[i].Address() == &car) return static_cast<int>(i);
    }
    return -1;
}
