/*
 * Restores the stored car choice with its check mark and lets the player change it. Start reads
 * the choice and the lock state of the last car from settings. ChoseCar stores a free car at once;
 * for a locked one it asks for a rewarded ad, and the ad's end event leads to UnlockCar.
 */
#include "garage/car_selector.h"

#include <string>

#include "platform/log.h"
#include "platform/settings.h"
#include "services/ads_manager.h"

engine::WorldLocal<engine::Ref<CarSelector>> CarSelector::Instance;

void CarSelector::Awake() { engine::ClaimInstance(Instance, this, engine::InstanceRule::NewestTakes); }

void CarSelector::Start() {
    selectedCar = engine::Settings::GetInt("SelectedCar", 0);
    isFree[kRewardedCar] = engine::Settings::GetInt("BoughtCar", 0) == 1;
    DisableChecks();
    ShowCheck(selectedCar);
}

void CarSelector::ChoseCar(int i) {
    if (i < 0 || i >= static_cast<int>(isFree.size())) {
        engine::Log::Error("No car " + std::to_string(i) + " in the selector", this);
        return;
    }
    if (isFree[static_cast<std::size_t>(i)]) {
        engine::Settings::SetInt("SelectedCar", i);
        selectedCar = i;
        DisableChecks();
        ShowCheck(i);
        return;
    }
    AdsManager* ads = AdsManager::Instance.get().get();
    if (!ads) return;
    ads->activeAdType = AdType::RewardedCar;
    // Listening starts before ShowReward, so a result raised during that call is not missed. The
    // first result ends the wait, watched or not.
    rewardWait = ads->rewardedAdEnded.Listen(*this, [this](AdType type, bool watched) {
        rewardWait.Reset();
        if (watched && type == AdType::RewardedCar) UnlockCar();
    });
    ads->ShowReward();
}

void CarSelector::UnlockCar() {
    engine::Settings::SetInt("BoughtCar", 1);
    engine::Settings::SetInt("SelectedCar", kRewardedCar);
    selectedCar = kRewardedCar;
    isFree[kRewardedCar] = true;
}

void CarSelector::DisableChecks() {
    for (engine::Ref<engine::GameObject>& mark : check) {
        if (mark) mark->SetActive(false);
    }
}

void CarSelector::ShowCheck(int index) {
    // An index without a mark, such as a stored 6 with the default five marks, shows nothing.
    if (index < 0 || index >= static_cast<int>(check.size())) return;
    if (engine::GameObject* mark = check[static_cast<std::size_t>(index)].get()) mark->SetActive(true);
}
