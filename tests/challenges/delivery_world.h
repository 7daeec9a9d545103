#pragma once
#include <memory>
#include <string>
#include <vector>

#include "challenges/car_enter_trigger.h"
#include "challenges/player_car_delivery_setup.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/rendering.h"
#include "platform/vehicle.h"
#include "support/test_world.h"
#include "vehicle/stock_car.h"

// Flat ground, the kit's game controller and a stock car as the player's, parked far from
// everything; spots put trigger zones on the ground and `Place` teleports the car onto them,
// so the zones learn about it through real trigger events.
struct ZoneWorld : TestWorld {
    static constexpr double kFrame = 1.0 / 60.0;
    static constexpr int kCarColliders = 3;  // body, cabin, bumper
    static constexpr engine::Vector3 kParking{0, 0, -80};

    GameController* game = nullptr;
    StockCar car;

    explicit ZoneWorld(std::uint32_t seed = 3) {
        engine::Random::InitState(seed);
        world.Build([&] {
            auto* ground = engine::CreateObject("Ground");
            ground->transform().SetPosition({0, -0.5f, 0});
            ground->AddComponent<engine::BoxCollider>()->size = {400, 1, 400};
            game = engine::CreateObject("Game Controller")->AddComponent<GameController>();
            auto* root = engine::CreateObject("Player Car");
            root->transform().SetPosition(kParking);
            car = BuildStockCar(*root);
            game->playerCar = car.controller;
            game->cars = {car.controller};
        });
        Frames(2);
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Step(kFrame);
    }
    void RunFor(double seconds) { world.RunFor(seconds, kFrame); }

    // The car at rest at `at`, turned `yaw` degrees about the vertical; two frames for the
    // physics to report what it now overlaps.
    void Place(engine::Vector3 at, float yaw = 0) {
        car.body->transform().SetPositionAndRotation(at, engine::Euler(0, yaw, 0));
        car.body->SetVelocity({0, 0, 0});
        car.body->SetAngularVelocity({0, 0, 0});
        Frames(2);
    }
    void Park() { Place(kParking); }

    static std::shared_ptr<engine::Material> Mat(const std::string& name) {
        return std::make_shared<engine::Material>(name);
    }

    // A trigger zone of `size` at `local` under `parent`.
    static CarEnterTrigger* Zone(engine::Transform& parent, engine::Vector3 local, engine::Vector3 size) {
        auto* object = engine::CreateObject("Zone", &parent);
        object->transform().SetLocalPosition(local);
        auto* box = object->AddComponent<engine::BoxCollider>();
        box->size = size;
        box->isTrigger = true;
        return object->AddComponent<CarEnterTrigger>();
    }
};
