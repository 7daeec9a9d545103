#pragma once
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"

// Shows a health value for a few seconds after each change, then hides itself.
class HealthBar : public engine::Component {
public:
    float hideDelaySec = 2;

    void SetHealth(int health, int maxHealth);
    void SetHideDelay(float newHideDelay) { hideDelaySec = newHideDelay; }

    engine::Ref<engine::Image> _heatlhBar;
    engine::Ref<engine::RichTextLabel> _healthT;
    engine::Ref<engine::GameObject> container;

private:
    engine::Routine HideAfter(float seconds);
    engine::RoutineHandle hideDelay;
};
