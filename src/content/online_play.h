#pragma once
#include "content/city_scene.h"

class RoomStateManager;

namespace engine {
class World;
}

namespace content {

// What online play in any scene needs from the world ("Canvas - Billboard", "Remote Player"
// with the game's cars). Registering again replaces them with the same.
void RegisterOnlineResources(engine::World& world);

// A playable scene's online play: the server client, the multiplayer manager with its overlay,
// the scene's room state (the scene adds its own parameters to it), health bars over the
// remote cars and the emotes. Every playable scene is a room of its own.
RoomStateManager* AddOnlinePlay(const CityOptions& options);

}  // namespace content
