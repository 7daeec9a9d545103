#pragma once
#include <vector>

namespace engine {
class World;
}

namespace content {

inline constexpr int kGarageScene = 1;

// Which of the city's cars the garage locks behind a rewarded ad on a new installation.
std::vector<bool> GarageRewardedCars();

// The ads facade with the banner it keeps and the interstitial it presents. Any scene may place
// one: the first lives for the whole run, a later one removes itself.
void AddAdsManager();

// Registers the garage as build index 1: the city's cars on a turntable in car-index order,
// the garage and driving-view cameras, and the buttons to step through the cars, switch the
// view and choose (the choose button's caption says whether the car needs an ad).
void RegisterGarageScene(engine::World& world);

}  // namespace content
