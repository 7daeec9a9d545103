#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/ads_sim.h"
#include "engine/world.h"
#include "platform/time.h"

namespace {

using engine::SimulatedAds;
using Showing = SimulatedAds::Showing;

// Lengths off the 0.1 s frame grid, so that no event sits on a frame boundary.
SimulatedAds::Options Opts() {
    SimulatedAds::Options options;
    options.initDelaySec = 0.95;
    return options;
}

// A world on a virtual clock, stepped in 0.1 s frames, whose ads SDK is the simulation; every
// event it raises is written down with the frame it arrived in (tenths of a second).
struct AdsWorld {
    SimulatedAds* ads = nullptr;
    engine::World world;
    std::vector<std::string> events;

    explicit AdsWorld(SimulatedAds::Options options = Opts()) : world(Wire(std::move(options))) {
        ads->inited.Subscribe([this] { Note("inited"); });
        ads->initFailed.Subscribe([this](const std::string& message) { Note("failed " + message); });
        ads->adStarted.Subscribe([this] { Note("started"); });
        ads->adClosed.Subscribe([this] { Note("closed"); });
        ads->rewardedFinished.Subscribe([this](bool watched) { Note(watched ? "watched" : "skipped"); });
    }

    void RunFor(double seconds) { world.RunFor(seconds, 0.1); }

private:
    engine::WorldServices Wire(SimulatedAds::Options options) {
        engine::WorldServices services;
        auto simulated = std::make_unique<SimulatedAds>(std::move(options));
        ads = simulated.get();
        services.ads = std::move(simulated);
        return services;
    }
    void Note(const std::string& what) {
        events.push_back(what + " @" + std::to_string(static_cast<int>(engine::Time::realtimeSinceStartup() * 10 + 0.5)));
    }
};

TEST(SimulatedAds, InitialisesAfterItsDelayOrFailsWithItsMessage) {
    struct Case {
        const char* name;
        std::string initError;
        std::vector<std::string> events;
        bool initialised;
    };
    const Case cases[] = {
        {"success", "", {"inited @11"}, true},
        {"failure", "No network", {"failed No network @11"}, false},
    };
    for (const Case& c : cases) {
        SimulatedAds::Options options = Opts();
        options.initError = c.initError;
        AdsWorld w(options);
        w.RunFor(0.9);
        EXPECT_TRUE(w.events.empty()) << c.name;
        w.RunFor(3);
        EXPECT_EQ(w.events, c.events) << c.name;
        EXPECT_EQ(w.ads->isInitialised(), c.initialised) << c.name;
    }
}

TEST(SimulatedAds, EventsArriveOnlyInsideTheWorldsFrame) {
    AdsWorld w;
    w.RunFor(1.5);
    w.events.clear();
    w.ads->PresentInterstitial();
    EXPECT_TRUE(w.events.empty()) << "a request answers nothing by itself";
    EXPECT_EQ(w.ads->showing(), Showing::Nothing);
    w.world.Step(0.1);
    EXPECT_EQ(w.events, (std::vector<std::string>{"started @16"}));
}

TEST(SimulatedAds, AnInterstitialStaysOpenForItsRealSecondsWhateverTheTimeScale) {
    SimulatedAds::Options options = Opts();
    options.interstitialSec = 3.95;
    AdsWorld w(options);
    w.RunFor(1.2);
    engine::Time::SetTimeScale(0);
    w.ads->PresentInterstitial();
    w.RunFor(3.9);
    EXPECT_EQ(w.ads->showing(), Showing::Interstitial);
    w.RunFor(0.2);
    EXPECT_EQ(w.ads->showing(), Showing::Nothing);
    EXPECT_EQ(w.events, (std::vector<std::string>{"inited @11", "started @13", "closed @53"}));
}

TEST(SimulatedAds, InterstitialsComeOnlyAfterInitialisationAndWithTheirPacing) {
    SimulatedAds::Options options = Opts();
    options.interstitialSec = 0.95;
    options.interstitialPacingSec = 9.95;
    AdsWorld w(options);
    w.ads->PresentInterstitial();  // before initialisation: dropped
    w.RunFor(2);
    w.ads->PresentInterstitial();  // opens at 2.1
    w.RunFor(3);
    w.ads->PresentInterstitial();  // 3 s after the last: paced out
    w.RunFor(9);
    w.ads->PresentInterstitial();  // 11.9 s after the last
    w.RunFor(2);
    EXPECT_EQ(w.ads->interstitialsShown(), 2);
    EXPECT_EQ(w.events, (std::vector<std::string>{"inited @11", "started @21", "closed @31", "started @141", "closed @151"}));
}

TEST(SimulatedAds, ARewardedAdIsWatchedToTheEndSkippedOrClosedByTheViewer) {
    struct Case {
        const char* name;
        bool skipRewarded;
        double closeAt;  // negative: the viewer does not close it
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"watched", false, -1, {"started @13", "watched @63", "closed @63"}},
        {"skipped", true, -1, {"started @13", "skipped @33", "closed @33"}},
        {"closed by the viewer", false, 2.5, {"started @13", "skipped @38", "closed @38"}},
    };
    for (const Case& c : cases) {
        SimulatedAds::Options options = Opts();
        options.rewardedSec = 4.95;
        options.skipRewarded = c.skipRewarded;
        options.skipAfterSec = 1.95;
        AdsWorld w(options);
        w.RunFor(1.2);
        w.events.clear();
        w.ads->PresentRewarded();
        if (c.closeAt >= 0) {
            w.RunFor(c.closeAt);
            w.ads->CloseOpenAd();
        }
        w.RunFor(8);
        EXPECT_EQ(w.events, c.events) << c.name;
        EXPECT_EQ(w.ads->showing(), Showing::Nothing) << c.name;
    }
}

