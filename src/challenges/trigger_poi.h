#pragma once
#include <memory>
#include <vector>

#include "challenges/animation_type.h"
#include "challenges/car_enter_trigger.h"
#include "platform/event.h"
#include "platform/rendering.h"
#include "platform/routines.h"
#include "platform/scene.h"

// A point of interest: holding the car on it, lined up, fills a progress value; away from it the
// value drains `WaitDuration` times faster. Full completes the spot, empty abandons it.
class TriggerPOI : public engine::Component {
public:
    AnimationType _animationType = AnimationType::Transform;
    std::vector<engine::Ref<CarEnterTrigger>> carEnters;
    int accaptableAngle = 90;  // exclusive
    float WaitDuration = 3;
    float WaitSpeed = 1;
    engine::Ref<engine::Transform> _indicatorTr;
    std::shared_ptr<engine::Material> _poiIncrease;
    std::shared_ptr<engine::Material> _poiDecrease;
    // Raised when the spot is completed, after its progress display has closed.
    engine::Event<> onCollected;
    engine::Ref<engine::MeshRenderer> _indicatorMeshRenderer;
    bool isPlayerInTrigger = false;
    float startX = 1, startZ = 1, startY = 1;
    engine::RoutineHandle processing;
    engine::RoutineHandle triggerC;

    void InitizalizeDeliveryPoint();
    void UpdatePlayerEnter();
    void EnablePoint();
    // Hides the spot one second of game time later (showing `mat` on the indicator first).
    void DisablePoint();
    void DisablePoint(std::shared_ptr<engine::Material> mat);

    // The progress of the running routine in units of WaitDuration; 0 when none runs.
    float progress() const { return IsRunning(triggerC) ? w : 0; }

    void Start() override;

private:
    void ShowIndicator(const std::shared_ptr<engine::Material>& mat);
    engine::Routine TriggerProcessing();
    engine::Routine DeactivateLater();
    float w = 0;
};
