/*
 * Gathers the label texts of the given scene objects that still lack a Russian version and fills
 * them in through the translation service. A pass sorts the texts into those to send and those
 * left for manual translation, then awaits one batch at a time, so its requests do not overlap.
 * Each batch travels as one joined text, and the answer is cut at the same separator and matched
 * to the markers by position. The request, failure and cutting helpers are static because
 * TextLanguage uses them too, for translating a single text.
 */
#include "localisation/game_translator.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/text.h"

namespace VoskelTranslation {

namespace {

// Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string> SplitAt(const std::string& value, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // The separator must not be empty, or `from` would not advance and the loop would not end. N
    // matches give N + 1 pieces.
    for (std::size_t at = value.find(separator); at != std::string::npos; at = value.find(separator, from)) {
        pieces.push_back(value.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.push_back(value.substr(from));
    return pieces;
}

std::string Trim(const std::string& value, char trimmed) {
    const std::size_t first = value.find_first_not_of(trimmed);
    // An empty value or one made of `trimmed` alone ends here; `substr` would throw on npos.
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(trimmed) - first + 1);
}

}  // namespace

engine::WorldLocal<std::string> GameTranslator::ServiceURL{std::string(GameTranslator::DEFAULT_SERVICE_URL)};

engine::RoutineHandle GameTranslator::StartTranslationProcess(std::vector<engine::GameObject*> sceneObjects) {
    return StartRoutine(TranlsationProcedure(std::move(sceneObjects)));
}

// The raw object pointers are read only before the first co_await. After it the pass works through
// the markers' Refs, which can tell that a marker has gone.
engine::Routine GameTranslator::TranlsationProcedure(std::vector<engine::GameObject*> sceneObjects) {
    _requireManualTranslation.clear();
    textTranaltions = {};
    const std::size_t n = sceneObjects.size();
    engine::Log::Debug("Found " + std::to_string(n) + " game objects");
    LabelText = "Fetch: Start";

    for (std::size_t i = 0; i < n; ++i) {
        engine::GameObject* object = sceneObjects[i];
        if (object && (object->GetComponent<engine::RichTextLabel>() || object->GetComponent<engine::UIText>())) {
            TextLanguage* marker = object->GetComponent<TextLanguage>();
            if (!marker) {
                marker = object->AddComponent<TextLanguage>();
                // A rejected marker goes only at the end of the frame: this pass still counts it.
                marker->FirstSetup();
            }
            // A marker added just above has no Russian text yet, so it passes this test and its
            // text is sorted like the others.
            if (!marker->IsTranslated()) {
                std::string s = marker->GetDefaultText();
                // With the default limit of 100, a text of length 99 can go to the service and one
                // of 100 is left for manual work. A limit of zero or below sends every text to the
                // manual list.
                const bool tooLong = text::Length16(s) >= static_cast<std::size_t>(std::max(MaxTextLength, 0));
                // This looks for a backslash followed by the letter n, not for a line feed.
                // FixString treats that pair as part of a sentence end, so such a text could not
                // be cut out of the answer reliably.
                if (tooLong || s.find("\\n") != std::string::npos) {
                    _requireManualTranslation.emplace_back(marker);
                } else {
                    textTranaltions.push_back({marker, std::move(s)});
                }
            }
        }
        if (i % 1000 == 0) {
            // The division is done in doubles, since whole numbers would give 0 throughout: 1000
            // of 3000 objects gives 33.
            const int p = static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100);
            LabelText = "Fetch:" + std::to_string(p) + "%";
            if (i != 0) {
                engine::Log::Debug("Translation " + std::to_string(i) + "/" + std::to_string(n) + " \t \t " +
                                   std::to_string(p));
            }
        }
    }
    LabelText = "Fetch: DONE";
    engine::Log::Debug("Fetched " + std::to_string(n) + " game objects, TextLanugages:==> " +
                       std::to_string(textTranaltions.size()));
    co_await engine::NextFrame{};

    // The pass works on its own list: a pass started meanwhile replaces the component's.
    const std::vector<TextTranaltion> entries = textTranaltions;
    // An amount below 1 counts as 1, which keeps the division below valid.
    const std::size_t batchAmount = static_cast<std::size_t>(std::max(BatchAmount, 1));
    // Only full batches are counted here. With 320 texts and batches of 150, m is 2 and the last
    // 20 texts go out as a shorter batch after the loop.
    const std::size_t m = entries.size() / batchAmount;
    for (std::size_t b = 0; b < m; ++b) {
        co_await BatchTranslation({entries.begin() + static_cast<std::ptrdiff_t>(b * batchAmount),
                                   entries.begin() + static_cast<std::ptrdiff_t>((b + 1) * batchAmount)});
    }
    std::vector<TextTranaltion> last(entries.begin() + static_cast<std::ptrdiff_t>(m * batchAmount), entries.end());
    if (!last.empty()) co_await BatchTranslation(std::move(last));
    co_await engine::NextFrame{};
}

