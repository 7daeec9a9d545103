#include "challenges/drift_timer.h"

#include <string>

#include "challenges/chaos_manager.h"
#include "challenges/drift_manager.h"
#include "platform/settings.h"

void DriftTimer::Start() { StartRoutine(Countdown()); }

engine::Routine DriftTimer::Countdown() {
    if (timerText) timerText->SetText(std::to_string(timer));
    co_await engine::WaitRealtime{1};  // real time: the countdown runs while paused
    --timer;
    if (timerText) timerText->SetText(std::to_string(timer));
    if (timer >= 1) {
        StartRoutine(Countdown());
        co_return;
    }
    // The drift total is written last, so in a level with both challenges it is the reward shown.
    if (ChaosManager* chaos = ChaosManager::Instance()) chaos->StopMechanic();
    if (DriftManager* drift = DriftManager::Instance()) drift->StopDrift();
    SetRewardText();
    ended = true;
    StartRoutine(WaitForReward());
}

void DriftTimer::SetRewardText() {
    if (moneyText) moneyText->SetText("+" + std::to_string(engine::Settings::GetInt("FutureMoney", 0)));
}

engine::Routine DriftTimer::WaitForReward() { co_await engine::WaitRealtime{1}; }
