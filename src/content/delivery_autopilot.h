#pragma once
#include "challenges/delivery_point.h"
#include "platform/math.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

namespace content {

// Parks the car on the delivery run's current point: it picks the end of the point's axis it
// is nearer to, swings out to a spot on that axis well short of the point when it is too close
// to line up, follows the axis in, stops on the point and waits there until the run moves on.
// Backs off when it is stuck.
class DeliveryAutopilot : public engine::Component, public CarDriver {
public:
    engine::Ref<CarController> car;
    float cruiseSpeed = 9;      // m/s on the way
    float runUp = 18;           // metres of straight axis before the point
    float lookAhead = 7;        // metres ahead on the axis it steers for
    float stopWithin = 0.4f;    // metres short of the point's centre where it brakes

    bool parked = false;  // brakes to a stop and stays there

    CarInput lastInput;
    int pointsReached = 0;  // times it came to rest on a point

    void Start() override;
    CarInput GetCarInput(const CarController& controller) override;

private:
    enum class Phase { SwingOut, Approach, Hold, Reverse };
    CarInput Drive(const CarController& controller);
    void Enter(Phase next);
    void Retarget(const DeliveryPoint& point, engine::Vector3 position);

    Phase phase = Phase::Approach;
    float phaseStart = 0;
    float stuckFor = 0;
    engine::Ref<DeliveryPoint> target;
    engine::Vector3 axis{0, 0, 1};  // the way it drives onto the point
};

}  // namespace content
