/*
 * Runs the garage on one index, curCar, and one settings key per car that says whether it is
 * locked. Stepping moves the index, swaps the visible car and refreshes the caption from the key.
 * ChoseCar either stores the car and loads the driving scene or goes through CheckRewardedCar,
 * where a watched ad leads to GiveRewardedCar and back into ChoseCar.
 */
#include "garage/shop_ui.h"

#include <algorithm>

#include "localisation/language_manager.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "services/ads_manager.h"

engine::WorldLocal<engine::Ref<ShopUI>> ShopUI::Instance;

namespace {

bool Russian() { return VoskelTranslation::LanguageManager::IsRussian(); }

}  // namespace

std::string ShopUI::RewardedCarKey(int index) { return "IsRewardedCar" + std::to_string(index); }

void ShopUI::Awake() {
    engine::ClaimInstance(Instance, this, engine::InstanceRule::NewestTakes);
    // Locks are written in Awake so that CheckButton in Start already reads them. The flag keeps
    // later launches from locking cars again that an ad has unlocked.
    if (engine::Settings::GetInt("FirstOpen", 0) == 0) FirstOpen();
}

void ShopUI::Start() {
    curCar = 0;
    DisableCars();
    CheckButton();
    ShowFirstCar();
}

void ShopUI::FirstOpen() {
    engine::Settings::SetInt("FirstOpen", 1);
    // The two lists can differ in length: 5 cars with 7 flags lock at most cars 0 to 4. Cars
    // without a flag get no key, which reads as 0, unlocked.
    const std::size_t covered = std::min(realCars.size(), isRewarded.size());
    for (std::size_t i = 0; i < covered; ++i) {
        if (isRewarded[i]) engine::Settings::SetInt(RewardedCarKey(static_cast<int>(i)), 1);
    }
}

void ShopUI::CheckButton() {
    const bool locked = engine::Settings::GetInt(RewardedCarKey(curCar), 0) != 0;
    if (locked) {
        SetCaption(Russian() ? "За рекламу" : "Watch Ad");
    } else {
        SetCaption(Russian() ? "Выбрать" : "Chose");
    }
}

void ShopUI::ShowFirstCar() {
    DisableCars();
    CheckButton();
    SetCarActive(curCar, true);
}

void ShopUI::DisableCars() {
    for (int i = 0; i < static_cast<int>(realCars.size()); ++i) SetCarActive(i, false);
}

void ShopUI::NextCar() {
    // The cast to int matters for an empty list: the limit is then -1 and the call returns, where
    // an unsigned size would wrap round.
    if (curCar >= static_cast<int>(realCars.size()) - 1) return;
    SetCarActive(curCar, false);
    ++curCar;
    CheckButton();
    SetCarActive(curCar, true);
}

void ShopUI::PrevCar() {
    if (curCar <= 0) return;
    DisableCars();
    --curCar;
    CheckButton();
    SetCarActive(curCar, true);
}

void ShopUI::ChoseCar() {
    if (engine::Settings::GetInt(RewardedCarKey(curCar), 0) != 0) {
        CheckRewardedCar();
        return;
    }
    engine::Log::Debug("Chosen car: " + std::to_string(curCar));
    engine::Settings::SetInt("SelectedCar", curCar);
    SetCaption(Russian() ? "Выбрано" : "Chosen");
    CheckButton();
    engine::SceneManager::LoadScene(kDrivingScene);
}

void ShopUI::CheckRewardedCar() {
    if (engine::Settings::GetInt(RewardedCarKey(curCar), 0) != 1) return;
    AdsManager* ads = AdsManager::Instance.get().get();
    if (!ads) return;
    // Subscribes before ShowAd, so a result raised during that call still arrives.
    rewardWait = ads->rewardedAdEnded.Listen(*this, [this](AdType type, bool watched) {
        rewardWait.Reset();
        if (watched && type == AdType::RewardedCar) GiveRewardedCar();
    });
    ads->ShowAd(AdType::RewardedCar);
}

void ShopUI::GiveRewardedCar() {
    // The key has to be cleared first, or ChoseCar would find the car locked and ask for another
    // ad.
    engine::Settings::SetInt(RewardedCarKey(curCar), 0);
    ChoseCar();
}

void ShopUI::SwitchCamera(bool b) {
    // Both pointers are taken before the switch, because the last line may replace one of the
    // references.
    engine::Camera* shown = b ? garageCam.get() : mainCam.get();
    engine::Camera* hidden = b ? mainCam.get() : garageCam.get();
    if (shown) shown->gameObject().SetActive(true);
    if (hidden) hidden->gameObject().SetActive(false);
    // A camera the lookup cannot see (untagged) stays referenced, so the switch still works back.
    if (engine::Camera* current = engine::Camera::main()) (b ? garageCam : mainCam) = current;
}

void ShopUI::SetCarActive(int index, bool active) {
    if (index < 0 || index >= static_cast<int>(realCars.size())) return;
    if (engine::GameObject* car = realCars[static_cast<std::size_t>(index)].get()) car->SetActive(active);
}

void ShopUI::SetCaption(const std::string& caption) {
    if (buttonText) buttonText->SetText(caption);
}
