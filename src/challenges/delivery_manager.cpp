/*
 * Runs a delivery: draws a random sequence of points, activates them one by one and times how long
 * the car holds each. Points report through DeliveryPointEnter and DeliveryPointExit, which start
 * and stop two routines: one fills the progress bar and advances the sequence, the other hides the
 * bar after the car has left. currentDeliveryID and deliveryFinished decide which point counts,
 * and reports from the others are ignored. InitializeDelivery has to run first, because it binds
 * the points and fills the sequence.
 */
#include "challenges/delivery_manager.h"

#include <algorithm>
#include <string>

#include "challenges/player_car_delivery_setup.h"
#include "platform/random.h"
#include "platform/time.h"

engine::WorldLocal<engine::Ref<DeliveryManager>> DeliveryManager::instance;

DeliveryManager* DeliveryManager::Instance() { return instance.get().get(); }

void DeliveryManager::Awake() { engine::ClaimInstance(instance, this, engine::InstanceRule::FirstKeeps); }

void DeliveryManager::InitializeDelivery() {
    PlayerCarDeliverySetup::EnsureOnLocalCar();

    // Only the current point is active during a run, so a new run keeps the points it knew.
    StopRunRoutines();
    for (DeliveryPoint* point : engine::FindObjectsOfType<DeliveryPoint>()) {
        const bool known = std::any_of(deliveryPoints.begin(), deliveryPoints.end(),
                                       [point](const engine::Ref<DeliveryPoint>& p) { return p == point; });
        if (!known) deliveryPoints.emplace_back(point);
    }
    // Points destroyed since the last run leave null references, which must go before the loop
    // below dereferences them.
    std::erase_if(deliveryPoints, [](const engine::Ref<DeliveryPoint>& p) { return !p; });
    for (engine::Ref<DeliveryPoint>& point : deliveryPoints) {
        // Each point is set up before it is switched off; SetNextDeliveryPoint later activates
        // only the one that is due.
        point->InitizalizeDeliveryPoint();
        point->gameObject().SetActive(false);
    }

    deliverySequence.clear();
    // Drawing from a copy and erasing each pick keeps a point from appearing twice. With 5 points
    // and a sequenceLength of 2, the first pick is among 5 and the second among 4; with a single
    // point the sequence is just 1 long.
    std::vector<engine::Ref<DeliveryPoint>> pool = deliveryPoints;
    for (int i = 0; i < sequenceLength && i < static_cast<int>(deliveryPoints.size()); ++i) {
        const int pick = engine::Random::Range(0, static_cast<int>(pool.size()));
        deliverySequence.push_back(pool[static_cast<std::size_t>(pick)]);
        pool.erase(pool.begin() + pick);
    }

    currentDeliveryID = 0;
    deliveryFinished = false;
    if (deliveryProgressContainer) deliveryProgressContainer->Hide();
    if (deliveryDoneContainer) deliveryDoneContainer->Hide();
    if (deliverySequence.empty()) {
        if (deliveryHUDContainer) deliveryHUDContainer->Hide();
        return;
    }
    SetNextDeliveryPoint(*deliverySequence.front());
    if (deliveryHUDContainer) deliveryHUDContainer->Show();
}

void DeliveryManager::SetNextDeliveryPoint(DeliveryPoint& point) {
    // The label counts completed deliveries, so a run of two shows "0/2" and then "1/2".
    if (stepT) stepT->SetText(std::to_string(currentDeliveryID) + "/" + std::to_string(deliverySequence.size()));
    point.EnablePoint();
}

DeliveryPoint* DeliveryManager::CurrentPoint() const {
    if (deliveryFinished || currentDeliveryID < 0 || currentDeliveryID >= static_cast<int>(deliverySequence.size())) {
        return nullptr;
    }
    return deliverySequence[static_cast<std::size_t>(currentDeliveryID)].get();
}

bool DeliveryManager::IsCurrent(const DeliveryPoint* point) const {
    return point && CurrentPoint() == point;
}

