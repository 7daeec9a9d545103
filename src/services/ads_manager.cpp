/*
 * Shows ads and turns the ads service's callbacks into game state. Awake claims the shared
 * instance and subscribes to the service. A rewarded request goes out through ShowReward and comes
 * back through OnRewardedFinished, which raises rewardedAdEnded; rewardedPending keeps a second
 * one from opening meanwhile. AdStarted and AdClosed form a pair around isInAd: the first saves
 * and freezes the time scale, the second restores it, and GlobalVolumeManager holds the sound off
 * in between.
 */
#include "services/ads_manager.h"

#include "platform/audio.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/time.h"
#include "services/global_volume_manager.h"

engine::WorldLocal<engine::Ref<AdsManager>> AdsManager::Instance;

namespace {

// Without a service the answer is false, so the banner and interstitial are not held back.
// Rewarded ads do not ask.
bool TestAdsSkipped(bool skipTestModeAds) {
    engine::AdsService* ads = engine::Ads::service();
    return skipTestModeAds && ads && ads->isTestMode();
}

}  // namespace

void AdsManager::Awake() {
    // A duplicate leaves before subscribing, so it never handles the service's events alongside
    // the first one.
    if (!engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstSurvivesLoads)) return;
    engine::AdsService* ads = engine::Ads::service();
    if (!ads) return;
    ads->inited.Subscribe(*this, [this] { OnInited(); });
    ads->initFailed.Subscribe(*this, [this](const std::string& message) { OnInitFailed(message); });
    ads->adStarted.Subscribe(*this, [this] { AdStarted(); });
    ads->adClosed.Subscribe(*this, [this] { AdClosed(); });
    ads->rewardedFinished.Subscribe(*this, [this](bool watched) { OnRewardedFinished(watched); });
}

bool AdsManager::ShowAd(AdType adType) {
    if (adType == AdType::Interstitial) {
        ShowInterstitial();
    } else {
        activeAdType = adType;
        ShowReward();
    }
    return true;
}

bool AdsManager::isAdReady(AdType adType) {
    (void)adType;
    return true;
}

void AdsManager::ShowBanner() {
    if (!adBanner) return;
    adBanner->SetActive(!TestAdsSkipped(SkipTestModeAds));
}

void AdsManager::HideBanner() {
    if (adBanner) adBanner->SetActive(false);
}

void AdsManager::ShowInterstitial() {
    engine::Log::Debug("Called ShowInterstitial");
    if (TestAdsSkipped(SkipTestModeAds)) return;
    if (adInterstitial) adInterstitial->Present();
}

void AdsManager::PingPopAd() {
    ShowInterstitial();
    engine::Log::Debug("Ping pop ad: ShowAd");
    lastPingTime = engine::Time::realtimeSinceStartup();
}

void AdsManager::ShowReward() {
    engine::Log::Debug("Called ShowReward");
    // One rewarded ad at a time: the one open now answers for this request too.
    if (rewardedPending) return;
    engine::AdsService* ads = engine::Ads::service();
    if (!ads) {
        // Nothing can be watched, so nothing is earned; the receiver stops waiting.
        engine::Log::Debug("No rewarded ad without an ads service");
        rewardedAdEnded.Raise(activeAdType, false);
        return;
    }
    rewardedOnScreen = activeAdType;
    // Set before presenting, because OnRewardedFinished drops an answer that arrives while nothing
    // is pending.
    rewardedPending = true;
    ads->PresentRewarded();
}

void AdsManager::RewardUser() {
    engine::Log::Error("RewardUser:" + std::string(ToString(activeAdType)));
    rewardedAdEnded.Raise(activeAdType, true);
}

void AdsManager::OnRewardedFinished(bool watched) {
    if (!rewardedPending) return;
    // Cleared before the event goes out, so a receiver that asks for another ad from its handler
    // is not turned away.
    rewardedPending = false;
    // The answer belongs to the ad that was asked for, whatever was requested since.
    activeAdType = rewardedOnScreen;
    if (watched) {
        RewardUser();
        return;
    }
    engine::Log::Debug("Rewarded ad not watched to the end: " + std::string(ToString(activeAdType)));
    rewardedAdEnded.Raise(activeAdType, false);
}

bool AdsManager::IsInAd() {
    // With the default delay, a ping at 10.0 s counts as in the ad until 12.5 s. Before the first
    // ping the difference is infinite, so only isInAd decides.
    return isInAd || engine::Time::realtimeSinceStartup() - lastPingTime < timePingDelay;
}

void AdsManager::OnInited() { ShowBanner(); }

void AdsManager::OnInitFailed(const std::string& str) { engine::Log::Error("Init error:" + str); }

void AdsManager::AdStarted() {
    // A repeated start would save the frozen 0 as timeScaleWas, and closing would then leave the
    // game stopped.
    if (isInAd) return;
    isInAd = true;
    GlobalVolumeManager::MuteSoundAd();
    timeScaleWas = engine::Time::timeScale();
    engine::Time::SetTimeScale(0);
    engine::AudioListener::SetVolume(0);
    engine::Log::Debug("AdStarted TimeScaleWas:" + text::FloatToString(timeScaleWas));
}

void AdsManager::AdClosed() {
    if (!isInAd) return;
    isInAd = false;
    GlobalVolumeManager::UnMuteSoundAd();
    engine::Time::SetTimeScale(timeScaleWas);
    engine::Log::Debug("AdClosed TimeScaleWas:" + text::FloatToString(timeScaleWas));
}
