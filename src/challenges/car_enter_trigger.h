#pragma once
#include <optional>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

class DeliveryPoint;
class TriggerPOI;

// One trigger zone of a delivery point or a point of interest: counts the local car's colliders
// inside it (reported by the car's relay) and tells its owner at every change.
class CarEnterTrigger : public engine::Component {
public:
    int playerCollidersIn = 0;
    engine::Ref<DeliveryPoint> deliveryPoint;
    engine::Ref<TriggerPOI> triggerPOI;

    void PlayerEnter();
    void PlayerExit();
    bool IsPlayerInTrigger() const { return playerCollidersIn > 0; }
    void SetupDeliveryTrigger(DeliveryPoint* dp);
    void SetupPOITrigger(TriggerPOI* dp);

    // A zone switched off forgets what was inside it: the engine sends no exits then.
    void OnDisable() override;

private:
    void Notify();
};

// Whether every zone holds at least one of the local car's colliders (false without zones).
bool AllZonesHoldTheCar(const std::vector<engine::Ref<CarEnterTrigger>>& zones);

// Degrees between a spot's forward axis and the local car's, either way round, so 0 to 90;
// absent when the scene has no local car.
std::optional<float> CarAlignmentError(engine::Vector3 spotForward);

// The angle between two directions folded so that opposite directions count as lined up.
float FoldedAngle(engine::Vector3 a, engine::Vector3 b);
