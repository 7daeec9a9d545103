#pragma once
#include <cstdint>
#include <string>

#include "platform/analytics.h"
#include "platform/scene.h"

namespace Analytics {

// The facade through which the game reports usage events. Every event is dropped until the
// SDK's start-up check has succeeded. The first one lives for the whole run; one in a later
// scene removes itself.
class GameAnalytics : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<GameAnalytics>> gameAnalytics;

    void StartLevel(int i);
    void InterstitialAd();
    void RewardedAd();
    void BannerAd();
    void LevelUp(int eventName);
    void InAppPurchaseEvent();
    void LogEvent(const std::string& eventName);

    bool canUseAnalytics() const { return _canUseAnalytics; }

    void Awake() override;

private:
    void OnCheckCompleted(engine::AnalyticsStatus status);
    void AdImpression(const char* adType);

    bool _canUseAnalytics = false;
};

}  // namespace Analytics
