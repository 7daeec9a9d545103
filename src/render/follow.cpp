/*
 * Moves the chase camera one step behind the local car and copies its pose to the main camera. The
 * world is made current first, because the lookups of car and camera name no world.
 */
#include "render/follow.h"

#include "engine/world.h"
#include "player/player_game_object.h"
#include "render/view.h"

namespace render {

bool FollowLocalCar(engine::World& world, ChaseCamera& chase, float dt) {
    world.MakeCurrent();
    engine::Ref<PlayerGameObject> car = PlayerGameObject::Instance.get();
    if (!car || !car->gameObject().activeInHierarchy()) {
        chase.Reset();
        return false;
    }
    const CameraPose pose = chase.Follow(car->transform().position(), car->transform().rotation(), dt);
    if (engine::Camera* camera = engine::Camera::main()) camera->transform().SetPositionAndRotation(pose.position, pose.rotation);
    return true;
}

}  // namespace render
