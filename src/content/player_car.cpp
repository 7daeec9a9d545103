#include "content/player_car.h"

#include <algorithm>
#include <string>

#include "platform/log.h"
#include "platform/settings.h"
#include "player/player_game_object.h"

namespace content {

CarController* AddPlayerCar(const std::vector<CarModel>& cars, engine::Vector3 at, float headingDegrees) {
    const int count = static_cast<int>(cars.size());
    int index = engine::Settings::GetInt("SelectedCar", 0);
    if (index < 0 || index >= count) {
        const int clamped = std::clamp(index, 0, count - 1);
        engine::Log::Error("SelectedCar " + std::to_string(index) + " is not in the car list, driving car " +
                           std::to_string(clamped));
        index = clamped;
        // The profile reports this key as the skin; others must see the car actually driven.
        engine::Settings::SetInt("SelectedCar", index);
    }
    engine::GameObject* root = engine::CreateObject("Player Car");
    root->transform().SetPosition(at);
    root->transform().SetEulerAngles({0, headingDegrees, 0});
    cars[index].build(*root);
    root->AddComponent<PlayerGameObject>();
    auto* controller = root->GetComponent<CarController>();
    if (!controller) return nullptr;
    if (GameController* game = GameController::Find()) game->SelectCar(*controller);
    return controller;
}

}  // namespace content
