#pragma once
#include <memory>
#include <vector>

#include "challenges/delivery_point.h"
#include "platform/rendering.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

// A delivery run: a few of the level's points drawn at random, shown one at a time; the car
// delivers by standing on the current point, lined up, for `stayInTriggerTime` seconds.
class DeliveryManager : public engine::Component {
public:
    // The delivery manager of the scene: the first live one keeps the reference.
    static DeliveryManager* Instance();

    std::shared_ptr<engine::Material> AwatingMat;
    std::shared_ptr<engine::Material> ProcessingMat;
    std::shared_ptr<engine::Material> GoodMat;
    std::shared_ptr<engine::Material> OutMat;
    std::vector<engine::Ref<DeliveryPoint>> deliveryPoints;
    std::vector<engine::Ref<DeliveryPoint>> deliverySequence;
    engine::Color badColor{1, 0.2f, 0.2f, 1};
    engine::Color goodColor{0.2f, 1, 0.2f, 1};
    engine::Ref<engine::UIContainer> deliveryProgressContainer;
    engine::Ref<engine::Image> fillImage;
    engine::Ref<engine::UIContainer> deliveryDoneContainer;
    engine::Ref<engine::UIContainer> deliveryHUDContainer;
    engine::Ref<engine::RichTextLabel> stepT;
    int currentDeliveryID = 0;
    bool deliveryFinished = false;
    float stayInTriggerTime = 3;
    int sequenceLength = 2;
    engine::RoutineHandle inPointProcessing;
    engine::RoutineHandle playerLeftProcessing;
    bool wasVisible = false;

    // Puts the relay on the local car, hides every point and starts a run over a fresh random
    // sequence. Called again, it abandons the run in progress and starts a new one over the
    // same points.
    void InitializeDelivery();
    void DeliveryPointEnter(DeliveryPoint* deliveryPoint);
    void DeliveryPointExit(DeliveryPoint* deliveryPoint);
    void HideUI();
    void ShowUI();

    // The point the car has to reach now; null before a run and after it.
    DeliveryPoint* CurrentPoint() const;

    void Awake() override;

private:
    static engine::WorldLocal<engine::Ref<DeliveryManager>> instance;

    bool IsCurrent(const DeliveryPoint* point) const;
    void SetNextDeliveryPoint(DeliveryPoint& point);
    void StopRunRoutines();
    engine::Routine InPointProcessing();
    engine::Routine PlayerLeftNotify();

    engine::Ref<engine::Canvas> hiddenCanvas;
};
