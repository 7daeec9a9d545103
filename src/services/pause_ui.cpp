/*
 * Switches a level between play and pause in two steps: Pause sets the volume at once, and a
 * routine does the rest on the next frame. Both steps read isOnPause as the state being left, so
 * true leads back to play. The flag must therefore flip last.
 */
#include "services/pause_ui.h"

#include "platform/audio.h"
#include "platform/input.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "services/ads_manager.h"
#include "services/app_rating.h"

void PauseUI::Start() {
    // A level always starts playing, also after a return to the menu from the pause.
    engine::Time::SetTimeScale(1);
}

void PauseUI::Update() {
    if (engine::Input::GetKeyDown(engine::KeyCode::Tab)) Pause();
}

void PauseUI::Pause() {
    // Leaving a pause reads the stored volume, or 0.5 if none is stored.
    engine::AudioListener::SetVolume(isOnPause ? engine::Settings::GetFloat("Volume", 0.5f) : 0.0f);
    StartRoutine(CompleteSwitch());
}

engine::Routine PauseUI::CompleteSwitch() {
    co_await engine::NextFrame{};
    if (isOnPause) {
        if (pauseCont) pauseCont->Hide();
        if (inGameCont) inGameCont->Show();
        engine::Cursor::SetVisible(false);
        engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
        engine::Time::SetTimeScale(1);
    } else {
        if (pauseCont) pauseCont->Show();
        if (inGameCont) inGameCont->Hide();
        engine::Cursor::SetVisible(true);
        engine::Cursor::SetLockState(engine::CursorLockMode::None);
        engine::Time::SetTimeScale(0);
    }
    isOnPause = !isOnPause;
}

engine::Routine PauseUI::PauseDelay() {
    // Waits in real time, since the scaled clock stands still while the time scale is 0.
    co_await engine::WaitRealtime{1};
    isOnPause = !isOnPause;
}

void PauseUI::BackToMenu() {
    engine::SceneManager::LoadScene(0);
    // The prompt runs on the review component, which outlives this scene.
    if (AppRating::Instance.get()) AppRating::Instance->StartOpen();
    if (AdsManager::Instance.get()) AdsManager::Instance->PingPopAd();
}
