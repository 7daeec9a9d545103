/*
 * Sends usage events to the analytics SDK once its dependency check has passed. Awake claims the
 * shared instance, subscribes to the check's result and starts the check; OnCheckCompleted then
 * sets _canUseAnalytics, which the reporting methods test first. Events that come earlier are
 * dropped, not queued.
 */
#include "services/game_analytics.h"

#include <string>
#include <vector>

#include "platform/log.h"

namespace Analytics {

engine::WorldLocal<engine::Ref<GameAnalytics>> GameAnalytics::gameAnalytics;

void GameAnalytics::Awake() {
    if (!engine::ClaimInstance(gameAnalytics, this, engine::InstanceRule::FirstSurvivesLoads)) return;
    engine::AnalyticsService* sdk = engine::AnalyticsSdk();
    // Without an SDK no check runs, so _canUseAnalytics stays false and reporting does nothing.
    if (!sdk) return;
    sdk->checkCompleted.Subscribe(*this, [this](engine::AnalyticsStatus status) { OnCheckCompleted(status); });
    // Started after subscribing, so a result delivered during this very call is still heard.
    sdk->CheckDependencies();
}

void GameAnalytics::OnCheckCompleted(engine::AnalyticsStatus status) {
    if (status == engine::AnalyticsStatus::Available) {
        _canUseAnalytics = true;
    } else {
        engine::Log::Error("Could not resolve all analytics dependencies: " + std::string(engine::ToString(status)));
    }
}

void GameAnalytics::StartLevel(int i) {
    // LogEvent tests this too; testing here keeps the debug line from announcing an event that is
    // not sent.
    if (!_canUseAnalytics) return;
    engine::Log::Debug("Analytics: level " + std::to_string(i) + " started");
    // The level is part of the event's name: 3 gives "start_level_3".
    LogEvent("start_level_" + std::to_string(i));
}

// Shared by the three ad methods, which differ only in the label sent as Ad_Type.
void GameAnalytics::AdImpression(const char* adType) {
    if (!_canUseAnalytics) return;
    if (engine::AnalyticsService* sdk = engine::AnalyticsSdk()) {
        const engine::AnalyticsParameter parameters[] = {{"Ad_Type", std::string(adType)}};
        sdk->LogEvent(engine::AnalyticsService::EVENT_AD_IMPRESSION, parameters);
    }
}

void GameAnalytics::InterstitialAd() { AdImpression("Interstitial_Ad"); }

void GameAnalytics::RewardedAd() { AdImpression("Rewarded_Ad"); }

void GameAnalytics::BannerAd() { AdImpression("Banner_Ad"); }

// Despite its name, eventName is the level number; it is sent as the 64-bit level parameter.
void GameAnalytics::LevelUp(int eventName) {
    if (!_canUseAnalytics) return;
    if (engine::AnalyticsService* sdk = engine::AnalyticsSdk()) {
        const engine::AnalyticsParameter parameters[] = {
            {std::string(engine::AnalyticsService::PARAMETER_LEVEL), static_cast<std::int64_t>(eventName)}};
        sdk->LogEvent(engine::AnalyticsService::EVENT_LEVEL_UP, parameters);
    }
}

void GameAnalytics::InAppPurchaseEvent() {
    if (!_canUseAnalytics) return;
    if (engine::AnalyticsService* sdk = engine::AnalyticsSdk()) sdk->LogEvent(engine::AnalyticsService::EVENT_PURCHASE);
}

void GameAnalytics::LogEvent(const std::string& eventName) {
    if (!_canUseAnalytics) return;
    if (engine::AnalyticsService* sdk = engine::AnalyticsSdk()) sdk->LogEvent(eventName);
}

}  // namespace Analytics
