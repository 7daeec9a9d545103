#pragma once
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/rendering.h"
#include "platform/scene.h"
#include "platform/ui.h"

// The garage screen: one display car at a time, stepped through with next / previous, chosen
// for the driving scene. Rewarded cars start locked on a new installation and are unlocked for
// good by a rewarded ad watched to the end.
class ShopUI : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<ShopUI>> Instance;

    static constexpr int kDrivingScene = 2;
    // "IsRewardedCar" followed by the car index: 1 while the car is locked behind an ad.
    static std::string RewardedCarKey(int index);

    // The display cars in car-index order.
    std::vector<engine::Ref<engine::GameObject>> realCars;
    int curCar = 0;
    // Which cars start locked on a new installation, indexed like realCars.
    std::vector<bool> isRewarded = std::vector<bool>(7, false);
    engine::Ref<engine::RichTextLabel> buttonText;
    engine::Ref<engine::Camera> mainCam;
    engine::Ref<engine::Camera> garageCam;

    void Awake() override;
    void Start() override;

    void NextCar();
    void PrevCar();
    void ChoseCar();
    void SwitchCamera(bool b);
    // Unlocks the car shown now for good and chooses it.
    void GiveRewardedCar();

    void CheckButton();
    void ShowFirstCar();
    void DisableCars();
    void FirstOpen();
    void CheckRewardedCar();

private:
    void SetCarActive(int index, bool active);
    void SetCaption(const std::string& caption);

    // Waits for the end of the rewarded ad this garage asked for.
    engine::Subscription rewardWait;
};
