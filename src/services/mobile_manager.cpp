/*
 * Applies the stored quality level once at start to a list of objects and a reflection probe, then
 * watches for the slow-motion key every frame.
 */
#include "services/mobile_manager.h"

#include "platform/input.h"
#include "platform/settings.h"
#include "platform/time.h"

void MobileManager::Start() {
    const int q = engine::Settings::GetInt("Quality", engine::QualitySettings::GetQualityLevel());
    const bool lowest = q == 0;
    // Extras show above the lowest quality, stand-ins only at it; the probe goes with them there.
    const bool show = isDestroyableOnMobile ? !lowest : lowest;
    for (const engine::Ref<engine::GameObject>& object : objects) {
        if (object) object->SetActive(show);
    }
    // Above the lowest level the probe's active state stays as the scene set it; only its refresh
    // mode changes.
    if (lowest && probe) probe->gameObject().SetActive(show);
    if (probe) {
        probe->refreshMode = q == 2 ? engine::ReflectionProbeRefreshMode::EveryFrame
                                    : engine::ReflectionProbeRefreshMode::OnAwake;
    }
}

void MobileManager::Update() {
    if (!engine::Input::GetKeyDown(engine::KeyCode::B)) return;
    // Sets fixed scales, 0.3 or 1, whatever the scale was before.
    engine::Time::SetTimeScale(isTimeScaled ? 1.0f : 0.3f);
    isTimeScaled = !isTimeScaled;
}
