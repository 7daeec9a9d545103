#pragma once
#include "engine/world.h"

namespace engine {

// The simulated store SDKs a game world runs with on this platform: they behave like the real
// ones (delays, test mode, events on the main thread) without a network or an account.
void AddSimulatedSdks(WorldServices& services);

}  // namespace engine
