/*
 * Shows a label in the stored language and fills either of its two texts through the translation
 * service. Start and the language manager both go through RefreshText, which picks a text and
 * hands it to ChangeTextTo; the Display methods write a chosen text without looking at the stored
 * language or the font. A translation routine sends one text, cuts the answer by GameTranslator's
 * rules and stores it through a setter. The setters do not touch the label, so a new text appears
 * at the next refresh or display.
 */
#include "localisation/text_language.h"

#include <algorithm>
#include <cmath>

#include "localisation/game_translator.h"
#include "localisation/language_manager.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace VoskelTranslation {

namespace {

// Only line feeds: a label's leading or trailing spaces are part of its layout.
std::string TrimLineFeeds(const std::string& value) {
    const std::size_t first = value.find_first_not_of('\n');
    // A value of line feeds alone becomes empty.
    if (first == std::string::npos) return {};
    const std::size_t last = value.find_last_not_of('\n');
    return value.substr(first, last - first + 1);
}

}  // namespace

void TextLanguage::Start() { RefreshText(); }

void TextLanguage::RefreshText() {
    const std::string language = engine::Settings::GetString(LanguageManager::LANGUAGE_KEY, LanguageManager::ENG);
    if (language == curTextLang) return;
    // Any stored value but "RU" selects the English text. The text is written as it is, with no
    // fallback to the other language when it is empty.
    ChangeTextTo(language == LanguageManager::RU ? _textRU : _textENG);
}

void TextLanguage::ChangeTextTo(const std::string& _text) {
    engine::RichTextLabel* label = GetComponent<engine::RichTextLabel>();
    // A label whose text was never set is left alone; an empty text is a text.
    if (label && label->text) {
        // The text is written before the manager is looked up, so a missing manager or font costs
        // the label only its font change.
        label->SetText(_text);
        LanguageManager* manager = LanguageManager::Instance.get().get();
        if (!manager) {
            engine::Log::Debug("NULL LANG");
        } else if (manager->font) {
            label->font = manager->font;
        } else {
            engine::Log::Debug(engine::Describe(*label) + "/" + engine::Describe(manager->font));
        }
    }
    // Not an else branch: an object with both kinds of label gets the text in both, while Display
    // writes to the rich text label alone.
    if (engine::UIText* plain = GetComponent<engine::UIText>()) plain->SetText(_text);
}

std::string TextLanguage::GetDefaultText() const {
    std::string current;
    if (const engine::RichTextLabel* label = GetComponent<engine::RichTextLabel>()) {
        current = label->GetText();
    } else if (const engine::UIText* plain = GetComponent<engine::UIText>()) {
        current = plain->text;
    } else {
        return {};
    }
    // Only a label with no characters at all falls back to `_textENG`; one holding just line feeds
    // gives an empty text.
    return current.empty() ? _textENG : TrimLineFeeds(current);
}

void TextLanguage::FirstSetup() {
    _textENG = GetDefaultText();
    // A label such as "100%" loses its marker, while "Lv 5" keeps it.
    if (_textENG.empty() || !text::ContainsLetter(_textENG)) engine::Destroy(this);
}

bool TextLanguage::IsTranslated() const {
    // Both texts are required even when `translated` is set. This also keeps the divisor below
    // above zero.
    if (_textRU.empty() || _textENG.empty()) return false;
    if (translated) return true;
    // Lengths 6 and 4 differ by 2/6, about 0.33, and count as translated; 3 and 8 give 5/8, about
    // 0.63, and do not. A ratio of exactly 0.5 does not count either.
    const double r = static_cast<double>(text::Length16(_textRU));
    const double e = static_cast<double>(text::Length16(_textENG));
    // A hand-written Russian text of about the English one's length counts as a translation.
    return std::abs(r - e) / std::max(r, e) < 0.5;
}

void TextLanguage::SetTralsationRU(const std::string& newText) {
    // An empty text changes neither the stored one nor the flag, so an answer that yields nothing
    // does not mark the label as translated.
    if (newText.empty()) return;
    _textRU = newText;
    translated = true;
}

void TextLanguage::SetTralsationENG(const std::string& newText) {
    if (newText.empty()) return;
    _textENG = newText;
    // Both languages share this flag: setting either text by a setter marks the marker as
    // translated.
    translated = true;
}

void TextLanguage::UpdateFont(const std::shared_ptr<engine::Font>& font, const std::shared_ptr<engine::Font>& fontBasic) {
    if (engine::RichTextLabel* label = GetComponent<engine::RichTextLabel>()) {
        // An unset font leaves the label's present one in place. `fontBasic` is used only where
        // there is no rich text label.
        if (font) label->font = font;
    } else if (engine::UIText* plain = GetComponent<engine::UIText>()) {
        if (fontBasic) plain->font = fontBasic;
    }
}

void TextLanguage::DisplayRU() { Display(_textRU); }

void TextLanguage::DisplayENG() { Display(_textENG); }

void TextLanguage::Display(const std::string& _text) {
    if (engine::RichTextLabel* label = GetComponent<engine::RichTextLabel>()) {
        label->SetText(_text);
    } else if (engine::UIText* plain = GetComponent<engine::UIText>()) {
        plain->SetText(_text);
    }
}

std::string TextLanguage::FixString(const std::string& strToFix) { return GameTranslator::FixString(strToFix); }

std::string TextLanguage::FixStringFinal(const std::string& strToFix) {
    return GameTranslator::FixStringFinal(strToFix);
}

engine::RoutineHandle TextLanguage::StartTranslationProcessToRU() {
    return StartRoutine(Translation(_textENG.empty() ? GetDefaultText() : _textENG, "ru"));
}

engine::RoutineHandle TextLanguage::StartTranslationProcessToENG() {
    return StartRoutine(Translation(_textRU.empty() ? GetDefaultText() : _textRU, "en"));
}

// The strings are taken by value because the routine still needs them after it has waited, when
// the caller's temporaries are gone.
engine::Routine TextLanguage::Translation(std::string sourceText, std::string targetLang) {
    std::shared_ptr<engine::HttpRequest> request = GameTranslator::TranslationRequest(sourceText, targetLang);
    request->Send();
    co_await request->Completion();
    const std::string failure = GameTranslator::FailureOf(*request);
    // On failure both stored texts and the flag stay as they were.
    if (!failure.empty()) {
        engine::Log::Debug("ERROR:" + failure, this);
        engine::Log::Error("ERROR:" + failure, this);
        co_return;
    }
    const std::string answer = request->text();
    request.reset();
    engine::Log::Debug("Text was::::" + sourceText + " \n " + "Transalted::::" + answer, this);
    // One text: the rest is not cut at the batch separator.
    const std::string rest = GameTranslator::AnswerText(answer);
    // Any other target language is requested and logged, but its answer is not stored.
    if (targetLang == "ru") {
        SetTralsationRU(FixString(rest));
    } else if (targetLang == "en") {
        SetTralsationENG(FixString(rest));
    }
}

}  // namespace VoskelTranslation
