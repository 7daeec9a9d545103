#include "content/game_scenes.h"

#include "content/sample_scene.h"

namespace content {

void RegisterGameScenes(engine::World& world, const CityOptions& city) {
    RegisterSampleScenes(world);
    RegisterCityScene(world, city);
}

}  // namespace content
