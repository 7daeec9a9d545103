#pragma once
#include <vector>

#include "platform/scene.h"

// Creates the player's car of the driving scene from the stored choice, at the start point,
// and registers it with the vehicle kit's list of all cars. It does so when it is created, so
// the car exists before any component of the scene runs its first frame.
class CarSpawner : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<CarSpawner>> Instance;

    // One template per car index.
    std::vector<engine::Template> car = std::vector<engine::Template>(7);
    // Where the car is created; the origin without one.
    engine::Ref<engine::Transform> startPosition;
    engine::Ref<engine::GameObject> playerCar;

    void Awake() override;

    // "SelectedCar" as an index of a list of `carCount` cars. A stored value outside the list
    // is brought into it (error line) and stored back, since the profile reports the key as
    // the skin that others see. -1 for an empty list.
    static int ChosenCarIndex(int carCount);
};
