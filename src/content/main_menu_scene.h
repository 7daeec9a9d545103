#pragma once

namespace engine {
class World;
}

namespace content {

inline constexpr int kMainMenuScene = 0;

// Registers the main menu as build index 0: the volume slider, the level buttons (garage, which
// leads on to the city, then the drift, chaos and delivery levels), the money, the chaos record
// and the drift card, the version label, and the run-wide facades (ads, analytics, review
// prompt) with the privacy agreement check.
void RegisterMainMenuScene(engine::World& world);

}  // namespace content
