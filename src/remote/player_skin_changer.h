#pragma once
#include <vector>

#include "platform/scene.h"

// Shows one of a remote player's car models: `cars` lists them in the order of the vehicle
// kit's list of all cars, so a skin id is an index into both.
class PlayerSkinChanger : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> cars;
    engine::Ref<engine::GameObject> curCar;

    // Deactivates every model and activates cars[id]; an id outside the list (or a model that
    // is gone) changes nothing and gives null.
    engine::GameObject* SetByID(int id);
};
