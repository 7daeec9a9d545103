#pragma once
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

// A plant that any car squashes flat; a chaos reward when it goes.
class BushSplush : public engine::Component {
public:
    int scoreReward = 5;
    bool destroyed = false;
    int MaxSearchDepth = 5;

    CarController* FindCarController(engine::Transform* tr, int searchId) const;

    void Awake() override;
    void OnTriggerEnter(engine::Collider& other) override;
};
