#pragma once
#include <memory>
#include <string>

#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace VoskelTranslation {

// Holds the Russian and the English version of the text of the label it sits on (a rich text
// label, or else a plain UI text) and shows the one of the stored language.
class TextLanguage : public engine::Component {
public:
    // Authoring data, saved with the scene: by hand or by the translation tools.
    std::string _textRU;
    std::string _textENG;
    bool translated = false;
    // RefreshText does nothing while the stored language equals it; nothing changes it.
    std::string curTextLang = "-";

    void Start() override;

    void RefreshText();
    // Writes the text into the object's labels and gives the rich text label the manager's font.
    void ChangeTextTo(const std::string& _text);
    // The label's text without the line feeds at its ends; `_textENG` when the label is empty.
    std::string GetDefaultText() const;
    // For a marker just put on an object: takes the label's text as the English one, and
    // removes the marker (at the end of the frame) when that text has no letter to translate.
    void FirstSetup();
    bool IsTranslated() const;
    void SetTralsationRU(const std::string& newText);
    void SetTralsationENG(const std::string& newText);
    void UpdateFont(const std::shared_ptr<engine::Font>& font, const std::shared_ptr<engine::Font>& fontBasic);
    void DisplayRU();
    void DisplayENG();

    // The translation service's answer-cutting rules, as the batch translator applies them.
    static std::string FixString(const std::string& strToFix);
    static std::string FixStringFinal(const std::string& strToFix);
    // Translate this marker's text alone through the service (from the other language's text,
    // or the label's when that is empty); started as a routine of this marker.
    engine::RoutineHandle StartTranslationProcessToRU();
    engine::RoutineHandle StartTranslationProcessToENG();
    engine::Routine Translation(std::string sourceText, std::string targetLang);

private:
    void Display(const std::string& _text);
};

}  // namespace VoskelTranslation
