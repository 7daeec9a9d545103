#pragma once
#include <string>

#include "engine/world.h"

namespace engine {

// The simulated store SDKs a game world runs with on this platform: ads, analytics and the
// store's review prompt. They behave like the real ones (delays, test mode, a start-up check,
// events on the main thread) without a network or an account; the analytics events go to
// `analyticsEvents`, one JSON line each, for the player to read.
void AddSimulatedSdks(WorldServices& services, std::string analyticsEvents);

}  // namespace engine
