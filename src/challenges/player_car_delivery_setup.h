#pragma once
#include "platform/physics.h"
#include "platform/scene.h"

// Sits on the local car's root, which hears the trigger events of all the car's colliders, and
// passes those of delivery and point-of-interest zones on to the zone: one enter and one exit
// per car collider.
class PlayerCarDeliverySetup : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

    // Puts the relay on the scene's local car unless it carries one; null without a local car.
    static PlayerCarDeliverySetup* EnsureOnLocalCar();
};
