#pragma once
#include <limits>
#include <string>

#include "platform/ads.h"
#include "platform/event.h"
#include "platform/scene.h"
#include "services/ad_type.h"

// The one facade through which the game shows ads: the banner, the interstitial on the way back
// to the menu, rewarded ads, and the frozen, silent game while a full-screen ad is open. The
// first one lives for the whole run; one in a later scene removes itself.
class AdsManager : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<AdsManager>> Instance;

    bool SkipTestModeAds = true;
    // The kind of the last rewarded request.
    AdType activeAdType = AdType::Interstitial;
    engine::Ref<engine::GameObject> adBanner;
    engine::Ref<engine::AdInterstitial> adInterstitial;
    // Real time of the last PingPopAd; never before it.
    float lastPingTime = -std::numeric_limits<float>::infinity();
    float timeScaleWas = 1;
    bool isInAd = false;
    // Real seconds after a PingPopAd during which IsInAd already answers true, so that the
    // moment between asking for an interstitial and its opening counts as in the ad.
    float timePingDelay = 2.5f;

    // Raised when a rewarded ad ends, with the kind it was asked for and whether it was watched
    // to the end. A receiver listens from its own request on and grants only a watched ad.
    engine::Event<AdType, bool> rewardedAdEnded;

    void Awake() override;

    bool ShowAd(AdType adType);
    bool isAdReady(AdType adType);
    void ShowBanner();
    void HideBanner();
    void ShowInterstitial();
    void PingPopAd();
    // Presents a rewarded ad of the kind in activeAdType.
    void ShowReward();
    // A rewarded ad was watched to the end: reports it and hands the reward to its receiver.
    void RewardUser();
    bool IsInAd();

    // The ads SDK's events.
    void OnInited();
    void OnInitFailed(const std::string& str);
    void AdStarted();
    void AdClosed();

private:
    void OnRewardedFinished(bool watched);

    // The kind of the rewarded ad on screen now, which the SDK's answer belongs to.
    AdType rewardedOnScreen = AdType::Interstitial;
    bool rewardedPending = false;
};
