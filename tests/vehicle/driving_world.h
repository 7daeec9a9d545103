#pragma once
#include <functional>
#include <vector>

#include "engine/world.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "support/physics_scene.h"
#include "vehicle/stock_car.h"

// A flat world with one stock car, driven by a script of time or by the player's input.
struct ScriptedDriver : engine::Component, CarDriver {
    std::function<CarInput(float)> script;
    CarInput GetCarInput(const CarController&) override {
        return script ? script(engine::Time::fixedTime()) : CarInput{};
    }
};

struct DrivingWorld {
    engine::World world;
    engine::GameObject* root = nullptr;
    StockCar car;

    explicit DrivingWorld(engine::Vector3 start = {0, 0, 0}) {
        physics_scene::Ground(world, 4000);
        world.Build([&] {
            root = world.CreateObject("Car");
            root->transform().SetPosition(start);
            car = BuildStockCar(*root);
        });
    }

    ScriptedDriver* Drive(std::function<CarInput(float)> script) {
        auto* driver = root->AddComponent<ScriptedDriver>();
        driver->script = std::move(script);
        car.controller->driver = static_cast<CarDriver*>(driver);
        return driver;
    }

    float Speed() const { return glm::length(car.body->velocity()); }
    // Degrees between where the car points and where it goes.
    float SlideAngle() const { return engine::Angle(root->transform().forward(), car.body->velocity()); }
    void Steps(int count) { physics_scene::Steps(world, count); }
};

// The drift challenge's retuning of a car: assists and the four tyre curves.
inline void ApplyDriftTuning(CarController& car) {
    car.driftHelpIntensity = 1;
    car.absStrength = 0;
    car.tcsStrength = 0;
    for (CarWheel& w : car.wheels) {
        if (!w.wheelCollider) continue;
        if (w.drive) {
            w.wheelCollider->forwardFriction = {0.4f, 1.4f, 0.8f, 1.2f, 1};
            w.wheelCollider->sidewaysFriction = {0.3f, 1.1f, 0.6f, 0.3f, 1};
        } else {
            w.wheelCollider->forwardFriction = {0.4f, 1.6f, 0.8f, 0.8f, 1};
            w.wheelCollider->sidewaysFriction = {0.4f, 1.4f, 0.8f, 1.0f, 1};
        }
    }
}

// The chaos challenge's retuning: assists only, the car keeps its tyres.
inline void ApplyChaosTuning(CarController& car) {
    car.driftHelpIntensity = 0.5f;
    car.absStrength = 0.7f;
    car.tcsStrength = 0.7f;
}
