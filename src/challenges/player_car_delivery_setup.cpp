/*
 * Forwards trigger contacts of the object it sits on to the CarEnterTrigger found on the other
 * collider, and finds or adds this relay on the local car.
 */
#include "challenges/player_car_delivery_setup.h"

#include "challenges/car_enter_trigger.h"
#include "platform/vehicle.h"

void PlayerCarDeliverySetup::OnTriggerEnter(engine::Collider& other) {
    if (auto* zone = other.GetComponent<CarEnterTrigger>()) zone->PlayerEnter();
}

void PlayerCarDeliverySetup::OnTriggerExit(engine::Collider& other) {
    if (auto* zone = other.GetComponent<CarEnterTrigger>()) zone->PlayerExit();
}

PlayerCarDeliverySetup* PlayerCarDeliverySetup::EnsureOnLocalCar() {
    GameController* game = GameController::Find();
    // Both the controller and its car may be missing; either case ends in the null return below.
    CarController* car = game ? game->playerCar.get() : nullptr;
    if (!car) return nullptr;
    // A second relay would count every collider twice.
    if (auto* relay = car->GetComponent<PlayerCarDeliverySetup>()) return relay;
    return car->gameObject().AddComponent<PlayerCarDeliverySetup>();
}
