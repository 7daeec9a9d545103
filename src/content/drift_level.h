#pragma once
#include "challenges/drift_manager.h"
#include "challenges/drift_timer.h"
#include "content/blocks.h"
#include "content/city_scene.h"
#include "platform/scene.h"

namespace engine {
class World;
}

namespace content {

inline constexpr int kDriftLevel = 3;

// The drift level's open lot: a square of asphalt inside low walls, cones marking a ring to
// slide round, the car parked at its centre.
struct DriftLot {
    static constexpr float kHalfSide = 60;  // inner face of the walls
    static constexpr float kRingRadius = 18;
    static constexpr int kCones = 16;
};

// The level's wiring: binds the drift challenge once the car exists and, when the countdown
// is over, unbinds it, so the reward shown stays the final one, and parks the autopilot.
class DriftLevelWiring : public LevelWiring {
public:
    engine::Ref<DriftManager> manager;

    void Start() override;

protected:
    void LevelOver() override;
};

// Registers the drift level as build index 3: the lot, the player's car (driven by the drift
// autopilot when asked), the drift HUD and a one-minute countdown.
void RegisterDriftLevel(engine::World& world, const CityOptions& options);

}  // namespace content
