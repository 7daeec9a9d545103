/*
 * Scores drifting by the bound car and commits each drift to the level total and the stored
 * records. InitializeDrift must succeed first, since it retunes the car for sliding and sets
 * playerRB, without which Update does nothing. Each frame UpdateDrift checks speed and angle,
 * starts a drift if needed and adds points, or calls StopDrift once the car has not drifted for
 * longer than RetriveDriftTime. lastValidDriftTime links these steps: it is refreshed by drifting
 * frames and pushed far back by a commit.
 */
#include "challenges/drift_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/vehicle.h"

engine::WorldLocal<engine::Ref<DriftManager>> DriftManager::instance;

namespace {

std::string ScoreKey(int trackSeed) { return "DscoreHS" + std::to_string(trackSeed); }
std::string TimeKey(int trackSeed) { return "DtimeHS" + std::to_string(trackSeed); }
int ActiveLevel() { return engine::SceneManager::GetActiveScene().buildIndex; }

engine::WheelFrictionCurve Curve(float extremumSlip, float extremumValue, float asymptoteSlip, float asymptoteValue) {
    engine::WheelFrictionCurve curve;
    curve.extremumSlip = extremumSlip;
    curve.extremumValue = extremumValue;
    curve.asymptoteSlip = asymptoteSlip;
    curve.asymptoteValue = asymptoteValue;
    curve.stiffness = 1;
    return curve;
}

}  // namespace

DriftManager* DriftManager::Instance() { return instance.get().get(); }

void DriftManager::Awake() { engine::ClaimInstance(instance, this, engine::InstanceRule::NewestTakes); }

void DriftManager::InitializeDrift() {
    // Points from an earlier binding are committed before the car and its tuning are replaced.
    if (playerRB) StopDrift();
    GameController* game = GameController::Find();
    CarController* car = game ? game->playerCar.get() : nullptr;
    if (!car || !car->rigidbody()) {
        engine::Log::Error("InitializeDrift: no player car to drift with", this);
        return;
    }
    car->driftHelpIntensity = 1;
    // With anti-lock and traction control at zero, the assists do not work against wheel slip.
    car->absStrength = 0;
    car->tcsStrength = 0;
    for (CarWheel& wheel : car->wheels) {
        engine::WheelCollider* collider = wheel.wheelCollider.get();
        if (!collider) continue;
        if (wheel.drive) {
            collider->forwardFriction = Curve(0.4f, 1.4f, 0.8f, 1.2f);
            // Driven wheels drop to 0.3 sideways grip once they slide fully, while the others keep
            // 1.0, so the driven end breaks away and the rest still steers.
            collider->sidewaysFriction = Curve(0.3f, 1.1f, 0.6f, 0.3f);
        } else {
            collider->forwardFriction = Curve(0.4f, 1.6f, 0.8f, 0.8f);
            collider->sidewaysFriction = Curve(0.4f, 1.4f, 0.8f, 1.0f);
        }
    }
    playerRB = car->rigidbody();
}

void DriftManager::Update() {
    if (playerRB) UpdateDrift();
}

float DriftManager::DriftAngle(engine::Vector3 forward, engine::Vector3 velocity) {
    const float lengths = glm::length(forward) * glm::length(velocity);
    // A standing car has no direction of travel; returning 0 avoids a division by zero and counts
    // as not drifting.
    if (lengths < 1e-15f) return 0;
    // Rounding can push the quotient slightly beyond 1, where acos would return NaN.
    const float cosine = std::clamp(glm::dot(forward, velocity) / lengths, -1.0f, 1.0f);
    return std::acos(cosine) * 57.29578f;
}

bool DriftManager::IsDrifting(engine::Vector3 velocity, engine::Vector3 forward) const {
    const float speed = glm::length(velocity);
    const float angle = DriftAngle(forward, velocity);
    // All limits are exclusive. The upper angle of 100 rules out a car rolling backwards, whose
    // angle is close to 180.
    return speed < 400 && speed > RequiredDriftVeclocity && angle < 100 && angle > RequiredDriftAngle;
}

void DriftManager::UpdateDrift() {
    const engine::Vector3 velocity = playerRB->velocity();
    const engine::Vector3 forward = playerRB->transform().forward();
    const float now = engine::Time::time();
    if (!IsDrifting(velocity, forward)) {
        // A shorter break, such as the moment between two opposite slides, leaves the drift open
        // and its score intact.
        if (lastValidDriftTime > 0 && now - lastValidDriftTime > RetriveDriftTime) StopDrift();
        return;
    }
    if (now - lastValidDriftTime > RetriveDriftTime) StartDrift();

    // The multiplier grows with the points already gained in this drift: at 1000 points it is 1 +
    // 51.3 / 50, about 2.03, shown as "2.0X". The branch for 0 starts a fresh drift at exactly 1.
    const float multiplier = gainedDriftScore <= 0 ? 1.0f : 1.0f + std::pow(gainedDriftScore, 0.57f) / 50.0f;
    const int tenths = num::TruncToInt(multiplier * 10.0f);
    if (_gainDriftMultiplier) {
        _gainDriftMultiplier->SetText(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "X");
        // The label grows with the multiplier: 20 tenths give 20^0.6 + 30, about 36, and the clamp
        // stops it at 60.
        _gainDriftMultiplier->fontSizeMax = std::clamp(std::pow(static_cast<float>(tenths), 0.6f) + 30.0f, 30.0f, 60.0f);
    }
    const float speed = glm::length(velocity);
    const float angle = DriftAngle(forward, velocity);
    const float delta = engine::Time::deltaTime();
    // Scaling by the frame time makes the gain a rate that does not hang on the frame rate alone.
    // Speed 20 at 30 degrees earns about 95 points a second while both multipliers are 1.
    const float gain = LevelMultiplier * (multiplier * ((std::pow(speed, 0.55f) * std::pow(angle, 0.65f) * delta) * 2.0f));
    gainedDriftScore += gain;
    if (_gainDriftScore) _gainDriftScore->SetText(std::to_string(num::TruncToInt(gainedDriftScore)));
    lastValidDriftTime = now;
}

