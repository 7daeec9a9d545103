#pragma once
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

// A bush that any car knocks over: it swaps to its broken version at once (no reward).
class BushDestructable : public engine::Component {
public:
    engine::Template destroyedTemplate;
    engine::Ref<engine::GameObject> destroyedObject;
    int MaxSearchDepth = 1;

    CarController* FindCarController(engine::Transform* tr, int searchId) const;

    void Awake() override;
    void OnTriggerEnter(engine::Collider& other) override;
};