TEST(SimulatedAds, ARewardedRequestItCannotServeEndsUnwatched) {
    SimulatedAds::Options failing = Opts();
    failing.initError = "No fill";
    AdsWorld failed(failing);
    failed.RunFor(1.5);
    failed.events.clear();
    failed.ads->PresentRewarded();
    failed.world.Step(0.1);
    EXPECT_EQ(failed.events, (std::vector<std::string>{"skipped @16"}));

    SimulatedAds::Options options = Opts();
    options.interstitialSec = 2.95;
    AdsWorld busy(options);
    busy.RunFor(1.2);
    busy.ads->PresentInterstitial();
    busy.world.Step(0.1);
    busy.ads->PresentRewarded();  // while the interstitial is open
    busy.world.Step(0.1);
    EXPECT_EQ(busy.events, (std::vector<std::string>{"inited @11", "started @13", "skipped @14"}));
    EXPECT_EQ(busy.ads->showing(), Showing::Interstitial);
}

TEST(SimulatedAds, TheBannerIsOnScreenWhileWantedOnceInitialised) {
    AdsWorld w;
    w.ads->SetBannerWanted(true);
    w.RunFor(0.5);
    EXPECT_FALSE(w.ads->isBannerShown()) << "not before initialisation";
    w.RunFor(1);
    EXPECT_TRUE(w.ads->isBannerShown());
    w.ads->SetBannerWanted(false);
    EXPECT_FALSE(w.ads->isBannerShown());

    SimulatedAds::Options failing = Opts();
    failing.initError = "No fill";
    AdsWorld failed(failing);
    failed.ads->SetBannerWanted(true);
    failed.RunFor(3);
    EXPECT_FALSE(failed.ads->isBannerShown());
}

TEST(SimulatedAds, ABannerObjectWantsTheBannerWhileItIsActive) {
    AdsWorld w;
    w.RunFor(1.5);
    engine::GameObject* banner = w.world.CreateObject("Ad Banner");
    banner->AddComponent<engine::AdBanner>();
    EXPECT_TRUE(w.ads->isBannerShown());
    banner->SetActive(false);
    EXPECT_FALSE(w.ads->isBannerShown());
    banner->SetActive(true);
    EXPECT_TRUE(w.ads->isBannerShown());
    engine::DestroyImmediate(banner);
    EXPECT_FALSE(w.ads->isBannerShown());
}

}  // namespace
