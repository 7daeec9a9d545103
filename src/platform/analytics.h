#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/event.h"

namespace engine {

// The outcome of the analytics SDK's start-up check.
enum class AnalyticsStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdating,
    UnavailableOther,
};

std::string_view ToString(AnalyticsStatus status);

struct AnalyticsParameter {
    std::string name;
    std::variant<std::string, std::int64_t> value;
};

// The analytics SDK of a world. Its start-up check may run on a thread of its own, but its
// outcome reaches the game only on the main thread: the world polls the SDK once per frame.
class AnalyticsService {
public:
    // The SDK's predefined names.
    static constexpr std::string_view EVENT_AD_IMPRESSION = "ad_impression";
    static constexpr std::string_view EVENT_LEVEL_UP = "level_up";
    static constexpr std::string_view EVENT_PURCHASE = "purchase";
    static constexpr std::string_view PARAMETER_LEVEL = "level";

    virtual ~AnalyticsService() = default;

    // Starts the start-up check; checkCompleted tells its outcome. Asking again once it has
    // ended tells the same outcome again.
    virtual void CheckDependencies() = 0;
    virtual void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters = {}) = 0;
    // Raises the events that are due.
    virtual void Poll() = 0;

    Event<AnalyticsStatus> checkCompleted;
};

// The current world's analytics SDK; null when the world runs without one.
AnalyticsService* AnalyticsSdk();

}  // namespace engine
