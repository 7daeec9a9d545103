/*
 * Runs the ads facade against a simulated ads SDK on a stepped clock and checks what a player
 * would notice: the banner, the full-screen ad, the frozen clock, the silenced sound and the
 * reward. Where a test needs the SDK, it first runs 0.6 s, past the 0.45 s start-up delay of
 * QuickAds, and after asking for an ad it steps the world before looking at the screen. Ends of
 * rewarded ads reach the tests through the rewardedAdEnded event, which the rig collects in
 * `ended`. Time scale and listener volume are engine state shared with the facade, so tests set
 * them before the ad and compare them after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/garage_scene.h"
#include "platform/audio.h"
#include "platform/time.h"
#include "services/ads_manager.h"
#include "services/ads_world.h"
#include "services/global_volume_manager.h"

namespace {

using engine::AudioListener;
using engine::LogLevel;
using engine::SimulatedAds;
using engine::Time;
using Showing = SimulatedAds::Showing;

// The facade as a scene places it (banner and interstitial objects under it).
struct AdsRig : AdsTestWorld {
    AdsManager* manager = nullptr;

    // With these defaults the SDK serves live ads, so the skip flag has no effect and ads are
    // shown. A test that wants them skipped has to pass QuickAds(true).
    explicit AdsRig(SimulatedAds::Options options = QuickAds(), bool skipTestModeAds = true)
        : AdsTestWorld(std::move(options)) {
        world.Build([&] {
            content::AddAdsManager();
            manager = engine::FindObjectOfType<AdsManager>();
            // Set while the scene is being built, before any time has run, because the facade
            // consults the flag once the SDK is up.
            manager->SkipTestModeAds = skipTestModeAds;
        });
        // Has to follow Build, which is what fills in `manager`.
        ListenToRewards(*manager);
    }
};

TEST(AdsManager, TestAdsAreSkippedOnlyWhenAskedAndTheSdkServesThem) {
    struct Case {
        bool testMode;
        bool skipTestModeAds;
        bool shown;
    };
    // All four combinations: only test mode together with the skip flag keeps ads away.
    const Case cases[] = {
        {true, true, false},
        {true, false, true},
        {false, true, true},
        {false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("test mode ") + (c.testMode ? "on" : "off") + ", SkipTestModeAds " +
                     (c.skipTestModeAds ? "on" : "off"));
        AdsRig w(QuickAds(c.testMode), c.skipTestModeAds);
        EXPECT_FALSE(w.manager->adBanner->activeSelf()) << "no banner before the SDK is up";
        w.RunFor(0.6);
        EXPECT_EQ(w.manager->adBanner->activeSelf(), c.shown);
        EXPECT_EQ(w.ads->isBannerShown(), c.shown);

        w.manager->ShowInterstitial();
        w.world.Step(0.1);
        // The request is logged in the skipped case too, so this line says nothing about whether
        // an ad opened; the next two checks do.
        EXPECT_EQ(w.log->Count("Called ShowInterstitial"), 1);
        EXPECT_EQ(w.ads->showing(), c.shown ? Showing::Interstitial : Showing::Nothing);
        EXPECT_EQ(w.manager->isInAd, c.shown);
    }
}

TEST(AdsManager, AFailedInitialisationOnlyWritesItsErrorLine) {
    SimulatedAds::Options options = QuickAds();
    options.initError = "No fill";
    AdsRig w(options);
    // Runs on well past the 0.45 s start-up delay, so an error line written more than once would
    // show in the count below.
    w.RunFor(1);
    EXPECT_TRUE(w.log->Contains(LogLevel::Error, "Init error:No fill"));
    EXPECT_EQ(w.log->CountLevel(LogLevel::Error), 1);
    EXPECT_FALSE(w.manager->adBanner->activeSelf());
}

TEST(AdsManager, AFullScreenAdFreezesAndSilencesTheGameAndGivesBackWhatWasThere) {
    AdsRig w;
    w.RunFor(0.6);
    // Neither value is the usual 1, so a facade that restored fixed defaults instead of the saved
    // values would fail below.
    Time::SetTimeScale(0.3f);
    AudioListener::SetVolume(0.8f);
    w.manager->ShowAd(AdType::Interstitial);
    w.world.Step(0.1);
    ASSERT_EQ(w.ads->showing(), Showing::Interstitial);
    EXPECT_TRUE(w.manager->IsInAd());
    EXPECT_EQ(Time::timeScale(), 0);
    EXPECT_EQ(AudioListener::volume(), 0);
    EXPECT_TRUE(AudioListener::pause());
    EXPECT_TRUE(GlobalVolumeManager::AdMuted);
    EXPECT_TRUE(w.log->Contains(LogLevel::Debug, "AdStarted TimeScaleWas:0.3"));

    const float gameTime = Time::time();
    // The ad has been up for 0.1 s at most; 3 s more takes it past its 2.95 s.
    w.RunFor(3);
    EXPECT_EQ(w.ads->showing(), Showing::Nothing);
    EXPECT_FALSE(w.manager->IsInAd());
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.3f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.8f);
    EXPECT_FALSE(AudioListener::pause());
    EXPECT_TRUE(w.log->Contains(LogLevel::Debug, "AdClosed TimeScaleWas:0.3"));
    // Allows two 0.1 s frames at scale 0.3, which is 0.06 s of game time around the ad's end. A
    // clock left running through the 3 s would have gained 0.9 s.
    EXPECT_LT(Time::time() - gameTime, 0.3f * 0.2f) << "the game clock stood still during the ad";
}

TEST(AdsManager, DoubledNotificationsSaveAndRestoreOnce) {
    AdsRig w;
    w.RunFor(0.6);
    Time::SetTimeScale(0.3f);
    AudioListener::SetVolume(0.8f);
    // Raises the SDK's events by hand, with no ad on screen, to get a doubling that a normal
    // showing would not give. By the second event the time scale is already 0, and saving that
    // would leave the game frozen after the ad.
    w.ads->adStarted.Raise();
    w.ads->adStarted.Raise();
    EXPECT_FLOAT_EQ(w.manager->timeScaleWas, 0.3f) << "the second opening did not save the frozen clock";
    EXPECT_EQ(w.log->Count("AdStarted TimeScaleWas:0.3"), 1);
    EXPECT_EQ(w.log->Count("AdStarted TimeScaleWas:0"), 0);

    w.ads->adClosed.Raise();
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.3f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.8f);
    // A value set by the game between the two closings: a second restore would put 0.3 back over
    // it.
    Time::SetTimeScale(0.5f);
    w.ads->adClosed.Raise();
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.5f) << "the second closing changed nothing";
    EXPECT_EQ(w.log->Count("AdClosed TimeScaleWas:0.3"), 1);
}

TEST(AdsManager, ARewardedAdRewardsOnlyWhenWatchedToTheEnd) {
    struct Case {
        const char* name;
        bool skip;
        bool watched;
    };
    const Case cases[] = {{"watched", false, true}, {"skipped", true, false}};
    for (const Case& c : cases) {
        // The same ad with two kinds of viewer: one stays for the full 4.95 s, the other leaves
        // after 1.95 s.
        AdsRig w(QuickAds(false, c.skip));
        w.RunFor(0.6);
        EXPECT_TRUE(w.manager->ShowAd(AdType::RewardedCar));
        EXPECT_EQ(w.manager->activeAdType, AdType::RewardedCar) << c.name;
        EXPECT_TRUE(w.log->Contains(LogLevel::Debug, "Called ShowReward")) << c.name;
        w.world.Step(0.1);
        EXPECT_EQ(w.ads->showing(), Showing::Rewarded) << c.name;
        EXPECT_EQ(Time::timeScale(), 0) << c.name;
        EXPECT_TRUE(w.ended.empty()) << c.name << ": nothing before the ad ends";

        // Longer than either viewing, so both cases have ended by now.
        w.RunFor(6);
        // The end is announced exactly once in both cases, and only the flag tells them apart. A
        // listener must read `watched` before paying out.
        EXPECT_EQ(w.ended, (std::vector<AdsTestWorld::Ended>{{AdType::RewardedCar, c.watched}})) << c.name;
        EXPECT_EQ(w.log->Contains(LogLevel::Error, "RewardUser:RewardedCar"), c.watched) << c.name;
        EXPECT_EQ(Time::timeScale(), 1) << c.name;
    }
}

TEST(AdsManager, AnInterstitialRequestLeavesTheRewardKindAlone) {
    AdsRig w;
    w.manager->activeAdType = AdType::RewardedRepair;
    // No time has run, so the SDK is still starting up: a true result does not mean that an ad is
    // on screen.
    EXPECT_TRUE(w.manager->ShowAd(AdType::Interstitial));
    EXPECT_EQ(w.manager->activeAdType, AdType::RewardedRepair);
    EXPECT_FALSE(w.log->Contains(LogLevel::Debug, "Called ShowReward"));
    EXPECT_TRUE(w.manager->isAdReady(AdType::RewardedMap));
}

TEST(AdsManager, TheRewardBelongsToTheAdAskedForWhateverWasRequestedSince) {
    AdsRig w;
    w.RunFor(0.6);
    w.manager->ShowAd(AdType::RewardedCar);
    w.world.Step(0.1);
    w.manager->ShowAd(AdType::RewardedMap);  // while the first is on screen
    w.RunFor(6);
    EXPECT_EQ(w.ended, (std::vector<AdsTestWorld::Ended>{{AdType::RewardedCar, true}}));
    // A second request that had been queued would open once the first ad ended at 4.95 s, within
    // the 6 s run, and make this 2.
    EXPECT_EQ(w.ads->rewardedShown(), 1);
    EXPECT_TRUE(w.log->Contains(LogLevel::Error, "RewardUser:RewardedCar"));
}

TEST(AdsManager, WithoutAnAdsSdkNothingIsShownAndNothingEarned) {
    TestWorld w;
    AdsManager* manager = nullptr;
    w.world.Build([&] {
        content::AddAdsManager();
        manager = engine::FindObjectOfType<AdsManager>();
    });
    std::vector<bool> ended;
    manager->rewardedAdEnded.Subscribe([&](AdType, bool watched) { ended.push_back(watched); });
    // Called by hand, since this world has no SDK to report that it is up.
    manager->OnInited();
    EXPECT_TRUE(manager->adBanner->activeSelf()) << "without an SDK there is no test-ad mode";
    manager->ShowInterstitial();
    EXPECT_TRUE(w.log->Contains(LogLevel::Debug, "Called ShowInterstitial"));
    manager->ShowAd(AdType::RewardedCar);
    // The request ends at once as not watched, without a single frame, so code waiting for the
    // event is not left hanging.
    EXPECT_EQ(ended, (std::vector<bool>{false}));
    EXPECT_FALSE(w.log->Contains(LogLevel::Error, "RewardUser:RewardedCar"));
}

TEST(AdsManager, TheFirstFacadeLivesThroughSceneLoadsAndLaterOnesRemoveThemselves) {
    // Uses the plain world and not AdsRig, because here each scene has to bring a facade of its
    // own.
    AdsTestWorld w;
    w.world.RegisterScene(0, "menu", [] { content::AddAdsManager(); });
    w.world.RegisterScene(1, "garage", [] { content::AddAdsManager(); });
    w.world.OpenScene(0);
    engine::Ref<AdsManager> first = AdsManager::Instance.get();
    ASSERT_TRUE(first);
    // The load is asked for before any time has run, so the SDK comes up only afterwards. The
    // banner check below therefore shows that the surviving facade kept its subscription across
    // the load.
    engine::SceneManager::LoadScene(1);
    w.RunFor(0.6);
    EXPECT_TRUE(first);
    EXPECT_EQ(AdsManager::Instance.get(), first);
    EXPECT_EQ(engine::FindObjectsOfType<AdsManager>().size(), 1u);
    EXPECT_TRUE(first->adBanner->activeSelf()) << "the survivor still hears the SDK";
    first->ShowInterstitial();
    w.world.Step(0.1);
    EXPECT_TRUE(first->isInAd);
}

TEST(AdsManager, IsInAdCoversTheMomentsAfterAPingBeforeTheAdOpens) {
    AdsRig w(QuickAds(true));  // test ads skipped: the ping presents nothing
    w.RunFor(0.6);
    EXPECT_FALSE(w.manager->IsInAd());
    w.manager->PingPopAd();
    EXPECT_TRUE(w.log->Contains(LogLevel::Debug, "Ping pop ad: ShowAd"));
    EXPECT_FLOAT_EQ(w.manager->lastPingTime, Time::realtimeSinceStartup());
    EXPECT_TRUE(w.manager->IsInAd());
    Time::SetTimeScale(0);  // real time: a paused game does not stretch the window
    // The two checks straddle the end of the window: 2.4 s after the ping it is still open, at 2.6
    // s it is over.
    w.RunFor(2.4);
    EXPECT_TRUE(w.manager->IsInAd());
    w.RunFor(0.2);
    EXPECT_FALSE(w.manager->IsInAd());
    EXPECT_EQ(w.ads->showing(), Showing::Nothing);
}

}  // namespace
