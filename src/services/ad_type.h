/*
 * Defines the kinds of ad and the text for each, which the ads manager writes to its log.
 */
#pragma once
#include <string_view>

// The kinds of ad, stored as an int.
enum class AdType : int {
    Interstitial = 0,
    RewardedMap = 1,
    RewardedCar = 2,
    RewardedRepair = 3,
};

constexpr std::string_view ToString(AdType type) {
    switch (type) {
        case AdType::Interstitial: return "Interstitial";
        case AdType::RewardedMap: return "RewardedMap";
        case AdType::RewardedCar: return "RewardedCar";
        case AdType::RewardedRepair: return "RewardedRepair";
    }
    // Reached only by a value outside the enumerators, such as a stored 7 cast back.
    return "Unknown";
}
