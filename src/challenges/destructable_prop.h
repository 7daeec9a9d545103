#pragma once
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

// A prop that breaks when a car drives into it: squashed in place or swapped for its broken
// version. Only the local player's car earns the reward.
class DestructableProp : public engine::Component {
public:
    int _scoreReward = 10;
    engine::Template _destroyedTemplate;
    engine::Ref<engine::GameObject> destroyedGO;
    bool destroyed = false;
    bool splush = true;
    int MaxSearchDepth = 5;

    CarController* FindCarController(engine::Transform* tr, int searchId) const;

    void Awake() override;
    void OnTriggerEnter(engine::Collider& other) override;

private:
    void Break(bool byPlayer);
};
