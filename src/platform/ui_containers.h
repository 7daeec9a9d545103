#pragma once
#include "platform/event.h"
#include "platform/scene.h"

namespace engine {

// A panel that shows and hides itself with a short fade (in real time, so it also works
// while the game is paused). Hidden panels are deactivated once the fade has ended.
class UIContainer : public Component {
public:
    float animationSeconds = 0.25f;
    bool startHidden = false;

    void Show();
    void Hide();
    bool IsHidden() const { return hidden; }
    // 0 hidden .. 1 shown, following the fade.
    float visibility() const { return shown; }

    void Awake() override;

private:
    Routine Fade(float target);
    RoutineHandle fade;
    bool hidden = false;
    float shown = 1;
};

}  // namespace engine
