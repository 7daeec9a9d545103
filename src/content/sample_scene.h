#pragma once

namespace engine {
class World;
}

namespace content {

// A small headless scene that exercises the engine: a few moving objects, a countdown
// routine and a scene change to build index 1 (the garage). Registered as build index 0.
void RegisterSampleScenes(engine::World& world);

}  // namespace content
