/*
 * Fills the world's services with simulated ads, analytics and review; the ads object replaces
 * whatever services.ads held before.
 */
#include "backends/sdk_sim.h"

#include <memory>
#include <utility>

#include "backends/ads_sim.h"
#include "backends/analytics_sim.h"
#include "backends/review_sim.h"

namespace engine {

void AddSimulatedSdks(WorldServices& services, std::string analyticsEvents) {
    services.ads = std::make_unique<SimulatedAds>();
    AddSimulatedAnalytics(services, std::move(analyticsEvents));
    AddSimulatedReview(services);
}

}  // namespace engine
