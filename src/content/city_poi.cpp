/*
 * Sets up the city's two points of interest, one shown by a column in the scene and one by a
 * screen overlay, and counts how often they are collected. Each spot is an object with a painted
 * marking and a trigger zone as children. At run time the CityPointsOfInterest component listens
 * to both spots and moves the delivery relay whenever the local player's car changes.
 */
#include "content/city_poi.h"

#include "challenges/car_enter_trigger.h"
#include "challenges/player_car_delivery_setup.h"
#include "challenges/poi_screen.h"
#include "content/blocks.h"
#include "content/city_scene.h"
#include "platform/physics.h"

namespace content {

namespace {

// Width, height and length, shared by the painted marking and the trigger so that the paint shows
// where the zone is.
constexpr engine::Vector3 kZoneSize{4, 3, 6};

TriggerPOI* AddSpot(const char* name, engine::Vector3 at, float heading, AnimationType mode) {
    engine::GameObject* object = engine::CreateObject(name);
    object->transform().SetPositionAndRotation(at, engine::Euler(0, heading, 0));
    auto* spot = object->AddComponent<TriggerPOI>();
    spot->_animationType = mode;
    // The marking spans 0.005 to 0.025 above the spot, so it does not flicker against a road
    // surface at the same height.
    Box("Spot Marking", at + engine::Vector3{0, 0.015f, 0}, {kZoneSize.x, 0.02f, kZoneSize.z},
        Paint("Spot Paint", {0.95f, 0.95f, 0.3f, 1}), false, &object->transform());
    engine::GameObject* zone = engine::CreateObject("Zone", &object->transform());
    // Raised by half its height, so the zone reaches from the ground up to 3.
    zone->transform().SetLocalPosition({0, kZoneSize.y / 2, 0});
    auto* box = zone->AddComponent<engine::BoxCollider>();
    box->size = kZoneSize;
    box->isTrigger = true;
    spot->carEnters = {zone->AddComponent<CarEnterTrigger>()};
    return spot;
}

// A column beside the spot, rooted on the ground so that scaling it raises it from there.
void AddIndicator(TriggerPOI& spot) {
    engine::GameObject* indicator = engine::CreateObject("Indicator", &spot.transform());
    // 3 to the side of the spot's middle, which is 1 beyond the edge of the marking.
    indicator->transform().SetLocalPosition({kZoneSize.x / 2 + 1, 0, 0});
    // Box wants a world position, so the local point is converted, after the indicator has been
    // placed. Half the column's height of 3 puts its foot at the indicator's origin.
    const engine::Vector3 column = indicator->transform().TransformPoint({0, 1.5f, 0});
    Box("Indicator Column", column, {0.8f, 3, 0.8f}, Paint("Indicator", {1, 1, 1, 1}), false, &indicator->transform());
    spot._indicatorTr = &indicator->transform();
    spot._poiIncrease = Paint("Spot Filling", {0.2f, 0.9f, 0.3f, 1});
    spot._poiDecrease = Paint("Spot Draining", {1, 0.5f, 0.1f, 1});
}

}  // namespace

engine::Vector3 CityPointsOfInterest::IndicatorSpot() { return CityGrid::Crossing(1, 1) + engine::Vector3{0, 0, 20}; }

engine::Vector3 CityPointsOfInterest::OverlaySpot() { return CityGrid::Crossing(3, 3) + engine::Vector3{20, 0, 0}; }

// Subscribes once, so the spots must be in the list before this runs; one added later would not be
// counted.
void CityPointsOfInterest::Start() {
    for (engine::Ref<TriggerPOI>& spot : spots) {
        if (spot) spot->onCollected.Subscribe(*this, [this] { ++collected; });
    }
}

void CityPointsOfInterest::Update() {
    // The spots hear only the car that carries the relay: keep it on the local car alone.
    GameController* game = GameController::Find();
    CarController* car = game ? game->playerCar.get() : nullptr;
    // Nothing to do while the car is the same, so the relay is touched only on a change.
    if (car == relayed.get()) return;
    if (CarController* previous = relayed.get()) {
        if (auto* old = previous->GetComponent<PlayerCarDeliverySetup>()) engine::Destroy(old);
    }
    // A missing car is remembered too: the old car loses its relay, and the next one to appear
    // counts as a change.
    relayed = car;
    if (car) PlayerCarDeliverySetup::EnsureOnLocalCar();
}

void AddCityPointsOfInterest() {
    // Comes before the spots, so the overlay's screen resource is there for the one that uses it.
    POIScreen::EnsureResource();
    auto* points = engine::CreateObject("Points Of Interest")->AddComponent<CityPointsOfInterest>();
    TriggerPOI* indicator = AddSpot("Point Of Interest (indicator)", CityPointsOfInterest::IndicatorSpot(),
                                    CityPointsOfInterest::kIndicatorHeading, AnimationType::Transform);
    AddIndicator(*indicator);
    TriggerPOI* overlay = AddSpot("Point Of Interest (overlay)", CityPointsOfInterest::OverlaySpot(),
                                  CityPointsOfInterest::kOverlayHeading, AnimationType::UI);
    points->spots = {indicator, overlay};
}

}  // namespace content
