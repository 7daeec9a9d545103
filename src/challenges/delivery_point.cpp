/*
 * Judges whether the car is parked on a delivery spot and reports it to the delivery manager. The
 * manager sets the point up, activates it and later retires it; in between, UpdatePlayerEnter
 * turns the zone counts and the car's angle into an enter or exit report and a matching material.
 */
#include "challenges/delivery_point.h"

#include <utility>

#include "challenges/delivery_manager.h"

void DeliveryPoint::InitizalizeDeliveryPoint() {
    // A retirement still pending from an earlier run would hide the point once it is current again.
    if (processing) {
        StopRoutine(processing);
        processing.Reset();
    }
    for (engine::Ref<CarEnterTrigger>& zone : carEnters) {
        if (zone) zone->SetupDeliveryTrigger(this);
    }
    if (DeliveryManager* manager = DeliveryManager::Instance()) Show(manager->AwatingMat);
}

void DeliveryPoint::UpdatePlayerEnter() {
    const std::optional<float> error = CarAlignmentError(transform().forward());
    // Without a local car the error is absent and the spot counts as left. At the default limit of
    // 20, a car turned 170 degrees folds to 10 and passes, while exactly 20 fails.
    const bool onIt = AllZonesHoldTheCar(carEnters) && error && *error < static_cast<float>(accaptableAngle);
    DeliveryManager* manager = DeliveryManager::Instance();
    if (!manager) return;
    if (onIt) {
        Show(manager->ProcessingMat);
        manager->DeliveryPointEnter(this);
    } else {
        Show(manager->OutMat);
        manager->DeliveryPointExit(this);
    }
}

void DeliveryPoint::EnablePoint() { gameObject().SetActive(true); }

void DeliveryPoint::DisablePoint(std::shared_ptr<engine::Material> mat) {
    Show(mat);
    DisablePoint();
}

void DeliveryPoint::DisablePoint() {
    if (processing) StopRoutine(processing);
    processing = StartRoutine(DeactivateLater());
}

void DeliveryPoint::Show(const std::shared_ptr<engine::Material>& mat) {
    if (MR && mat) MR->SetSharedMaterial(mat);
}

engine::Routine DeliveryPoint::DeactivateLater() {
    co_await engine::WaitSeconds{1};
    gameObject().SetActive(false);
    processing.Reset();
}
