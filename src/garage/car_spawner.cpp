/*
 * Turns the stored car choice into the player's car while the component wakes. ChosenCarIndex
 * first makes the stored index fit the template list, then Awake instantiates that template, keeps
 * the copy in playerCar and adds its controller to the game's car list if both exist.
 */
#include "garage/car_spawner.h"

#include <algorithm>
#include <string>

#include "platform/log.h"
#include "platform/settings.h"
#include "platform/vehicle.h"

engine::WorldLocal<engine::Ref<CarSpawner>> CarSpawner::Instance;

int CarSpawner::ChosenCarIndex(int carCount) {
    // Must come before the clamp, whose upper bound would be -1 for an empty list.
    if (carCount <= 0) return -1;
    const int index = engine::Settings::GetInt("SelectedCar", 0);
    if (index >= 0 && index < carCount) return index;
    // With 7 cars a stored 9 becomes 6 and a stored -2 becomes 0.
    const int clamped = std::clamp(index, 0, carCount - 1);
    engine::Log::Error("SelectedCar " + std::to_string(index) + " is not in the car list, driving car " +
                       std::to_string(clamped));
    engine::Settings::SetInt("SelectedCar", clamped);
    return clamped;
}

void CarSpawner::Awake() {
    engine::ClaimInstance(Instance, this, engine::InstanceRule::NewestTakes);
    const int k = ChosenCarIndex(static_cast<int>(car.size()));
    if (k < 0 || !car[static_cast<std::size_t>(k)]) {
        engine::Log::Error("No car template for car " + std::to_string(k), this);
        return;
    }
    const engine::Vector3 position = startPosition ? startPosition->position() : engine::Vector3(0);
    const engine::Quaternion rotation = startPosition ? startPosition->rotation() : engine::Quaternion(1, 0, 0, 0);
    engine::GameObject* copy = engine::Instantiate(car[static_cast<std::size_t>(k)], position, rotation);
    if (!copy) return;
    copy->transform().SetPositionAndRotation(position, rotation);
    playerCar = copy;
    auto* controller = copy->GetComponent<CarController>();
    GameController* game = GameController::Find();
    if (controller && game) game->cars.emplace_back(controller);
}
