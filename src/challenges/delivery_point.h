#pragma once
#include <memory>
#include <vector>

#include "challenges/car_enter_trigger.h"
#include "platform/rendering.h"
#include "platform/routines.h"
#include "platform/scene.h"

// A spot of a delivery run: the car must stand in all its zones at once, lined up with the
// spot's axis (either way round), for the run to count it.
class DeliveryPoint : public engine::Component {
public:
    std::vector<engine::Ref<CarEnterTrigger>> carEnters;
    engine::Ref<engine::MeshRenderer> MR;
    int accaptableAngle = 20;  // exclusive
    engine::RoutineHandle processing;

    // Binds the zones to this point and shows it waiting.
    void InitizalizeDeliveryPoint();
    // Re-reads the zones and the car's alignment; only at trigger events.
    void UpdatePlayerEnter();
    void EnablePoint();
    // Shows `mat`, then hides the point one second of game time later.
    void DisablePoint(std::shared_ptr<engine::Material> mat);
    void DisablePoint();

private:
    void Show(const std::shared_ptr<engine::Material>& mat);
    engine::Routine DeactivateLater();
};
