#include "backends/sdk_sim.h"

#include <memory>

#include "backends/ads_sim.h"

namespace engine {

void AddSimulatedSdks(WorldServices& services) { services.ads = std::make_unique<SimulatedAds>(); }

}  // namespace engine
