#pragma once

namespace engine {
class World;
}

namespace render {

class ChaseCamera;

// One frame of `dt` seconds behind the world's local car, with the main camera placed there,
// so what the game turns toward the camera turns toward the player. False (and the chase
// starts over) while the world has no active local car; the main camera then stays put.
bool FollowLocalCar(engine::World& world, ChaseCamera& chase, float dt);

}  // namespace render
