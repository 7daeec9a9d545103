#include "localisation/language_manager.h"

#include "localisation/text_language.h"
#include "platform/device.h"
#include "platform/settings.h"

namespace VoskelTranslation {

engine::WorldLocal<engine::Ref<LanguageManager>> LanguageManager::Instance;

void LanguageManager::Awake() {
    engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstKeeps);
    if (engine::Settings::HasKey(LANGUAGE_KEY)) return;
    // Only Russian itself: Ukrainian and Belarusian players get English.
    if (engine::Device::systemLanguage() == "Russian") {
        ChangeLanguageToRU();
    } else {
        ChangeLanguageToENG();
    }
}

void LanguageManager::ChangeLanguageToRU() { ChangeLanguage(RU); }

void LanguageManager::ChangeLanguageToENG() { ChangeLanguage(ENG); }

bool LanguageManager::IsRussian() {
    return engine::Settings::GetString(LANGUAGE_KEY, ENG) == RU;
}

void LanguageManager::ChangeLanguage(std::string_view language) {
    engine::Settings::SetString(LANGUAGE_KEY, language);
    // Inactive markers catch up on their first frame; they are not visited here.
    for (TextLanguage* marker : engine::FindObjectsOfType<TextLanguage>()) {
        if (marker->isActiveAndEnabled()) marker->RefreshText();
    }
    if (onChangeLang.HasListeners()) onChangeLang.Raise();
}

}  // namespace VoskelTranslation
