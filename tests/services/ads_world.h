#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "backends/ads_sim.h"
#include "services/ads_manager.h"
#include "support/test_world.h"

// Lengths off the 0.1 s frame grid, so that no ad event sits on a frame boundary: the SDK is
// up after the first half second, an interstitial stays 2.95 s, a rewarded ad 4.95 s and a
// viewer who skips (`skipRewarded`) leaves after 1.95 s; no pacing.
inline engine::SimulatedAds::Options QuickAds(bool testMode = false, bool skipRewarded = false) {
    engine::SimulatedAds::Options options;
    options.testMode = testMode;
    options.skipRewarded = skipRewarded;
    options.initDelaySec = 0.45;
    options.interstitialSec = 2.95;
    options.interstitialPacingSec = 0;
    options.rewardedSec = 4.95;
    options.skipAfterSec = 1.95;
    return options;
}

// A test world whose ads SDK is the simulation, and the ends of rewarded ads the facade
// announces, once it has one.
struct AdsTestWorld : TestWorld {
    struct Ended {
        AdType type;
        bool watched;
        bool operator==(const Ended&) const = default;
    };

    engine::SimulatedAds* ads = nullptr;
    std::vector<Ended> ended;

    explicit AdsTestWorld(engine::SimulatedAds::Options options = QuickAds(), engine::DeviceInfo device = {})
        : TestWorld(true, std::move(device)) {
        auto simulated = std::make_unique<engine::SimulatedAds>(std::move(options));
        ads = simulated.get();
        world.SetAds(std::move(simulated));
    }

    void ListenToRewards(AdsManager& manager) {
        manager.rewardedAdEnded.Subscribe([this](AdType type, bool watched) { ended.push_back({type, watched}); });
    }
    void RunFor(double seconds) { world.RunFor(seconds, 0.1); }
};