void DeliveryManager::DeliveryPointEnter(DeliveryPoint* deliveryPoint) {
    if (!IsCurrent(deliveryPoint)) return;
    // A pending leave routine would hide the progress panel while the new hold is filling it.
    if (playerLeftProcessing) {
        StopRoutine(playerLeftProcessing);
        playerLeftProcessing.Reset();
    }
    // Trigger events can repeat while the car stands on the point; a hold already running keeps
    // its start time.
    if (!IsRunning(inPointProcessing)) inPointProcessing = StartRoutine(InPointProcessing());
}

void DeliveryManager::DeliveryPointExit(DeliveryPoint* deliveryPoint) {
    if (!IsCurrent(deliveryPoint)) return;
    // Leaving throws the hold away: the next entry starts a new routine that counts from zero.
    if (inPointProcessing) {
        StopRoutine(inPointProcessing);
        inPointProcessing.Reset();
    }
    // Repeated exit reports do not restart the one-second delay before the panel hides.
    if (!IsRunning(playerLeftProcessing)) playerLeftProcessing = StartRoutine(PlayerLeftNotify());
}

void DeliveryManager::StopRunRoutines() {
    for (engine::RoutineHandle* handle : {&inPointProcessing, &playerLeftProcessing}) {
        if (*handle) StopRoutine(*handle);
        handle->Reset();
    }
}

engine::Routine DeliveryManager::InPointProcessing() {
    const float start = engine::Time::time();
    float progress = 0;
    if (deliveryProgressContainer) deliveryProgressContainer->Show();
    while (progress < 1) {
        // A zero hold time delivers at once.
        progress = stayInTriggerTime > 0 ? std::clamp((engine::Time::time() - start) / stayInTriggerTime, 0.0f, 1.0f) : 1;
        if (fillImage) {
            fillImage->color = {badColor.r + (goodColor.r - badColor.r) * progress,
                                badColor.g + (goodColor.g - badColor.g) * progress,
                                badColor.b + (goodColor.b - badColor.b) * progress,
                                badColor.a + (goodColor.a - badColor.a) * progress};
            fillImage->SetFillAmount(progress);
        }
        // This also waits once after progress reaches 1, so the full bar is visible for a frame;
        // an exit during that frame still cancels the delivery.
        co_await engine::NextFrame{};
    }
    if (deliveryProgressContainer) deliveryProgressContainer->Hide();
    // Must be read before currentDeliveryID moves on, or the next point would be retired instead.
    DeliveryPoint* delivered = CurrentPoint();
    if (delivered) delivered->DisablePoint(GoodMat);
    // In a run of two, index 1 is the last, since 1 + 1 >= 2.
    if (currentDeliveryID + 1 >= static_cast<int>(deliverySequence.size())) {
        if (deliveryHUDContainer) deliveryHUDContainer->Hide();
        if (deliveryDoneContainer) deliveryDoneContainer->Show();
        deliveryFinished = true;
    } else {
        ++currentDeliveryID;
        if (DeliveryPoint* next = CurrentPoint()) SetNextDeliveryPoint(*next);
    }
    inPointProcessing.Reset();
}

engine::Routine DeliveryManager::PlayerLeftNotify() {
    if (fillImage) {
        // A quarter of the bar is kept filled so that the bad colour can be seen even after a very
        // short stay.
        if (fillImage->fillAmount() < 0.25f) fillImage->SetFillAmount(0.25f);
        fillImage->color = badColor;
    }
    co_await engine::WaitSeconds{1};
    if (deliveryProgressContainer) deliveryProgressContainer->Hide();
    playerLeftProcessing.Reset();
}

void DeliveryManager::HideUI() {
    engine::Canvas* canvas = hiddenCanvas ? hiddenCanvas.get() : GetComponentInChildren<engine::Canvas>();
    if (!canvas) return;
    // A second hide in a row must not forget that the HUD was shown before the first.
    if (!hiddenCanvas) wasVisible = canvas->enabled();
    hiddenCanvas = canvas;
    canvas->SetEnabled(false);
}

void DeliveryManager::ShowUI() {
    // Without a hide first there is nothing to give back.
    if (!hiddenCanvas) return;
    hiddenCanvas->SetEnabled(wasVisible);
    // Forgetting the canvas lets the next HideUI record its visibility afresh.
    hiddenCanvas = nullptr;
}
