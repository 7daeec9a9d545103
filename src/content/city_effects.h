#pragma once
#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/rendering.h"
#include "platform/scene.h"

namespace engine {
class World;
}

namespace content {

// The dissolve material: a see-through material whose main colour's alpha is the visibility.
std::shared_ptr<engine::Material> DissolveMaterial();
// Registers it as "DissolveMat" unless the world has one.
void RegisterDissolveMaterial(engine::World& world);

// Where the city's explosive barrels and crate stacks stand: at the kerbs of the streets,
// clear of the crossings and of the start.
struct CityEffectSpots {
    static constexpr float kBlastForce = 600000;  // a car beside a barrel gets a kick of several m/s
    static std::vector<engine::Vector3> Explosives();
    static std::vector<engine::Vector3> Crates();
};

// The city's explosives, the crates that dissolve when a car runs into them, and the guard
// that lets the cars on the car layer pass through each other after the start.
void AddCityEffects();

}  // namespace content
