/*
 * Builds the player's car in two ways: directly into a scene, placed and selected in the game
 * controller, or as a template that leaves the placing to whoever uses it. Both put the model, the
 * guarded layer and the player object on one root.
 */
#include "content/player_car.h"

#include <utility>

#include "garage/car_spawner.h"
#include "player/player.h"
#include "player/player_game_object.h"

namespace content {

CarController* AddPlayerCar(const std::vector<CarModel>& cars, engine::Vector3 at, float headingDegrees) {
    const int index = CarSpawner::ChosenCarIndex(static_cast<int>(cars.size()));
    // A negative index means there is no car to choose, so nothing is created.
    if (index < 0) return nullptr;
    engine::GameObject* root = engine::CreateObject("Player Car");
    root->transform().SetPosition(at);
    root->transform().SetEulerAngles({0, headingDegrees, 0});
    cars[index].build(*root);
    root->SetLayer(Player::kGuardedLayer);
    root->AddComponent<PlayerGameObject>();
    auto* controller = root->GetComponent<CarController>();
    if (!controller) return nullptr;
    if (GameController* game = GameController::Find()) game->SelectCar(*controller);
    return controller;
}

engine::Template PlayerCarTemplate(CarModel model, std::function<void(CarController&)> fit) {
    return engine::Template("Player Car", [model = std::move(model), fit = std::move(fit)](engine::GameObject& root) {
        model.build(root);
        root.SetLayer(Player::kGuardedLayer);
        root.AddComponent<PlayerGameObject>();
        auto* controller = root.GetComponent<CarController>();
        // The fitting step is optional and runs last, when the model's controller and the player
        // object are in place.
        if (controller && fit) fit(*controller);
    });
}

}  // namespace content
