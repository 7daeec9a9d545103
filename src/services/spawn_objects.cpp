/*
 * Picks random points in a rectangle and drops a ray at each to find the ground. Start must fix
 * the bounds before Spawn draws from them.
 */
#include "services/spawn_objects.h"

#include <utility>

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/random.h"

void SpawnObjects::Start() {
    if (!startT || !endT) {
        engine::Log::Error("SpawnObjects needs both corners of its area", this);
        return;
    }
    const engine::Vector3 start = startT->position();
    const engine::Vector3 end = endT->position();
    minX = start.x;
    minZ = start.z;
    maxX = end.x;
    maxZ = end.z;
    // Corner x values of 8 and -3 become the range -3 to 8.
    if (minX > maxX) std::swap(minX, maxX);
    if (minZ > maxZ) std::swap(minZ, maxZ);
    Spawn();
}

void SpawnObjects::Spawn() {
    for (int i = 0; i < count; ++i) {
        const float x = engine::Random::Range(minX, maxX);
        const float z = engine::Random::Range(minZ, maxZ);
        engine::RaycastHit hit;
        // From height 100, a length of 500 reaches down to y = -400.
        if (!engine::Physics::Raycast({x, 100, z}, {0, -1, 0}, hit, 500, engine::Physics::DefaultRaycastLayers)) continue;
        engine::Log::Debug("Did Hit");
        if (_object.empty()) continue;
        const engine::Template& prop = _object[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(_object.size())))];
        // Placed one unit above the ground, unrotated.
        engine::Instantiate(prop, hit.point + engine::Vector3(0, 1, 0), engine::Quaternion(1, 0, 0, 0));
    }
}
