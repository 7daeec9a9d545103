#pragma once
#include "platform/scene.h"
#include "platform/vehicle.h"

namespace content {

// Drives a car from crossing to crossing of the city's streets, choosing each next street
// and its speed with the world's random source, and now and then picks an emote.
class Autopilot : public engine::Component, public CarDriver {
public:
    engine::Ref<CarController> car;
    float minSpeed = 7;   // m/s on a straight
    float maxSpeed = 14;
    float turnSpeed = 5;  // m/s through a crossing where it turns
    float minEmoteWait = 6;  // seconds of game time
    float maxEmoteWait = 14;

    int emotesPicked = 0;
    int lastEmote = 0;
    CarInput lastInput;
    int from[2] = {0, 0};  // crossing left behind
    int to[2] = {0, 0};    // crossing headed for
    int next[2] = {0, 0};  // crossing after that

    // Starts at the crossing nearest to the car, heading for the neighbour ahead of it.
    void Start() override;
    void Update() override;
    CarInput GetCarInput(const CarController& controller) override;

private:
    void PickNext();
    float cruise = 10;
    bool turnsNext = false;
    float emoteAt = 0;
    float stuckFor = 0;
    float reverseFor = 0;
};

}  // namespace content
