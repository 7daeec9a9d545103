/*
 * Runs the car choice against simulated ads and checks the stored settings, the visible check mark
 * and the unlocking of the last car, index 4. SelectorRig builds the scene, and settings written
 * before Open() are what the selector starts from. Tests that involve an ad run the world forward
 * before choosing, and again afterwards so that the ad can finish and its reward can arrive.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "content/garage_scene.h"
#include "garage/car_selector.h"
#include "platform/settings.h"
#include "services/ads_world.h"

namespace {

using engine::Settings;
using Showing = engine::SimulatedAds::Showing;

// A selector whose cars 0, 1 and 3 are free by the scene, with its five check marks, and the
// ads facade unless `withAds` is false.
struct SelectorRig : AdsTestWorld {
    CarSelector* selector = nullptr;
    std::vector<engine::GameObject*> marks;

    explicit SelectorRig(engine::SimulatedAds::Options options = QuickAds()) : AdsTestWorld(options) {}

    void Open(bool withAds = true) {
        world.Build([&] {
            if (withAds) content::AddAdsManager();
            selector = engine::CreateObject("Selector")->AddComponent<CarSelector>();
            selector->isFree = {true, true, false, true, false};
            for (int i = 0; i < 5; ++i) {
                marks.push_back(engine::CreateObject("Check " + std::to_string(i)));
                selector->check[static_cast<std::size_t>(i)] = marks.back();
            }
        });
        // The selector applies the stored choice to the marks by the end of this first frame, so
        // Checked() means something from here on.
        world.Step(0.1);
    }
    // The active check marks.
    std::vector<int> Checked() const {
        std::vector<int> shown;
        for (int i = 0; i < static_cast<int>(marks.size()); ++i) {
            if (marks[static_cast<std::size_t>(i)]->activeSelf()) shown.push_back(i);
        }
        return shown;
    }
};

TEST(CarSelector, TheFirstFrameShowsTheStoredChoiceAndFreesTheBoughtCar) {
    struct Case {
        const char* name;
        int bought;
        int selected;
        bool lastFree;
        std::vector<int> checked;
    };
    // Only a stored 1 frees car 4; a 2 counts as not bought. The choice 9 stays in selectedCar
    // unchanged but matches none of the five marks, so none is shown.
    const Case cases[] = {
        {"bought, last car chosen", 1, 4, true, {4}},
        {"not bought", 0, 1, false, {1}},
        {"a value other than 1", 2, 0, false, {0}},
        {"a choice outside the marks", 0, 9, false, {}},
    };
    for (const Case& c : cases) {
        SelectorRig w;
        Settings::SetInt("BoughtCar", c.bought);
        Settings::SetInt("SelectedCar", c.selected);
        w.Open();
        EXPECT_EQ(w.selector->selectedCar, c.selected) << c.name;
        EXPECT_EQ(w.selector->isFree[4], c.lastFree) << c.name;
        EXPECT_EQ(w.Checked(), c.checked) << c.name;
    }
}

TEST(CarSelector, ChoosingAFreeCarStoresItAndMovesTheCheckMark) {
    SelectorRig w;
    w.Open();
    w.selector->ChoseCar(3);
    EXPECT_EQ(Settings::GetInt("SelectedCar"), 3);
    EXPECT_EQ(w.selector->selectedCar, 3);
    EXPECT_EQ(w.Checked(), (std::vector<int>{3}));
    w.selector->ChoseCar(7);
    EXPECT_EQ(Settings::GetInt("SelectedCar"), 3) << "no such car";
}

TEST(CarSelector, TheLockedCarIsUnlockedByAWatchedAdOnlyAndMovesNoCheckMark) {
    struct Case {
        const char* name;
        bool skip;
        int bought;
        int selected;
    };
    const Case cases[] = {{"watched", false, 1, 4}, {"skipped", true, 0, 1}};
    for (const Case& c : cases) {
        SelectorRig w(QuickAds(false, c.skip));
        w.Open();
        w.RunFor(0.6);
        // Car 1 is free, so it is stored at once and gets the mark, which gives a known state. Car
        // 4 is locked, so choosing it starts an ad instead.
        w.selector->ChoseCar(1);
        w.selector->ChoseCar(4);
        EXPECT_EQ(AdsManager::Instance->activeAdType, AdType::RewardedCar) << c.name;
        EXPECT_EQ(Settings::GetInt("SelectedCar"), 1) << c.name << ": nothing changes while the ad runs";
        w.RunFor(6);
        EXPECT_EQ(w.ads->rewardedShown(), 1) << c.name;
        EXPECT_EQ(Settings::GetInt("BoughtCar"), c.bought) << c.name;
        EXPECT_EQ(Settings::GetInt("SelectedCar"), c.selected) << c.name;
        EXPECT_EQ(w.selector->selectedCar, c.selected) << c.name;
        EXPECT_EQ(w.selector->isFree[4], !c.skip) << c.name;
        // The reward selects car 4 but leaves the mark on car 1, so the mark is the same whether
        // the ad was watched or skipped.
        EXPECT_EQ(w.Checked(), (std::vector<int>{1})) << c.name;

        // Once unlocked, the next choice of the car moves the mark without an ad.
        w.selector->ChoseCar(4);
        w.RunFor(0.2);
        // After a watched ad car 4 is free, so the count stays at 1 and the mark moves to 4. After
        // a skipped one it is still locked: a second ad starts and the mark stays on 1.
        EXPECT_EQ(w.ads->rewardedShown(), c.skip ? 2 : 1) << c.name;
        EXPECT_EQ(w.Checked(), c.skip ? std::vector<int>{1} : std::vector<int>{4}) << c.name;
    }
}

TEST(CarSelector, WithoutTheAdsFacadeTheLockedCarStaysLocked) {
    SelectorRig w;
    w.Open(false);
    w.RunFor(0.6);
    w.selector->ChoseCar(4);
    w.RunFor(6);
    // The simulated ad service exists even without the facade, so its count can be read; nothing
    // asked it for an ad.
    EXPECT_EQ(w.ads->rewardedShown(), 0);
    EXPECT_EQ(Settings::GetInt("BoughtCar"), 0);
    EXPECT_FALSE(w.selector->isFree[4]);
}

}  // namespace
