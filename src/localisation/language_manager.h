#pragma once
#include <memory>
#include <string_view>

#include "localisation/on_change_lang.h"
#include "platform/event.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace VoskelTranslation {

// Keeps the player's language in the settings store ("RU" or "ENG") and has the active text
// markers of the loaded scenes show it after every change.
class LanguageManager : public engine::Component {
public:
    // The settings key and its two values; every reader takes any value but "RU" as English.
    static constexpr std::string_view LANGUAGE_KEY = "Language";
    static constexpr std::string_view RU = "RU";
    static constexpr std::string_view ENG = "ENG";

    static engine::WorldLocal<engine::Ref<LanguageManager>> Instance;

    // Raised after every change; its handlers are OnChangeLang.
    engine::Event<> onChangeLang;
    // Given to every rich text label whose text a marker changes, so both alphabets have
    // glyphs; may be unset.
    std::shared_ptr<engine::Font> font;

    void Awake() override;

    void ChangeLanguageToRU();
    void ChangeLanguageToENG();

    // Whether the stored language is Russian; nothing stored reads as English.
    static bool IsRussian();

private:
    void ChangeLanguage(std::string_view language);
};

}  // namespace VoskelTranslation
