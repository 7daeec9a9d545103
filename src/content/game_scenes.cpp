/*
 * Registers the game's six scenes with the world in one call; the menu and the garage need no
 * options, the city and the three levels share the same ones.
 */
#include "content/game_scenes.h"

#include "content/chaos_level.h"
#include "content/delivery_level.h"
#include "content/drift_level.h"
#include "content/garage_scene.h"
#include "content/main_menu_scene.h"

namespace content {

void RegisterGameScenes(engine::World& world, const CityOptions& city) {
    RegisterMainMenuScene(world);
    RegisterGarageScene(world);
    RegisterCityScene(world, city);
    RegisterDriftLevel(world, city);
    RegisterChaosLevel(world, city);
    RegisterDeliveryLevel(world, city);
}

}  // namespace content
