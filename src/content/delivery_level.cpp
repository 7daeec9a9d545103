/*
 * Registers and builds the delivery level: a walled depot with parking bays, the player's car, the
 * run's HUD and a countdown. Each bay becomes a DeliveryPoint with a marker and one or two trigger
 * zones, and the HUD object carries the DeliveryManager. Building only sets things up;
 * DeliveryLevelWiring starts the run in its Start and parks the autopilot when the level is over.
 */
#include "content/delivery_level.h"

#include <string>

#include "challenges/delivery_point.h"
#include "content/blocks.h"
#include "content/online_play.h"
#include "content/delivery_autopilot.h"
#include "content/pause_screen.h"
#include "content/player_car.h"
#include "content/text_table.h"
#include "engine/world.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"
#include "platform/vehicle.h"

namespace content {

namespace {

constexpr float kZoneHeight = 3;

void AddDepotGround() {
    AddWalledGround("Depot", DeliveryDepot::kHalfSide, {0.22f, 0.22f, 0.24f, 1}, Paint("Brick", {0.6f, 0.35f, 0.3f, 1}));
}

// The position is local to the bay, so the zone turns with the bay's heading. It is a trigger and
// has no mesh: cars drive through it unseen and unhindered.
CarEnterTrigger* AddZone(engine::Transform& bay, engine::Vector3 local, engine::Vector3 size) {
    engine::GameObject* zone = engine::CreateObject("Zone", &bay);
    zone->transform().SetLocalPosition(local);
    auto* box = zone->AddComponent<engine::BoxCollider>();
    box->size = size;
    box->isTrigger = true;
    return zone->AddComponent<CarEnterTrigger>();
}

void AddBays() {
    const std::vector<DeliveryDepot::Bay> bays = DeliveryDepot::Bays();
    for (std::size_t i = 0; i < bays.size(); ++i) {
        const DeliveryDepot::Bay& bay = bays[i];
        engine::GameObject* object = engine::CreateObject("Delivery Point " + std::to_string(i + 1));
        // The bay is placed and turned before its zones are attached, as they are laid out along
        // its own axes.
        object->transform().SetPositionAndRotation(bay.at, engine::Euler(0, bay.heading, 0));
        auto* point = object->AddComponent<DeliveryPoint>();
        // The marker is the bay's painted outline; the car parks along its long side.
        engine::GameObject* marker = Box("Marker", bay.at + engine::Vector3{0, 0.02f, 0}, {3.2f, 0.04f, 6},
                                         Paint("Bay Paint", {1, 1, 1, 1}), false, &object->transform());
        point->MR = marker->GetComponent<engine::MeshRenderer>();
        if (bay.twoZones) {
            // Nose and tail each over a pad of their own: the car has to sit in the middle.
            point->carEnters = {AddZone(object->transform(), {0, kZoneHeight / 2, 2}, {3, kZoneHeight, 1.4f}),
                                AddZone(object->transform(), {0, kZoneHeight / 2, -2}, {3, kZoneHeight, 1.4f})};
        } else {
            // One pad 5 m long, reaching 2.5 m either way from the centre. The paired pads above
            // cover 1.3 to 2.7 m ahead and behind instead. Centred at half their height, all of
            // them stand on the ground.
            point->carEnters = {AddZone(object->transform(), {0, kZoneHeight / 2, 0}, {3, kZoneHeight, 5})};
        }
    }
}

// Returns the manager with its materials, colours and panels assigned but the run not yet started.
// The caller must hand it to the wiring for that to happen.
DeliveryManager* AddDeliveryHud() {
    engine::GameObject* hud = engine::CreateObject("Delivery HUD");
    hud->AddComponent<engine::Canvas>();
    auto* manager = hud->AddComponent<DeliveryManager>();
    manager->AwatingMat = Paint("Delivery Waiting", {1, 0.8f, 0.1f, 1});
    manager->ProcessingMat = Paint("Delivery Processing", {0.2f, 0.5f, 1, 1});
    manager->GoodMat = Paint("Delivery Good", {0.2f, 0.9f, 0.3f, 1});
    manager->OutMat = Paint("Delivery Out", {0.9f, 0.2f, 0.2f, 1});
    manager->badColor = {0.9f, 0.2f, 0.2f, 1};
    manager->goodColor = {0.2f, 0.9f, 0.3f, 1};
    // The run asks for 3 points while the depot has 5 bays.
    manager->sequenceLength = DeliveryDepot::kSequenceLength;

    engine::UIContainer* step = HudPanel("Delivery Step", hud->transform());
    manager->deliveryHUDContainer = step;
    manager->stepT = HudLabel("Step", step->transform());
    HudCaption("Deliveries Caption", step->transform(), "Deliveries");
    engine::UIContainer* progress = HudPanel("Delivery Progress", hud->transform());
    manager->deliveryProgressContainer = progress;
    manager->fillImage = engine::CreateObject("Fill", &progress->transform())->AddComponent<engine::Image>();
    manager->fillImage->SetFillAmount(0);
    manager->deliveryDoneContainer = HudPanel("Delivery Done", hud->transform());
    engine::CreateObject("Done Mark", &manager->deliveryDoneContainer->transform())->AddComponent<engine::Image>();
    return manager;
}

void BuildDeliveryLevel(const CityOptions& options, const std::vector<CarModel>& cars) {
    AddMainCamera({0, 80, -90}, 45);
    AddDepotGround();
    engine::CreateObject("Game Controller")->AddComponent<GameController>();
    AddPauseScreen();
    AddOnlinePlay(options);
    AddBays();
    CarController* car = AddPlayerCar(cars, {0, 0, 0});
    // The autopilot goes on only if a car was made and the options ask for it; otherwise the car
    // keeps the driver it came with.
    if (car && options.autopilot) AttachDriver<DeliveryAutopilot>(*car);
    auto* wiring = engine::CreateObject("Level Wiring")->AddComponent<DeliveryLevelWiring>();
    // Comes after the bays and the car, so both are in place when the wiring's Start begins the
    // run.
    wiring->manager = AddDeliveryHud();
    DriftTimer* countdown = AddLevelCountdown();
    countdown->timer = DeliveryDepot::kCountdown;
    wiring->timer = countdown;
}

}  // namespace

// All bays lie 25 to 31 m from the car's start at the origin. The delivery autopilot may swing out
// 25 m along a bay's axis (runUp 18 + lookAhead 7); the farthest such spot is x = -22 - 25 = -47,
// inside the walls at 60. Moving a bay outwards eats into that margin.
std::vector<DeliveryDepot::Bay> DeliveryDepot::Bays() {
    return {
        {{22, 0, 18}, 0, false},
        {{-22, 0, 12}, 90, true},
        {{-18, 0, -24}, 45, false},
        {{22, 0, -22}, 135, true},
        {{0, 0, 26}, 90, false},
    };
}

// Left to Start rather than done while building, so the run begins with the whole level in place.
// Without a manager nothing starts.
void DeliveryLevelWiring::Start() {
    if (manager) manager->InitializeDelivery();
}

// Addresses delivery autopilots only, so a car driven by hand is not parked here. A parked
// autopilot brakes fully with the handbrake on, whatever phase it was in.
void DeliveryLevelWiring::LevelOver() {
    ParkDrivers<DeliveryAutopilot>();
}

void RegisterDeliveryLevel(engine::World& world, const CityOptions& options) {
    RegisterOnlineResources(world);
    const std::vector<CarModel> cars = CityCars();
    // Options and cars are copied into the builder, because it runs later, when the caller's
    // reference may be gone.
    world.RegisterScene(kDeliveryLevel, "Delivery Depot", [options, cars] {
        BuildDeliveryLevel(options, cars);
        ApplyTextTable();
    });
}

}  // namespace content
