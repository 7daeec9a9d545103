#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/scene.h"

namespace engine {
class World;
}

namespace content {

// One car of a scene's car list: its name and the builder of its model (vehicle/stock_car.h's
// BuildStockCar or a tuned variant).
struct CarModel {
    std::string name;
    std::function<void(engine::GameObject& root)> build;
};

// A remote player: the root with its MPPlayer, a PlayerGameObject that is not the local player
// and a PlayerSkinChanger; one inactive car model per car, in the order of the vehicle kit's
// list of all cars (a skin id indexes both); a name tag with a nickname label; and an
// extra-information panel that starts hidden. The player's tag, health bar and emotes, which
// hang under the root, ride along with the car model shown.
engine::Template RemotePlayerTemplate(std::vector<CarModel> cars);

// Registers the template as the resource "Remote Player", for the scene's multiplayer manager
// (`_playerTemplate = engine::Resources::Load("Remote Player")`).
void RegisterRemotePlayerTemplate(engine::World& world, std::vector<CarModel> cars);

}  // namespace content
