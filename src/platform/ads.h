#pragma once
#include <string>

#include "platform/event.h"
#include "platform/scene.h"

namespace engine {

// The ads SDK of a world. Whatever the SDK does on its own threads, its events reach the game
// only on the main thread: the world polls it once per frame, after the HTTP phase.
class AdsService {
public:
    virtual ~AdsService() = default;

    // Whether the SDK serves test ads.
    virtual bool isTestMode() const = 0;
    // Shows an interstitial if one is available; the SDK decides availability and pacing.
    virtual void PresentInterstitial() = 0;
    // Opens a rewarded ad; rewardedFinished tells how it ended.
    virtual void PresentRewarded() = 0;
    // The banner the game wants on screen (an AdBanner's activity).
    virtual void SetBannerWanted(bool wanted) = 0;
    // Whether a banner is on screen now.
    virtual bool isBannerShown() const = 0;
    // Raises the events that are due by `realTime` (seconds of the world's real clock).
    virtual void Poll(double realTime) = 0;

    Event<> inited;
    Event<std::string> initFailed;
    // A full-screen ad (interstitial or rewarded) has opened / closed.
    Event<> adStarted;
    Event<> adClosed;
    // A rewarded ad has ended: true when it was watched to the end, false when it was skipped
    // or could not be shown. Raised before its adClosed.
    Event<bool> rewardedFinished;
};

// The current world's ads SDK.
class Ads {
public:
    // Null when the world runs without one.
    static AdsService* service();
};

// Carries the SDK's banner: the banner is wanted on screen while this object is active.
class AdBanner : public Component {
public:
    void OnEnable() override;
    void OnDisable() override;
};

// The SDK's interstitial ad object of a scene.
class AdInterstitial : public Component {
public:
    // Asks the SDK to show an interstitial; without an SDK nothing happens.
    void Present();
};

}  // namespace engine