engine::Routine GameTranslator::BatchTranslation(std::vector<TextTranaltion> textTranaltionsBatch) {
    const std::string source = BatchSource(textTranaltionsBatch);
    std::shared_ptr<engine::HttpRequest> request = TranslationRequest(source, "ru");
    request->Send();
    co_await request->Completion();
    engine::Log::Debug("Got ans");

    const std::string failure = FailureOf(*request);
    // A failed batch leaves its markers as they were, and the pass goes on with the next one.
    if (!failure.empty()) {
        engine::Log::Debug("ERROR:" + failure);
        engine::Log::Error("ERROR:" + failure);
        co_return;
    }
    const std::string a = request->text();
    request.reset();
    engine::Log::Debug("Text was::::" + source + " \n " + "Transalted::::" + a);

    if (a.size() < 4) co_return;
    const std::vector<std::string> pieces = text::Split(AnswerText(a), SPLITCHAR);
    // Piece k belongs to marker k. If the counts differ, the loop stops at the shorter list and
    // the remaining markers keep their texts.
    for (std::size_t k = 0; k < textTranaltionsBatch.size() && k < pieces.size(); ++k) {
        // A marker set aside by its FirstSetup has gone since the pass found it.
        if (TextLanguage* marker = textTranaltionsBatch[k]._textLanguage.get()) {
            marker->SetTralsationRU(FixString(pieces[k]));
        }
    }
}

std::string GameTranslator::FixString(const std::string& strToFix) {
    static constexpr std::string_view kSentenceEnd = "\\n\",\"";
    static constexpr std::string_view kNextSentence = ",[\"";
    std::string s = strToFix;
    if (s.find(kSentenceEnd) != std::string::npos) {
        std::string r;
        for (const std::string& piece : SplitAt(s, kSentenceEnd)) {
            const std::vector<std::string> parts = SplitAt(piece, kNextSentence);
            // This picks the last part with an even index: one or two parts give index 0, three or
            // four give 2. `r` is overwritten on each turn, so the last piece decides the result.
            r = parts[(parts.size() - 1) / 2 * 2];
        }
        s = std::move(r);
    }
    return FixStringFinal(s);
}

std::string GameTranslator::FixStringFinal(const std::string& strToFix) {
    // Keeps what stands before the first quote, comma, quote: Play","Hello" becomes Play. A text
    // without that sequence comes back whole.
    const std::size_t at = strToFix.find("\",\"");
    return at == std::string::npos ? strToFix : strToFix.substr(0, at);
}

std::string GameTranslator::BatchSource(const std::vector<TextTranaltion>& textTranaltionsBatch) {
    std::string source;
    for (const TextTranaltion& entry : textTranaltionsBatch) {
        // Line feeds go first, then the spaces they enclosed: a line feed, " Play " and another
        // line feed become "Play".
        source += Trim(Trim(entry.basicText, '\n'), ' ');
        source += SPLITCHAR;
    }
    // Drops the separator after the last text, so "Play" and "Exit" give Play'Exit. An empty batch
    // has nothing to pop.
    if (!source.empty()) source.pop_back();
    return source;
}

std::string GameTranslator::RequestURL(const std::string& sourceText, const std::string& targetLang) {
    return ServiceURL.get() + "/translate_a/single?" +
           engine::EncodeQuery({{"client", "gtx"}, {"sl", "auto"}, {"tl", targetLang}, {"dt", "t"}, {"q", sourceText}});
}

std::shared_ptr<engine::HttpRequest> GameTranslator::TranslationRequest(const std::string& sourceText,
                                                                       const std::string& targetLang) {
    return engine::Http::Get(RequestURL(sourceText, targetLang), REQUEST_TIMEOUT);
}

std::string GameTranslator::FailureOf(const engine::HttpRequest& request) {
    switch (request.result()) {
        case engine::HttpResult::Success:
            return {};
        case engine::HttpResult::ProtocolError:
            return request.statusLine();
        default:
            // Callers read an empty string as success, so a failure without an error text is
            // reported by the name of its result.
            return request.error().empty() ? std::string(engine::ToString(request.result())) : request.error();
    }
}

std::string GameTranslator::AnswerText(const std::string& answer) { return answer.size() < 4 ? std::string() : answer.substr(4); }

}  // namespace VoskelTranslation
