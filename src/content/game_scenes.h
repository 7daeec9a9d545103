#pragma once
#include "content/city_scene.h"

namespace engine {
class World;
}

namespace content {

// Every scene of the game by build index, with the resources they share. The game program,
// the demo and the screenshot command all open their scenes from here.
void RegisterGameScenes(engine::World& world, const CityOptions& city);

}  // namespace content