void DriftManager::StartDrift() {
    // Without this, the hide scheduled by the last commit would close the panel during the new
    // drift.
    if (hideRoutine && IsRunning(hideRoutine)) StopRoutine(hideRoutine);
    hideRoutine.Reset();
    // StopDrift measures the duration from here, and driftInProgress marks that start as valid.
    driftStartTime = engine::Time::time();
    driftInProgress = true;
    engine::Log::Debug("StartDrift", this);
    if (_currentDriftContainer) _currentDriftContainer->Show();
    const int best = GetBestDriftScore(ActiveLevel());
    if (_HSDriftScore) _HSDriftScore->SetText(std::to_string(best));
    if (_HSDriftContainer && _HSDriftContainer->gameObject().activeInHierarchy() && _HSDriftContainer->IsHidden() &&
        best > 0) {
        _HSDriftContainer->Show();
    }
}

void DriftManager::StopDrift() {
    if (hideRoutine && IsRunning(hideRoutine)) StopRoutine(hideRoutine);
    hideRoutine.Reset();
    // Only the delayed hide needs an active object; the commit below runs either way.
    if (gameObject().activeInHierarchy()) hideRoutine = StartRoutine(StopDriftProcessing());
    const float now = engine::Time::time();
    const int level = ActiveLevel();
    const int score = num::TruncToInt(gainedDriftScore);
    if (_gainDriftScore) _gainDriftScore->SetText("+" + std::to_string(score));
    // The total takes the truncated score, so it matches the "+" amount just shown.
    totalDriftScore += score;
    if (_totalDriftScore) _totalDriftScore->SetText(std::to_string(totalDriftScore));
    // The record is for a single drift, so it is compared with this drift's points and not with
    // the level total.
    if (gainedDriftScore > static_cast<float>(GetBestDriftScore(level))) {
        engine::Log::Debug("New DscoreHS", this);
        engine::Settings::SetInt(ScoreKey(level), score);
    }
    // Only a drift that really ran has a duration; a commit with none in progress (the
    // countdown's, in a level never drifted) would otherwise store the whole idle time.
    const float duration = now - driftStartTime;
    if (driftInProgress && duration > GetBestDriftTime(level)) {
        engine::Log::Debug("New DtimeHS", this);
        engine::Settings::SetFloat(TimeKey(level), duration);
    }
    driftInProgress = false;
    gainedDriftScore = 0;
    // Overwrites the pending reward with the level total so far; it is not a sum over commits.
    engine::Settings::SetInt("FutureMoney", totalDriftScore);
    // Negative, so the gap rule cannot commit again, and far enough back that the next
    // drifting frame starts a new drift at once.
    lastValidDriftTime = -5 - RetriveDriftTime;
}

engine::Routine DriftManager::StopDriftProcessing() {
    co_await engine::WaitRealtime{2};  // real time: the panel goes also while paused
    if (_currentDriftContainer) _currentDriftContainer->Hide();
    hideRoutine.Reset();
}

// A level without a record reads -1, which keeps it distinct from a stored score of 0.
int DriftManager::GetBestDriftScore(int trackSeed) { return engine::Settings::GetInt(ScoreKey(trackSeed), -1); }

float DriftManager::GetBestDriftTime(int trackSeed) { return engine::Settings::GetFloat(TimeKey(trackSeed), -1); }

engine::Canvas* DriftManager::HudCanvas() const {
    // While the HUD is hidden, the remembered canvas is used again instead of searching the
    // children.
    if (hiddenCanvas) return hiddenCanvas.get();
    return GetComponentInChildren<engine::Canvas>();
}

void DriftManager::HideUI() {
    engine::Canvas* canvas = HudCanvas();
    if (!canvas) return;
    // A second hide in a row must not forget that the HUD was shown before the first.
    if (!hiddenCanvas) wasVisible = canvas->enabled();
    hiddenCanvas = canvas;
    canvas->SetEnabled(false);
}

void DriftManager::ShowUI() {
    // Without a hide first there is nothing to give back (wasVisible would switch the HUD off).
    if (!hiddenCanvas) return;
    hiddenCanvas->SetEnabled(wasVisible);
    // Cleared so that the next HideUI reads the visibility again and a second ShowUI changes
    // nothing.
    hiddenCanvas = nullptr;
}
