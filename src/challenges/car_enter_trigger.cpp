/*
 * Counts the player's colliders inside a zone and tells the attached delivery point or point of
 * interest after each enter or exit. The helpers below answer whether a whole set of zones is
 * occupied and how far the car is turned from a spot's direction.
 */
#include "challenges/car_enter_trigger.h"

#include "challenges/delivery_point.h"
#include "challenges/trigger_poi.h"
#include "platform/vehicle.h"

void CarEnterTrigger::PlayerEnter() {
    ++playerCollidersIn;
    Notify();
}

void CarEnterTrigger::PlayerExit() {
    // An exit whose enter came before the relay existed must not leave the zone owing a collider.
    if (playerCollidersIn > 0) --playerCollidersIn;
    Notify();
}

void CarEnterTrigger::SetupDeliveryTrigger(DeliveryPoint* dp) { deliveryPoint = dp; }

void CarEnterTrigger::SetupPOITrigger(TriggerPOI* dp) { triggerPOI = dp; }

// Clears the count without notifying the attached points.
void CarEnterTrigger::OnDisable() { playerCollidersIn = 0; }

void CarEnterTrigger::Notify() {
    if (DeliveryPoint* point = deliveryPoint.get()) point->UpdatePlayerEnter();
    if (TriggerPOI* poi = triggerPOI.get()) poi->UpdatePlayerEnter();
}

bool AllZonesHoldTheCar(const std::vector<engine::Ref<CarEnterTrigger>>& zones) {
    std::size_t occupied = 0;
    for (const engine::Ref<CarEnterTrigger>& zone : zones) {
        if (zone && zone->IsPlayerInTrigger()) ++occupied;
    }
    // An empty list counts as not held, and a null zone keeps the answer false.
    return !zones.empty() && occupied == zones.size();
}

float FoldedAngle(engine::Vector3 a, engine::Vector3 b) {
    const float angle = engine::Angle(a, b);
    // Facing backwards counts as aligned: 170 degrees folds to 10.
    return angle > 90 ? 180 - angle : angle;
}

std::optional<float> CarAlignmentError(engine::Vector3 spotForward) {
    GameController* game = GameController::Find();
    CarController* car = game ? game->playerCar.get() : nullptr;
    if (!car) return std::nullopt;
    return FoldedAngle(spotForward, car->transform().forward());
}
