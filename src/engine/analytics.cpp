/*
 * Names analytics statuses as text and finds the current world's analytics service, giving null
 * when no world is current.
 */
#include "platform/analytics.h"

#include "engine/world.h"

namespace engine {

std::string_view ToString(AnalyticsStatus status) {
    switch (status) {
        case AnalyticsStatus::Available: return "Available";
        case AnalyticsStatus::UnavailableDisabled: return "UnavailableDisabled";
        case AnalyticsStatus::UnavailableInvalid: return "UnavailableInvalid";
        case AnalyticsStatus::UnavailableMissing: return "UnavailableMissing";
        case AnalyticsStatus::UnavailablePermission: return "UnavailablePermission";
        case AnalyticsStatus::UnavailableUpdating: return "UnavailableUpdating";
        case AnalyticsStatus::UnavailableOther: return "UnavailableOther";
    }
    // Catches a value that no case lists, such as one cast from an integer. Without a default
    // case, compilers can warn about a missing enumerator.
    return "UnavailableOther";
}

AnalyticsService* AnalyticsSdk() {
    World* world = World::Current();
    return world ? world->analytics() : nullptr;
}

}  // namespace engine
