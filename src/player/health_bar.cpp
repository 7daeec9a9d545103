#include "player/health_bar.h"

#include <cmath>
#include <string>

#include "services/other_extentions.h"

void HealthBar::SetHealth(int health, int maxHealth) {
    float fraction = static_cast<float>(health) / static_cast<float>(maxHealth);
    // a received maximum of 0 with a health of 0 gives NaN, which no clamp removes
    if (std::isnan(fraction)) fraction = 0;
    if (_heatlhBar) _heatlhBar->SetFillAmount(fraction);
    if (_healthT) _healthT->SetText(std::to_string(health));
    Show(container);
    if (hideDelay) StopRoutine(hideDelay);
    // a full bar disappears sooner
    hideDelay = StartRoutine(HideAfter(health == maxHealth ? hideDelaySec / 1.5f : hideDelaySec));
}

engine::Routine HealthBar::HideAfter(float seconds) {
    co_await engine::WaitSeconds{seconds};
    Hide(container);
    hideDelay.Reset();
}
