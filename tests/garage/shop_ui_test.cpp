/*
 * Drives the garage shop through ShopRig: browsing the cars, captions, per-car locks, rewarded ads
 * and the camera switch. Each Open() rebuilds the garage and replaces the rig's pointers to it,
 * while the settings stay, so a second Open() acts as a later start. Choosing an unlocked car
 * stores it and loads build index 2 at the end of the frame. Choosing a locked one can at most
 * show an ad, and the choice is completed only when the reward arrives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "garage/shop_rig.h"
#include "garage/shop_ui.h"
#include "platform/rendering.h"
#include "platform/settings.h"

namespace {

using engine::LogLevel;
using engine::Settings;
using Showing = engine::SimulatedAds::Showing;

// Car 1 is the one locked car, so a single NextCar() from the opening car 0 reaches it.
const std::vector<bool> kSecondLocked = {false, true, false, false, false, false, false};

TEST(ShopUI, TheFirstRunLocksTheRewardedCarsAndTheCaptionSpeaksTheStoredLanguage) {
    struct Case {
        std::optional<std::string> language;
        const char* free;
        const char* locked;
    };
    const Case cases[] = {
        {std::nullopt, "Chose", "Watch Ad"},
        {"ENG", "Chose", "Watch Ad"},
        {"RU", "Выбрать", "За рекламу"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.value_or("no language"));
        ShopRig w(kSecondLocked);
        if (c.language) Settings::SetString("Language", *c.language);
        w.Open();
        EXPECT_EQ(Settings::GetInt("FirstOpen"), 1);
        EXPECT_EQ(ShopRig::Locked(1), 1);
        // A car that was free from the start gets no key at all, which is different from a stored
        // 0.
        for (int car : {0, 2, 3, 4, 5, 6}) EXPECT_FALSE(Settings::HasKey(ShopUI::RewardedCarKey(car))) << car;
        EXPECT_EQ(w.ShownCar(), 0);
        EXPECT_EQ(w.Caption(), c.free);
        w.shop->NextCar();
        EXPECT_EQ(w.ShownCar(), 1);
        EXPECT_EQ(w.Caption(), c.locked);
        // Car 2 is free, so the caption has to change back from the ad text.
        w.shop->NextCar();
        EXPECT_EQ(w.Caption(), c.free);
    }
}

TEST(ShopUI, LockFlagsAreWrittenOnlyForCarsTheListCovers) {
    struct Case {
        const char* name;
        std::vector<bool> rewarded;
        int carCount;
        std::vector<int> locked;
    };
    // A key needs both a mark in the list and a car at that index. With five marks over three
    // cars, the marks at 3 and 4 are passed over and only car 0 is locked.
    const Case cases[] = {
        {"shorter than the cars", {false, true}, 4, {1}},
        {"longer than the cars", {true, false, false, true, true}, 3, {0}},
        {"none", {}, 3, {}},
    };
    for (const Case& c : cases) {
        ShopRig w(c.rewarded);
        w.carCount = c.carCount;
        w.Open();
        // Runs past the end of every list and car count above, so a key written out of range would
        // be noticed.
        for (int car = 0; car < 8; ++car) {
            const bool expected = std::find(c.locked.begin(), c.locked.end(), car) != c.locked.end();
            EXPECT_EQ(Settings::HasKey(ShopUI::RewardedCarKey(car)), expected) << c.name << ", car " << car;
        }
    }
}

TEST(ShopUI, ALaterStartKeepsTheFlagsAsTheyHaveBecome) {
    ShopRig w(kSecondLocked);
    w.Open();
    w.shop->NextCar();
    // Called directly, without an ad, this clears the lock of the car on display and goes on to
    // choose it, which is why the driving scene is open after the next frame.
    w.shop->GiveRewardedCar();
    w.world.Step(0.1);
    ASSERT_EQ(w.Scene(), 2);

    w.rewarded = {false, true, false, true, false, false, false};  // a new lock is not applied either
    w.Open();
    EXPECT_EQ(ShopRig::Locked(1), 0);
    // FirstOpen was stored by the first start, so the new mark for car 3 writes nothing, and car 1
    // is not locked again although the list still marks it.
    EXPECT_FALSE(Settings::HasKey(ShopUI::RewardedCarKey(3)));
    w.shop->NextCar();
    EXPECT_EQ(w.Caption(), "Chose");
}

TEST(ShopUI, NextAndPrevStopAtTheEndsWithoutTouchingTheCaption) {
    ShopRig w(kSecondLocked);
    w.Open();
    // A text the shop would not write itself: any refresh of the caption would replace it, so it
    // reveals whether the call at the end of the row did anything.
    w.caption->SetText("untouched");
    w.shop->PrevCar();
    EXPECT_EQ(w.shop->curCar, 0);
    EXPECT_EQ(w.ShownCar(), 0);
    EXPECT_EQ(w.Caption(), "untouched");

    for (int i = 1; i <= 6; ++i) {
        w.shop->NextCar();
        EXPECT_EQ(w.ShownCar(), i);
    }
    w.caption->SetText("untouched");
    w.shop->NextCar();
    EXPECT_EQ(w.shop->curCar, 6);
    EXPECT_EQ(w.ShownCar(), 6);
    EXPECT_EQ(w.Caption(), "untouched");

    w.shop->PrevCar();
    EXPECT_EQ(w.ShownCar(), 5);
    EXPECT_EQ(w.Caption(), "Chose");
}

TEST(ShopUI, TheGarageOpensOnCarZeroWhateverIsSelected) {
    ShopRig w(kSecondLocked);
    Settings::SetInt("SelectedCar", 4);
    w.Open();
    EXPECT_EQ(w.shop->curCar, 0);
    EXPECT_EQ(w.ShownCar(), 0);
    EXPECT_EQ(Settings::GetInt("SelectedCar"), 4);
}

TEST(ShopUI, ChoosingAnUnlockedCarStoresItAndLoadsTheDrivingScene) {
    ShopRig w(kSecondLocked);
    w.Open();
    for (int i = 0; i < 3; ++i) w.shop->NextCar();
    w.shop->ChoseCar();
    EXPECT_TRUE(w.log->Contains(LogLevel::Debug, "Chosen car: 3"));
    EXPECT_EQ(Settings::GetInt("SelectedCar"), 3);
    EXPECT_EQ(w.Caption(), "Chose") << "refreshed after \"Chosen\"";
    EXPECT_EQ(w.Scene(), 1) << "the load waits for the end of the frame";
    w.world.Step(0.1);
    EXPECT_EQ(w.Scene(), 2);
}

TEST(ShopUI, ChoosingALockedCarChoosesNothingAndLoadsNothing) {
    struct Case {
        const char* name;
        bool withAds;
        int flag;
        bool adShown;
    };
    const Case cases[] = {
        {"locked, with ads", true, 1, true},
        {"locked, without ads", false, 1, false},
        {"a flag other than 1", true, 2, false},
    };
    for (const Case& c : cases) {
        ShopRig w(kSecondLocked);
        w.withAds = c.withAds;
        // Car 5 is never chosen here, so finding it still stored shows that the attempt on car 1
        // wrote nothing.
        Settings::SetInt("SelectedCar", 5);
        w.Open();
        // Comes after Open() because the first start writes 1 for car 1 itself. The 2 in the last
        // case shows that such a flag neither frees the car nor leads to an ad.
        Settings::SetInt(ShopUI::RewardedCarKey(1), c.flag);
        w.RunFor(0.6);
        w.shop->NextCar();
        w.shop->ChoseCar();
        // Short enough that an ad started by the choice is still on screen when showing() is read.
        w.RunFor(0.2);
        EXPECT_EQ(Settings::GetInt("SelectedCar"), 5) << c.name;
        EXPECT_EQ(w.Scene(), 1) << c.name;
        EXPECT_FALSE(w.log->Contains(LogLevel::Debug, "Chosen car: 1")) << c.name;
        EXPECT_EQ(w.ads->showing(), c.adShown ? Showing::Rewarded : Showing::Nothing) << c.name;
    }
}

TEST(ShopUI, AWatchedRewardedAdUnlocksTheCarForGoodAndASkippedOneDoesNot) {
    struct Case {
        const char* name;
        bool skip;
        int lockedAfter;
        int selectedAfter;
        int sceneAfter;
    };
    // Watching clears the flag, selects car 1 and ends in scene 2. Skipping leaves the flag at 1,
    // the garage open and no car stored, so SelectedCar reads as 0.
    const Case cases[] = {
        {"watched", false, 0, 1, 2},
        {"skipped", true, 1, 0, 1},
    };
    for (const Case& c : cases) {
        ShopRig w(kSecondLocked, QuickAds(false, c.skip));
        w.Open();
        w.RunFor(0.6);
        w.shop->NextCar();
        w.shop->ChoseCar();
        w.RunFor(6);
        EXPECT_EQ(ShopRig::Locked(1), c.lockedAfter) << c.name;
        EXPECT_EQ(Settings::GetInt("SelectedCar"), c.selectedAfter) << c.name;
        EXPECT_EQ(w.Scene(), c.sceneAfter) << c.name;
        // The reward is logged at error level, so this line marks that a reward was given and is
        // no sign of a failure.
        EXPECT_EQ(w.log->Contains(LogLevel::Error, "RewardUser:RewardedCar"), !c.skip) << c.name;

        w.Open();
        w.shop->NextCar();
        EXPECT_EQ(w.Caption(), c.skip ? "Watch Ad" : "Chose") << c.name << ", next run";
        w.shop->ChoseCar();
        w.world.Step(0.1);
        // The skipped car is still locked and asks for another ad. The unlocked one is chosen
        // directly, so no ad shows.
        EXPECT_EQ(w.ads->showing(), c.skip ? Showing::Rewarded : Showing::Nothing) << c.name << ", next run";
    }
}

TEST(ShopUI, ARewardReachesOnlyTheGarageThatAskedForIt) {
    ShopRig w(kSecondLocked);
    w.Open();
    w.RunFor(0.6);
    w.shop->NextCar();
    // The shop did not make this request through ChoseCar(), so it is not waiting for a reward.
    // The reward is given and logged, yet car 1 stays locked although it is on display.
    AdsManager::Instance->ShowAd(AdType::RewardedCar);  // someone else's request
    w.RunFor(6);
    EXPECT_TRUE(w.log->Contains(LogLevel::Error, "RewardUser:RewardedCar"));
    EXPECT_EQ(ShopRig::Locked(1), 1);
    EXPECT_EQ(w.Scene(), 1);
}

TEST(ShopUI, SwitchingTheCameraShowsOneAndHidesTheOther) {
    ShopRig w(kSecondLocked);
    w.Open();
    // Both cameras are remembered up front, so the later checks compare against the original ones
    // even if a switch reassigns the shop's references.
    engine::Camera* garage = w.shop->garageCam.get();
    engine::Camera* driving = w.shop->mainCam.get();
    w.shop->SwitchCamera(false);
    EXPECT_FALSE(garage->gameObject().activeSelf());
    EXPECT_TRUE(driving->gameObject().activeSelf());
    // The rig tags both cameras as main, so the lookup returns whichever of them is active.
    EXPECT_EQ(engine::Camera::main(), driving);
    EXPECT_EQ(w.shop->mainCam.get(), driving);
    w.shop->SwitchCamera(true);
    EXPECT_TRUE(garage->gameObject().activeSelf());
    EXPECT_FALSE(driving->gameObject().activeSelf());
    EXPECT_EQ(engine::Camera::main(), garage);

    // A camera the main-camera lookup does not see is kept, so the switch still goes back.
    garage->gameObject().SetTag("Untagged");
    w.shop->SwitchCamera(true);
    EXPECT_EQ(w.shop->garageCam.get(), garage);
    // Off and on again: the garage camera, no longer tagged, can come back only through the
    // reference the shop has kept.
    w.shop->SwitchCamera(false);
    w.shop->SwitchCamera(true);
    EXPECT_TRUE(garage->gameObject().activeSelf());
}

}  // namespace
