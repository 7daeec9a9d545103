#pragma once
#include <vector>

#include "challenges/delivery_manager.h"
#include "challenges/drift_timer.h"
#include "content/blocks.h"
#include "content/city_scene.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace engine {
class World;
}

namespace content {

inline constexpr int kDeliveryLevel = 5;

// The delivery level's depot: a walled square with delivery bays spread over it, each a marked
// spot with a heading the car must line up with.
struct DeliveryDepot {
    static constexpr float kHalfSide = 60;  // inner face of the walls
    static constexpr int kSequenceLength = 3;
    static constexpr int kCountdown = 90;  // seconds

    struct Bay {
        engine::Vector3 at;
        float heading;  // degrees about the vertical; 0 faces +z
        bool twoZones;  // a front and a back zone, both to be covered at once
    };
    static std::vector<Bay> Bays();
};

// The level's wiring: starts the run once the car exists and, when the countdown is over,
// parks the autopilot.
class DeliveryLevelWiring : public LevelWiring {
public:
    engine::Ref<DeliveryManager> manager;

    void Start() override;

protected:
    void LevelOver() override;
};

// Registers the delivery level as build index 5: the depot and its bays, the player's car
// (driven by the delivery autopilot when asked), the run's HUD and a countdown.
void RegisterDeliveryLevel(engine::World& world, const CityOptions& options);

}  // namespace content
