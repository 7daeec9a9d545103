#pragma once
#include <functional>
#include <vector>

#include "content/remote_player_template.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

namespace content {

// The car chosen in the garage ("SelectedCar", clamped into the list and stored back when it
// was out of it), built at `at` facing `headingDegrees` about the vertical, with its player
// object, and selected in the scene's game controller. Null when the model has no controller.
CarController* AddPlayerCar(const std::vector<CarModel>& cars, engine::Vector3 at, float headingDegrees = 0);

// The player's car of one model as a template (for a CarSpawner): the model with its player
// object, named "Player Car"; `fit` finishes the car's controller (a driver, say).
engine::Template PlayerCarTemplate(CarModel model, std::function<void(CarController&)> fit = {});

// Hands the car's wheel to a driver component added to the car's object.
template <class Driver>
Driver* AttachDriver(CarController& car) {
    auto* driver = car.gameObject().AddComponent<Driver>();
    driver->car = &car;
    car.driver = static_cast<CarDriver*>(driver);
    return driver;
}

}  // namespace content
