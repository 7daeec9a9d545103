/*
 * Turns the car's presence on a set of zones into a progress value. Start hands this spot to its
 * zones and, for the Transform animation, hides the indicator. UpdatePlayerEnter judges the car
 * and sets isPlayerInTrigger, which the TriggerProcessing routine reads each frame to fill or
 * drain w. Leaving only flips that flag; the routine ends itself once w is full or below zero.
 */
#include "challenges/trigger_poi.h"

#include <algorithm>
#include <utility>

#include "challenges/poi_screen.h"
#include "platform/log.h"
#include "platform/time.h"

void TriggerPOI::Start() { InitizalizeDeliveryPoint(); }

void TriggerPOI::InitizalizeDeliveryPoint() {
    for (engine::Ref<CarEnterTrigger>& zone : carEnters) {
        if (zone) zone->SetupPOITrigger(this);
    }
    if (_animationType != AnimationType::Transform || !_indicatorTr) return;
    _indicatorMeshRenderer = _indicatorTr->GetComponentInChildren<engine::MeshRenderer>();
    // The full-size scale is remembered because the routine overwrites the height. Calling this
    // again while progress runs would record the shrunken height as the full one.
    const engine::Vector3 scale = _indicatorTr->localScale();
    startX = scale.x;
    startY = scale.y;
    startZ = scale.z;
    _indicatorTr->gameObject().SetActive(false);
}

void TriggerPOI::UpdatePlayerEnter() {
    const std::optional<float> error = CarAlignmentError(transform().forward());
    // The error is empty when no alignment can be given, which counts as not being on the spot; it
    // must be tested before it is dereferenced.
    const bool onIt = error && *error < static_cast<float>(accaptableAngle) && AllZonesHoldTheCar(carEnters);
    if (onIt) {
        if (_animationType == AnimationType::Transform) ShowIndicator(_poiIncrease);
        // A car that returns while the value drains joins the running routine, so progress
        // continues from what is left instead of 0.
        if (!IsRunning(triggerC)) triggerC = StartRoutine(TriggerProcessing());
        isPlayerInTrigger = true;
    } else {
        // The running progress keeps going and drains.
        if (_animationType == AnimationType::Transform) ShowIndicator(_poiDecrease);
        isPlayerInTrigger = false;
    }
}

void TriggerPOI::EnablePoint() { gameObject().SetActive(true); }

void TriggerPOI::DisablePoint() {
    // A repeated call replaces the pending one, so the second of delay starts over.
    if (processing) StopRoutine(processing);
    processing = StartRoutine(DeactivateLater());
}

void TriggerPOI::DisablePoint(std::shared_ptr<engine::Material> mat) {
    ShowIndicator(mat);
    DisablePoint();
}

void TriggerPOI::ShowIndicator(const std::shared_ptr<engine::Material>& mat) {
    if (_indicatorMeshRenderer && mat) _indicatorMeshRenderer->SetSharedMaterial(mat);
}

engine::Routine TriggerPOI::TriggerProcessing() {
    w = 0;
    if (_animationType == AnimationType::UI) {
        POIScreen::ReportProgress(0);
    } else if (_indicatorTr) {
        _indicatorTr->gameObject().SetActive(true);
        _indicatorTr->SetLocalScale({startX, 0, startZ});
    }
    co_await engine::NextFrame{};
    bool completed = false;
    while (true) {
        const float step = engine::Time::deltaTime() * WaitSpeed;
        // With WaitDuration 3 and WaitSpeed 1, w rises by 1 a second and falls by 3, so a
        // half-filled 1.5 is gone after half a second.
        w += isPlayerInTrigger ? step : -step * WaitDuration;
        if (_animationType == AnimationType::UI) {
            POIScreen::ReportProgress(w / WaitDuration, isPlayerInTrigger ? engine::kColorGreen : engine::kColorRed);
        } else if (_indicatorTr) {
            // Full height a little before the end, at about 95 %.
            const float h = std::clamp(w / WaitDuration * 1.05f, 0.0f, 1.0f);
            _indicatorTr->SetLocalScale({startX, h * startY, startZ});
        }
        if (w >= WaitDuration) {
            engine::Log::Debug("Done", this);
            completed = true;
            break;
        }
        // Strictly below zero, because w starts at exactly 0 and a frame with no elapsed time must
        // not abandon the spot.
        if (w < 0) {
            engine::Log::Debug("Player left", this);
            break;
        }
        co_await engine::NextFrame{};
    }
    if (_animationType == AnimationType::UI) {
        POIScreen::CloseScreen();
    } else if (_indicatorTr) {
        _indicatorTr->gameObject().SetActive(false);
    }
    // Cleared before the event is raised, so subscribers see no running progress and a new attempt
    // can start from there.
    triggerC.Reset();
    if (completed) onCollected.Raise();
}

engine::Routine TriggerPOI::DeactivateLater() {
    co_await engine::WaitSeconds{1};
    gameObject().SetActive(false);
    processing.Reset();
}
