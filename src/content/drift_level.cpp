/*
 * Builds the drift level as a scene the world can open: the lot with its cones, a camera, pause
 * and online play, the player's car and the HUD. BuildDriftLevel lays these out in one pass and
 * hands the drift manager and the countdown to the wiring object. Scoring is not bound during that
 * pass: DriftLevelWiring binds it in Start and drops the car's body again in LevelOver.
 */
#include "content/drift_level.h"

#include <cmath>
#include <string>

#include "challenges/player_drift.h"
#include "content/blocks.h"
#include "content/online_play.h"
#include "content/drift_autopilot.h"
#include "content/pause_screen.h"
#include "content/player_car.h"
#include "content/text_table.h"
#include "engine/world.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"
#include "platform/vehicle.h"

namespace content {

namespace {


void AddLot() {
    engine::Transform* lot =
        AddWalledGround("Drift Lot", DriftLot::kHalfSide, {0.2f, 0.2f, 0.22f, 1}, Paint("Concrete", {0.65f, 0.65f, 0.62f, 1})).root;
    // Cones mark the ring to slide round; markers only, the car slides through them.
    const auto orange = Paint("Cone", {1, 0.45f, 0.05f, 1});
    for (int k = 0; k < DriftLot::kCones; ++k) {
        // The cones split the circle evenly, 360 / 16 = 22.5 degrees apart: cone 0 stands at x 18,
        // z 0 and cone 4, a quarter turn on, at x 0, z 18. A box 0.7 high centred at 0.35 has its
        // foot at height 0.
        const float a = 2 * 3.14159265f * static_cast<float>(k) / DriftLot::kCones;
        const engine::Vector3 at{DriftLot::kRingRadius * std::cos(a), 0.35f, DriftLot::kRingRadius * std::sin(a)};
        Box("Cone " + std::to_string(k), at, {0.4f, 0.7f, 0.4f}, orange, false, lot);
    }
}

DriftManager* AddDriftHud() {
    engine::GameObject* hud = engine::CreateObject("Drift HUD");
    hud->AddComponent<engine::Canvas>();
    auto* manager = hud->AddComponent<DriftManager>();
    engine::UIContainer* current = HudPanel("Current Drift", hud->transform());
    manager->_currentDriftContainer = current;
    manager->_gainDriftScore = HudLabel("Drift Score", current->transform());
    manager->_gainDriftMultiplier = HudLabel("Drift Multiplier", current->transform(), 30);
    HudCaption("Drift Caption", current->transform(), "Drift score");
    engine::UIContainer* best = HudPanel("Best Drift", hud->transform());
    manager->_HSDriftContainer = best;
    manager->_HSDriftScore = HudLabel("Best Drift Score", best->transform());
    HudCaption("Best Caption", best->transform(), "Best");
    manager->_totalDriftScore = HudLabel("Total Drift Score", hud->transform());
    manager->_totalDriftScore->SetText("0");
    return manager;
}

void BuildDriftLevel(const CityOptions& options, const std::vector<CarModel>& cars) {
    AddMainCamera({0, 70, -80}, 40);
    AddLot();
    // The game controller must exist before AddPlayerCar, which looks it up to select the car and
    // skips the selection when it finds none.
    engine::CreateObject("Game Controller")->AddComponent<GameController>();
    AddPauseScreen();
    AddOnlinePlay(options);
    // Parked just off the centre, facing north along the ring's diameter.
    CarController* car = AddPlayerCar(cars, {0, 0, -6});
    if (car) {
        car->gameObject().AddComponent<PlayerDrift>();
        if (options.autopilot) AttachDriver<DriftAutopilot>(*car);
    }
    auto* wiring = engine::CreateObject("Level Wiring")->AddComponent<DriftLevelWiring>();
    wiring->manager = AddDriftHud();
    wiring->timer = AddLevelCountdown();
}

}  // namespace

void DriftLevelWiring::Start() {
    if (manager) manager->InitializeDrift();
}

void DriftLevelWiring::LevelOver() {
    if (manager) manager->playerRB = nullptr;
    ParkDrivers<DriftAutopilot>();
}

void RegisterDriftLevel(engine::World& world, const CityOptions& options) {
    // Registered ahead of the scene, because building the scene loads the remote player by its
    // resource name.
    RegisterOnlineResources(world);
    const std::vector<CarModel> cars = CityCars();
    // Options and cars are captured by copy, so the builder does not depend on this call's
    // reference or local when the scene opens later.
    world.RegisterScene(kDriftLevel, "Drift Lot", [options, cars] {
        BuildDriftLevel(options, cars);
        ApplyTextTable();
    });
}

}  // namespace content
