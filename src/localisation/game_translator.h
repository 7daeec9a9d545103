#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "localisation/text_language.h"
#include "platform/http.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace VoskelTranslation {

// Fills the Russian texts of a scene's labels through the machine-translation service, in
// batches of texts joined by SPLITCHAR. Driven by the authoring tool, never by the game.
class GameTranslator : public engine::Component {
public:
    static constexpr char SPLITCHAR = '\'';

    // One text of the current pass that goes to the service.
    struct TextTranaltion {
        engine::Ref<TextLanguage> _textLanguage;
        std::string basicText;
    };

    // The service's base address, HTTPS; the request path and query follow it.
    static engine::WorldLocal<std::string> ServiceURL;
    static constexpr std::string_view DEFAULT_SERVICE_URL = "https://translate.googleapis.com";

    int BatchAmount = 150;
    int MaxTextLength = 100;
    std::vector<TextTranaltion> textTranaltions;
    std::vector<engine::Ref<TextLanguage>> _requireManualTranslation;
    std::string LabelText;
    // For the authoring tool.
    engine::Ref<engine::GameObject> UIHolderObject;
    bool DeleteAllTextLanguages = false;
    std::shared_ptr<engine::Font> font;
    std::shared_ptr<engine::Font> fontBasic;

    // Starts the pass over the objects as a routine of this component and returns at once.
    engine::RoutineHandle StartTranslationProcess(std::vector<engine::GameObject*> sceneObjects);
    engine::Routine TranlsationProcedure(std::vector<engine::GameObject*> sceneObjects);
    engine::Routine BatchTranslation(std::vector<TextTranaltion> textTranaltionsBatch);

    // The rules that cut one translated text out of the service's answer.
    static std::string FixString(const std::string& strToFix);
    static std::string FixStringFinal(const std::string& strToFix);

    // A batch's texts as one request text: each trimmed, joined by SPLITCHAR.
    static std::string BatchSource(const std::vector<TextTranaltion>& textTranaltionsBatch);
    // The service's address for `sourceText` into `targetLang` ("ru", "en").
    static std::string RequestURL(const std::string& sourceText, const std::string& targetLang);
    // A GET of RequestURL, not yet sent.
    static std::shared_ptr<engine::HttpRequest> TranslationRequest(const std::string& sourceText,
                                                                   const std::string& targetLang);
    // Empty for an answered request; otherwise what went wrong.
    static std::string FailureOf(const engine::HttpRequest& request);
    // The answer without the four characters that open its arrays; empty for a shorter one.
    static std::string AnswerText(const std::string& answer);

private:
    // Seconds a request may take before it counts as failed; the tool waits on it.
    static constexpr int REQUEST_TIMEOUT = 30;
};

}  // namespace VoskelTranslation
