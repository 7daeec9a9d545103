#pragma once
#include <array>
#include <vector>

#include "platform/event.h"
#include "platform/scene.h"

// A chooser over five cars with a check mark on the chosen one; the last car stays locked until
// a rewarded ad has been watched for it once.
class CarSelector : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<CarSelector>> Instance;

    static constexpr int kRewardedCar = 4;

    int selectedCar = 0;
    // Entries 0 to 3 come from the scene; the last follows "BoughtCar" from the first frame on.
    std::array<bool, 5> isFree{};
    std::vector<engine::Ref<engine::GameObject>> check = std::vector<engine::Ref<engine::GameObject>>(5);

    void Awake() override;
    void Start() override;

    void ChoseCar(int i);
    // Unlocks the last car for good and selects it.
    void UnlockCar();
    void DisableChecks();

private:
    void ShowCheck(int index);

    engine::Subscription rewardWait;
};
