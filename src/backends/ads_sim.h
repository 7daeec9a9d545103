#pragma once
#include <limits>
#include <string>

#include "platform/ads.h"

namespace engine {

// An ads SDK without a network that behaves like a real one from the game's side: it
// initialises a moment after the first frame (or fails with a message), keeps a banner up while
// one is wanted once initialised, opens interstitials for a few seconds with pacing between
// them, and plays rewarded ads that the viewer watches to the end or skips. All its events are
// raised from Poll, that is on the main thread inside the world's frame. Times are real seconds.
class SimulatedAds final : public AdsService {
public:
    struct Options {
        bool testMode = true;
        double initDelaySec = 1;
        // Not empty: initialisation fails with this message and no ad is ever shown.
        std::string initError;
        double interstitialSec = 5;
        // Between the openings of two interstitials; a request sooner shows nothing.
        double interstitialPacingSec = 30;
        double rewardedSec = 15;
        // The viewer closes every rewarded ad this long after it opened, before its end.
        bool skipRewarded = false;
        double skipAfterSec = 3;
    };

    enum class Showing { Nothing, Interstitial, Rewarded };

    SimulatedAds();
    explicit SimulatedAds(Options options);

    bool isTestMode() const override { return options.testMode; }
    void PresentInterstitial() override { interstitialAsked = true; }
    void PresentRewarded() override { ++rewardedAsked; }
    void SetBannerWanted(bool wanted) override { bannerWanted = wanted; }
    bool isBannerShown() const override { return bannerWanted && initialised; }
    void Poll(double realTime) override;

    // The viewer closes the open ad at the next poll; a rewarded ad not yet at its end counts
    // as skipped.
    void CloseOpenAd() { closeAsked = true; }

    Showing showing() const { return open; }
    bool isInitialised() const { return initialised; }
    int interstitialsShown() const { return interstitials; }
    int rewardedShown() const { return rewardeds; }

    Options options;

private:
    void Open(Showing kind, double now);
    void Close(bool watched);

    static constexpr double kNever = -std::numeric_limits<double>::infinity();

    bool started = false;
    bool initialised = false;
    bool failed = false;
    double startedAt = 0;
    bool bannerWanted = false;
    bool interstitialAsked = false;
    int rewardedAsked = 0;
    bool closeAsked = false;
    Showing open = Showing::Nothing;
    double openedAt = 0;
    double lastInterstitialAt = kNever;
    int interstitials = 0;
    int rewardeds = 0;
};

}  // namespace engine
