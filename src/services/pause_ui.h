#pragma once
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui_containers.h"

// The pause screen of a level. A switch silences or restores the sound at once and completes
// one frame later: screens, pointer, clock and the flag.
class PauseUI : public engine::Component {
public:
    engine::Ref<engine::UIContainer> pauseCont;
    engine::Ref<engine::UIContainer> inGameCont;
    bool isOnPause = false;

    // Toggles the pause; Tab and the screen's buttons call it.
    void Pause();
    void BackToMenu();
    // Toggles isOnPause after a second of real time, leaving screens and clock alone.
    engine::Routine PauseDelay();

    void Start() override;
    void Update() override;

private:
    engine::Routine CompleteSwitch();
};
