#pragma once
#include "challenges/chaos_manager.h"
#include "challenges/drift_timer.h"
#include "content/blocks.h"
#include "content/city_scene.h"
#include "platform/scene.h"

namespace engine {
class World;
}

namespace content {

inline constexpr int kChaosLevel = 4;

// The chaos level's yard: a walled square with a loop of props to wreck round its middle.
struct ChaosYard {
    static constexpr float kHalfSide = 55;   // inner face of the walls
    static constexpr float kLoopHalf = 30;   // the loop's sides run along x, z = +-30
    static constexpr int kPropsPerSide = 7;
    static constexpr float kPropSpacing = 7.5f;
    static constexpr float kRetriveTime = 6;  // seconds without a hit that close a streak
};

// The level's wiring: when the countdown is over it unbinds the chaos challenge, so the reward
// shown stays the final one, and parks the autopilot.
class ChaosLevelWiring : public LevelWiring {
public:
    engine::Ref<ChaosManager> manager;

protected:
    void LevelOver() override;
};

// Registers the chaos level as build index 4: the yard with plants, bushes, breakable props,
// barrels with hit points and signs on breakable joints, the player's car (driven by the chaos
// autopilot when asked), the chaos HUD and a one-minute countdown.
void RegisterChaosLevel(engine::World& world, const CityOptions& options);

}  // namespace content
