#pragma once

namespace engine {
class World;
}

namespace content {

// A small headless scene that exercises the engine: a few moving objects, a countdown
// routine and a scene change. Registered as build index 0 and 1 of the world.
void RegisterSampleScenes(engine::World& world);

}  // namespace content
