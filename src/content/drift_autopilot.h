#pragma once
#include "platform/scene.h"
#include "platform/vehicle.h"

namespace content {

// Drives donuts on the drift lot: a straight run-up, then full lock and throttle with a pull of
// the handbrake that throws the tail out, and the slide held round and round. Runs back to the
// lot's centre when the slide has carried it too far out, and backs off when it is stuck.
class DriftAutopilot : public engine::Component, public CarDriver {
public:
    engine::Ref<CarController> car;
    float runUpSpeed = 11;      // m/s before it throws the car into the slide
    float kickSeconds = 0.35f;  // handbrake pull that starts a slide
    float slideSeconds = 9;     // then it straightens out and starts again
    float leashRadius = 35;     // metres from where it started before it heads back

    bool parked = false;  // brakes to a stop and stays there

    CarInput lastInput;
    int slidesStarted = 0;

    void Start() override;
    CarInput GetCarInput(const CarController& controller) override;

private:
    enum class Phase { RunUp, Slide, Return, Reverse };
    CarInput Drive(const CarController& controller);
    void Enter(Phase next);

    Phase phase = Phase::RunUp;
    float phaseStart = 0;
    float stuckFor = 0;
    float steerSign = 1;
    engine::Vector3 home{0};
};

}  // namespace content
