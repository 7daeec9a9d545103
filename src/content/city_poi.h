#pragma once
#include <vector>

#include "challenges/trigger_poi.h"
#include "platform/math.h"
#include "platform/scene.h"
#include "platform/vehicle.h"

namespace content {

// The city's points of interest: keeps the local car carrying the trigger relay the spots hear
// it through, and counts the spots completed.
class CityPointsOfInterest : public engine::Component {
public:
    // Spots on the streets: one with an indicator column that grows beside it, one that fills
    // the screen overlay's bar.
    static constexpr float kIndicatorHeading = 0;
    static constexpr float kOverlayHeading = 90;
    static engine::Vector3 IndicatorSpot();
    static engine::Vector3 OverlaySpot();

    std::vector<engine::Ref<TriggerPOI>> spots;
    int collected = 0;

    void Start() override;
    void Update() override;

private:
    engine::Ref<CarController> relayed;
};

// Builds the city's points of interest and registers the overlay they share.
void AddCityPointsOfInterest();

}  // namespace content
