/*
 * Turns rewards into a timed streak and commits it to the level total, the stored record and the
 * player's money. Start binds the local car after two frames; from then on Update refreshes the
 * speed multiplier and commits once no reward has come for longer than RetriveTime. IncreaseChaos
 * opens a streak or extends it, and lastValidTime is the state both share. Without a bound car
 * rewards still add up, but Update neither scales nor commits them.
 */
#include "challenges/chaos_manager.h"

#include <cmath>
#include <string>

#include "challenges/car_demolition_score.h"
#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/vehicle.h"

engine::WorldLocal<engine::Ref<ChaosManager>> ChaosManager::instance;

namespace {

std::string RecordKey(int trackSeed) { return "ChaosScoreHS" + std::to_string(trackSeed); }
int ActiveLevel() { return engine::SceneManager::GetActiveScene().buildIndex; }

}  // namespace

ChaosManager* ChaosManager::Instance() { return instance.get().get(); }

void ChaosManager::Awake() { engine::ClaimInstance(instance, this, engine::InstanceRule::NewestTakes); }

void ChaosManager::Start() { StartRoutine(BindLater()); }

engine::Routine ChaosManager::BindLater() {
    // Two frames, so the car the spawner made has been registered with the kit.
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
    InitializeChaos();
}

void ChaosManager::InitializeChaos() {
    // Commits the old streak before the binding changes, so points earned with the previous car
    // are not carried over to the new one.
    if (playerRB) StopMechanic();
    GameController* game = GameController::Find();
    CarController* car = game ? game->playerCar.get() : nullptr;
    if (!car || !car->rigidbody()) {
        engine::Log::Error("InitializeChaos: no player car to bind to", this);
        return;
    }
    if (!car->GetComponent<CarDemolitionScore>()) car->gameObject().AddComponent<CarDemolitionScore>();
    car->driftHelpIntensity = 0.5f;
    car->absStrength = 0.7f;
    car->tcsStrength = 0.7f;
    playerRB = car->rigidbody();
}

int ChaosManager::TransformReward(int scoreReward) {
    // A negative reward has no real power: it still feeds the streak, with nothing.
    if (scoreReward <= 0) return 0;
    // The power flattens big rewards: 10 counts as 5 (5.62 truncated), while 300 counts as only
    // 72.
    return num::TruncToInt(std::pow(static_cast<float>(scoreReward), 0.75f));
}

float ChaosManager::SpeedMultiplier(float speed) {
    if (speed <= 8) return 1;
    // The curve starts at exactly 1 for speed 8, so there is no jump at the threshold. At speed 16
    // it gives 1 + 8^0.7 / 3, about 2.43, which MultiplierText shows as "2.4X".
    return 1.0f + std::pow(speed - 8.0f, 0.7f) / 3.0f;
}

std::string ChaosManager::MultiplierText(float multiplier) {
    const int tenths = num::TruncToInt(multiplier * 10.0f);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "X";
}

void ChaosManager::IncreaseChaos(int scoreReward) {
    const int k = TransformReward(scoreReward);
    const float now = engine::Time::time();
    // The check against 0.1 catches both the 0 of a new manager and the -1 left by a commit, so
    // either way the next reward opens a streak.
    if (lastValidTime < 0.1f || now - lastValidTime > RetriveTime) StartMechanic();
    lastValidTime = engine::Time::time();
    // rewardMultiplier is the one the latest Update computed. A reward of 10 at speed 16 adds 5 *
    // 2.43, about 12.1; the fraction stays in gainedScore and is cut only for display and at the
    // commit.
    float add = static_cast<float>(k) * LevelMultiplier;
    // Unbound, the speed is unknown: rewards count as they are.
    if (playerRB) add *= rewardMultiplier;
    gainedScore += add;
    if (_gainScore) _gainScore->SetText(std::to_string(num::TruncToInt(gainedScore)));
}

void ChaosManager::IncreaseScoreIfNear(int rewardScore, engine::Vector3 objPos) {
    if (!playerRB) return;
    if (glm::distance(objPos, playerRB->position()) < 5) IncreaseChaos(rewardScore);
}

void ChaosManager::StartMechanic() {
    // A hide still pending from the last commit would close the panel in the middle of the new
    // streak.
    if (hideRoutine && IsRunning(hideRoutine)) StopRoutine(hideRoutine);
    hideRoutine.Reset();
    if (_currentContainer) _currentContainer->Show();
    const int best = GetBestChaosScore(ActiveLevel());
    if (_HSScore) _HSScore->SetText(std::to_string(best));
    // A level without a record reads 0, so its record panel stays hidden.
    if (_HSContainer && _HSContainer->IsHidden() && best > 0) _HSContainer->Show();
}

void ChaosManager::StopMechanic() {
    if (hideRoutine && IsRunning(hideRoutine)) StopRoutine(hideRoutine);
    hideRoutine.Reset();
    // On an inactive object only the delayed hide is skipped; the commit below still runs in full.
    if (gameObject().activeInHierarchy()) hideRoutine = StartRoutine(StopMechanicProcessing());
    const int gained = num::TruncToInt(gainedScore);
    if (_gainScore) _gainScore->SetText("+" + std::to_string(gained));
    totalScore += gained;
    if (_totalScore) _totalScore->SetText(std::to_string(totalScore));
    const int level = ActiveLevel();
    // The record is for the whole level total, not for one streak. The comparison is strict, so an
    // empty commit cannot rewrite it.
    if (totalScore > GetBestChaosScore(level)) {
        engine::Log::Debug("New ChaosScoreHS", this);
        SetBestChaosScore(level, totalScore);
    }
    // Money receives only this streak, since earlier streaks were paid at their own commits.
    // FutureMoney is overwritten with the running total instead.
    ChaosScoreToMoney(gained);
    engine::Settings::SetInt("FutureMoney", totalScore);
    gainedScore = 0;
    // A negative time fails the check in Update, so the same streak is not committed twice.
    lastValidTime = -1;
    engine::Log::Debug("STOPPED MCHANICCC", this);
}

void ChaosManager::ChaosScoreToMoney(int gained) {
    engine::Settings::SetInt("Money", engine::Settings::GetInt("Money", 0) + gained);
}

engine::Routine ChaosManager::StopMechanicProcessing() {
    co_await engine::WaitRealtime{2};  // real time: the panel goes also while paused
    if (_currentContainer) _currentContainer->Hide();
    hideRoutine.Reset();
}

void ChaosManager::Update() {
    if (!playerRB) return;
    rewardMultiplier = SpeedMultiplier(glm::length(playerRB->velocity()));
    if (_gainMultiplier) _gainMultiplier->SetText(MultiplierText(rewardMultiplier));
    if (lastValidTime > 0 && engine::Time::time() - lastValidTime > RetriveTime) {
        engine::Log::Debug("NE VIZIVAETSA", this);
        StopMechanic();
    }
}

int ChaosManager::GetBestChaosScore(int trackSeed) { return engine::Settings::GetInt(RecordKey(trackSeed), 0); }

void ChaosManager::SetBestChaosScore(int trackSeed, int gainedChaosScore) {
    engine::Settings::SetInt(RecordKey(trackSeed), gainedChaosScore);
}

void ChaosManager::HideUI() {
    disabledCanvas = GetComponentInChildren<engine::Canvas>();
    if (disabledCanvas) disabledCanvas->SetEnabled(false);
}

void ChaosManager::ShowUI() {
    // Does nothing until HideUI has found a canvas.
    if (disabledCanvas) disabledCanvas->SetEnabled(true);
}
