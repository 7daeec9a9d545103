/*
 * Runs the translation pass against a scripted web service and checks what is sent, how answers
 * are cut up and where the pieces land. A pass first fetches markers from the given objects,
 * adding them where needed, then sends their texts in batches joined by an apostrophe, one batch
 * at a time. Each answer is split at the same separator and its pieces are stored in order,
 * without refreshing the labels. Responders must be set before a pass runs, and the world has to
 * be stepped for the pass to move on. The last tests use the same service for one marker alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language_scene.h"
#include "localisation/game_translator.h"
#include "support/translation_stand_in.h"

namespace {

using VoskelTranslation::GameTranslator;
using VoskelTranslation::TextLanguage;
using Reply = engine::ScriptedHttp::Reply;

// A translator with labelled objects to pass it, and a service that answers every batch.
struct TranslatorScene : LanguageScene {
    // The world belongs to the base class and is already built when this initialiser runs.
    GameTranslator* translator = world.CreateObject("Translator")->AddComponent<GameTranslator>();
    std::vector<engine::GameObject*> objects;

    engine::GameObject* AddLabel(const std::string& shown) {
        engine::GameObject* object = world.CreateObject("Label " + std::to_string(objects.size()));
        object->AddComponent<engine::RichTextLabel>()->SetText(shown);
        objects.push_back(object);
        return object;
    }
    void AddLabels(int count) {
        for (int i = 0; i < count; ++i) AddLabel("Text " + std::to_string(i));
    }
    void AnswerEveryBatch(double delaySeconds = 0) {
        http->SetResponder([delaySeconds](const engine::CapturedRequest& request) {
            return Reply::Answer(translation_stand_in::TranslateBatch(request.Field("q")), delaySeconds);
        });
    }
    // Runs the pass to its end; false when it has not ended within the time.
    bool RunPass(double seconds = 30) {
        const engine::RoutineHandle pass = translator->StartTranslationProcess(objects);
        for (double waited = 0; translator->IsRunning(pass); waited += 0.05) {
            // The limit counts simulated time. A pass that never ends gives false here instead of
            // hanging the test.
            if (waited > seconds) return false;
            world.Step(0.05);
        }
        return true;
    }
    // Sizes are counted from the pieces in the query actually sent, not from the translator's own
    // lists.
    std::vector<std::size_t> BatchSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& request : http->requests()) sizes.push_back(translation_stand_in::Pieces(request.Field("q")).size());
        return sizes;
    }
    static TextLanguage* Marker(engine::GameObject* object) { return object->GetComponent<TextLanguage>(); }
};

struct BatchCase {
    int texts;
    std::vector<std::size_t> batches;
};

class TranslationBatches : public testing::TestWithParam<BatchCase> {};

TEST_P(TranslationBatches, SendsFullBatchesThenTheRestEachAfterThePreviousAnswer) {
    TranslatorScene scene;
    scene.AddLabels(GetParam().texts);
    // The delay makes the order visible. Had two batches gone out together, the gap between their
    // sending times would fall below half a second.
    scene.AnswerEveryBatch(0.5);
    ASSERT_TRUE(scene.RunPass());

    EXPECT_EQ(scene.BatchSizes(), GetParam().batches);
    const auto& requests = scene.http->requests();
    // Each request is compared with the one before, so the loop starts at the second; a case with
    // a single batch has nothing to compare.
    for (std::size_t k = 1; k < requests.size(); ++k) {
        EXPECT_GE(requests[k].sentAt - requests[k - 1].sentAt, 0.5) << "request " << k << " went before its answer";
    }
    for (engine::GameObject* object : scene.objects) {
        const TextLanguage* marker = TranslatorScene::Marker(object);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->_textRU, "ру " + marker->_textENG);
        EXPECT_TRUE(marker->translated);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, TranslationBatches,
                         testing::Values(BatchCase{320, {150, 150, 20}}, BatchCase{300, {150, 150}}, BatchCase{150, {150}},
                                         BatchCase{1, {1}}));

// The frame after "Fetch: DONE" finds no batch; the closing frame's wait ends the pass.
TEST(GameTranslator, WithNothingToSendThePassSendsNothingAndStillEnds) {
    TranslatorScene scene;
    TextLanguage* done = scene.AddLabel("Done")->AddComponent<TextLanguage>();
    done->_textENG = "Done";
    // The setter also raises the translated flag. With both texts present the marker counts as
    // translated, and the fetch leaves it out.
    done->SetTralsationRU("Готово");
    scene.objects.push_back(scene.world.CreateObject("No label"));
    const engine::RoutineHandle pass = scene.translator->StartTranslationProcess(scene.objects);
    // The fetch runs inside the starting call, so its label and log lines can be checked before
    // any frame has passed. Both objects are counted, but neither yields a text to send.
    EXPECT_EQ(scene.translator->LabelText, "Fetch: DONE");
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, "Found 2 game objects"));
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, "Fetched 2 game objects, TextLanugages:==> 0"));
    scene.world.Step();
    EXPECT_TRUE(scene.translator->IsRunning(pass));
    scene.world.Step();
    EXPECT_FALSE(scene.translator->IsRunning(pass));
    EXPECT_TRUE(scene.http->requests().empty());
}

TEST(GameTranslator, LongTextsAndLineBreakEscapesGoToManualTranslationTranslatedOnesNowhere) {
    TranslatorScene scene;
    std::string ninetyNine;
    // The limit counts 16-bit units. These 99 letters stay below it and are sent, although their
    // 198 bytes would exceed it; the 100 letters of the next label reach it and go to the manual
    // list.
    for (int i = 0; i < 99; ++i) ninetyNine += "Ж";  // 99 units, 198 bytes
    engine::GameObject* sent = scene.AddLabel(ninetyNine);
    engine::GameObject* hundred = scene.AddLabel(std::string(100, 'a'));
    // This label holds a backslash followed by the letter n, two visible characters, and is set
    // aside. A real line feed inside a text, as in the next label, is sent unchanged.
    engine::GameObject* escape = scene.AddLabel("Line\\nbreak");
    engine::GameObject* innerFeed = scene.AddLabel("Line\nfeed");
    engine::GameObject* done = scene.AddLabel("Start");
    TextLanguage* doneMarker = done->AddComponent<TextLanguage>();
    doneMarker->_textENG = "Start";
    // The flag is not set here. 5 units against 5 is a difference of zero, which is enough for the
    // marker to be skipped.
    doneMarker->_textRU = "Старт";  // about as long: counts as translated
    scene.AnswerEveryBatch();
    ASSERT_TRUE(scene.RunPass());

    ASSERT_EQ(scene.translator->_requireManualTranslation.size(), 2u);
    EXPECT_EQ(scene.translator->_requireManualTranslation[0].get(), TranslatorScene::Marker(hundred));
    EXPECT_EQ(scene.translator->_requireManualTranslation[1].get(), TranslatorScene::Marker(escape));
    ASSERT_EQ(scene.translator->textTranaltions.size(), 2u);
    EXPECT_EQ(scene.translator->textTranaltions[0]._textLanguage.get(), TranslatorScene::Marker(sent));
    EXPECT_EQ(scene.translator->textTranaltions[1]._textLanguage.get(), TranslatorScene::Marker(innerFeed));
    ASSERT_EQ(scene.http->requests().size(), 1u);
    // Pieces follow the order of the objects. Answers are matched to markers by position, so this
    // order has to hold.
    EXPECT_EQ(scene.http->requests()[0].Field("q"), ninetyNine + "'Line\nfeed");
    EXPECT_EQ(TranslatorScene::Marker(hundred)->_textRU, "");
    EXPECT_EQ(doneMarker->_textRU, "Старт");
}

TEST(GameTranslator, TwoTextBatchAnswerGivesEachMarkerItsPiece) {
    TranslatorScene scene;
    // Stripping line feeds alone would leave " Play ". The query holds "Play", so outer spaces are
    // removed as well before sending.
    engine::GameObject* first = scene.AddLabel("\n Play \n");
    engine::GameObject* second = scene.AddLabel("Quit");
    scene.http->SetResponder([](const engine::CapturedRequest&) {
        return Reply::Answer(translation_stand_in::Answer("Играть'Выход", "Play'Quit"));
    });
    ASSERT_TRUE(scene.RunPass());

    ASSERT_EQ(scene.http->requests().size(), 1u);
    const engine::CapturedRequest& request = scene.http->requests()[0];
    EXPECT_EQ(request.method, engine::HttpRequest::Method::Get);
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.Field("q"), "Play'Quit");
    EXPECT_EQ(TranslatorScene::Marker(first)->_textRU, "Играть");
    EXPECT_EQ(TranslatorScene::Marker(second)->_textRU, "Выход");
    // Shown only from the next refresh on.
    EXPECT_EQ(LanguageScene::Shown(*TranslatorScene::Marker(second)), "Quit");
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, "Got ans"));
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug,
                                    "Text was::::Play'Quit \n Transalted::::" +
                                        translation_stand_in::Answer("Играть'Выход", "Play'Quit")));
}

// Answers with fewer pieces than texts. Markers are filled from the front, and one without a piece
// keeps its empty Russian text and a lowered flag. "[[[" is too short to hold even the opening
// quote of a piece. An empty first piece stores nothing, since the setter ignores empty texts.
struct ShortAnswerCase {
    const char* name;
    const char* answer;
    const char* firstRU;
    const char* secondRU;
};

class TranslationShortAnswers : public testing::TestWithParam<ShortAnswerCase> {};

TEST_P(TranslationShortAnswers, TranslateOnlyWhatThereIsAPieceFor) {
    TranslatorScene scene;
    engine::GameObject* first = scene.AddLabel("Play");
    engine::GameObject* second = scene.AddLabel("Quit");
    // GetParam is static in the test framework, so the responder can call it without capturing
    // anything.
    scene.http->SetResponder([](const engine::CapturedRequest&) { return Reply::Answer(GetParam().answer); });
    ASSERT_TRUE(scene.RunPass());
    EXPECT_EQ(TranslatorScene::Marker(first)->_textRU, GetParam().firstRU);
    EXPECT_EQ(TranslatorScene::Marker(second)->_textRU, GetParam().secondRU);
    EXPECT_FALSE(TranslatorScene::Marker(second)->translated);
}

INSTANTIATE_TEST_SUITE_P(Answers, TranslationShortAnswers,
                         testing::Values(ShortAnswerCase{"one_piece", "[[[\"Играть\",\"Play Quit\"]]]", "Играть", ""},
                                         ShortAnswerCase{"shorter_than_four", "[[[", "", ""},
                                         ShortAnswerCase{"empty_first_piece", "[[[\"\",\"x\"]]]", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GameTranslator, AFailedBatchLogsErrorAndThePassGoesOn) {
    TranslatorScene scene;
    // Five texts in batches of two make requests of 2, 2 and 1, so both failures are followed by
    // another batch.
    scene.translator->BatchAmount = 2;
    scene.AddLabels(5);
    int asked = 0;
    // The counter is captured by reference because it must outlive each call: the first request
    // gets an HTTP error, the second a connection error and the third a proper answer.
    scene.http->SetResponder([&asked](const engine::CapturedRequest& request) {
        ++asked;
        if (asked == 1) return Reply::ProtocolError(503);
        if (asked == 2) return Reply::ConnectionError("Could not resolve host: translate.example");
        return Reply::Answer(translation_stand_in::TranslateBatch(request.Field("q")));
    });
    ASSERT_TRUE(scene.RunPass());

    EXPECT_EQ(scene.BatchSizes(), (std::vector<std::size_t>{2, 2, 1}));
    for (const char* line : {"ERROR:503 Service Unavailable", "ERROR:Could not resolve host: translate.example"}) {
        EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, line)) << line;
        EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Error, line)) << line;
    }
    // Both failed batches leave their four markers empty, and neither is sent again. The fifth
    // text, alone in the last batch, is translated as usual.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TranslatorScene::Marker(scene.objects[i])->_textRU, "") << i;
    EXPECT_EQ(TranslatorScene::Marker(scene.objects[4])->_textRU, "ру Text 4");
}

TEST(GameTranslator, AMarkerRejectedByItsSetupIsStillSentButGoneByTheAnswer) {
    TranslatorScene scene;
    // With no letter in it, the marker is marked for removal during the fetch, but it lasts until
    // the end of the frame and still enters the batch.
    engine::GameObject* digits = scene.AddLabel("2026");
    engine::GameObject* word = scene.AddLabel("Level");
    scene.AnswerEveryBatch();
    ASSERT_TRUE(scene.RunPass());
    EXPECT_EQ(scene.http->requests()[0].Field("q"), "2026'Level");
    EXPECT_EQ(TranslatorScene::Marker(digits), nullptr);
    // The vanished marker's piece still takes up its position. "Level" receives the second piece
    // rather than moving up to the first.
    EXPECT_EQ(TranslatorScene::Marker(word)->_textRU, "ру Level");
}

TEST(GameTranslator, ProgressEveryThousandObjects) {
    TranslatorScene scene;
    for (int i = 0; i < 2001; ++i) scene.objects.push_back(scene.world.CreateObject("Empty"));
    scene.translator->StartTranslationProcess(scene.objects);
    // The percentage is cut, not rounded: 1000 of 2001 is 49.97 and shows 49, and 2000 of 2001 is
    // 99.95 and shows 99. The very first object logs no progress line.
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, "Translation 1000/2001 \t \t 49"));
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, "Translation 2000/2001 \t \t 99"));
    EXPECT_EQ(scene.log->Count("Translation 0/2001 \t \t 0"), 0);
    EXPECT_EQ(scene.translator->LabelText, "Fetch: DONE");
}

TEST(GameTranslator, RequestAddressAndQueryEscaping) {
    TranslatorScene scene;
    // The service address is static rather than part of one translator, so it is set before the
    // pass builds its first request.
    GameTranslator::ServiceURL.get() = "https://translate.example";
    scene.AddLabel("It's a/b");
    // The first letter is Cyrillic and is escaped by its two UTF-8 bytes, %d0%90. The signs
    // -._~*() stay as they are, a space turns into a plus, and hex digits are in lower case. The
    // apostrophes joining the texts are escaped to %27 like the one inside "It's".
    scene.AddLabel("А-._~*()9z");
    scene.AddLabel("@&;:<>=?\"\\!#%+$,{}|^[]`");
    scene.AnswerEveryBatch();
    ASSERT_TRUE(scene.RunPass());
    ASSERT_EQ(scene.http->requests().size(), 1u);
    EXPECT_EQ(scene.http->requests()[0].url,
              "https://translate.example/translate_a/single?client=gtx&sl=auto&tl=ru&dt=t&q="
              "It%27s+a%2fb%27%d0%90-._~*()9z%27"
              "%40%26%3b%3a%3c%3e%3d%3f%22%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60");
}

struct FixCase {
    const char* name;
    const char* input;
    const char* fixString;
    const char* fixStringFinal;
};

class AnswerCutting : public testing::TestWithParam<FixCase> {};

// FixStringFinal keeps what precedes the first "," sequence. FixString first splits at ,[" and
// takes the piece with the highest even index, counting from 0: with p0 to p3 at indexes 0 to 3 it
// picks p2. Within that piece, text after \n"," wins, so "X\n","Y" gives Y; otherwise the piece is
// cut at ",", so W","src gives W. The backslash and n are two literal characters here.
TEST_P(AnswerCutting, FixStringAndFixStringFinal) {
    const FixCase& c = GetParam();
    EXPECT_EQ(GameTranslator::FixString(c.input), c.fixString);
    EXPECT_EQ(GameTranslator::FixStringFinal(c.input), c.fixStringFinal);
    // Both classes offer this pair of functions, and the same table holds them to equal results.
    EXPECT_EQ(TextLanguage::FixString(c.input), c.fixString);
    EXPECT_EQ(TextLanguage::FixStringFinal(c.input), c.fixStringFinal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerCutting,
    testing::Values(
        FixCase{"plain", "Привет", "Привет", "Привет"},
        FixCase{"quote_comma_quote", "Привет\",\"Hello\",null", "Привет", "Привет"},
        FixCase{"x_sequence_y", "X\\n\",\"Y", "Y", "X\\n"},
        FixCase{"highest_even_part", "a\\n\",\"p0,[\"p1,[\"p2,[\"p3", "p2", "a\\n"},
        FixCase{"last_piece_decides", "A,[\"B,[\"C\\n\",\"D", "D", "A,[\"B,[\"C\\n"},
        FixCase{"empty_last_piece", "Текст\\n\",\"", "", "Текст\\n"},
        FixCase{"y_then_field", "X\\n\",\"Y,[\"Z,[\"W\",\"src", "W", "X\\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLanguageTranslation, TranslatesOneMarkerEitherWayWithoutCuttingAtTheSeparator) {
    TranslatorScene scene;
    GameTranslator::ServiceURL.get() = "https://translate.example";
    TextLanguage* marker = scene.AddMarker("Title", "", "Don't stop");
    // The answer depends on the requested target language, so one responder serves both
    // directions.
    scene.http->SetResponder([](const engine::CapturedRequest& request) {
        if (request.Field("tl") == "ru") return Reply::Answer(translation_stand_in::Answer("Не останавливайся'!", "x"));
        return Reply::Answer(translation_stand_in::Answer("Keep going", "x"));
    });
    const engine::RoutineHandle toRU = marker->StartTranslationProcessToRU();
    // The routine belongs to the marker, not to the translator, so stepping the world and asking
    // the marker is enough to see it finish.
    scene.world.RunFor(0.2);
    EXPECT_FALSE(marker->IsRunning(toRU));
    // One marker means one text, so the apostrophe in the answer is kept as an ordinary character.
    // A batch would have been split there.
    EXPECT_EQ(marker->_textRU, "Не останавливайся'!");
    EXPECT_EQ(scene.http->requests()[0].url,
              "https://translate.example/translate_a/single?client=gtx&sl=auto&tl=ru&dt=t&q=Don%27t+stop");

    marker->StartTranslationProcessToENG();
    scene.world.RunFor(0.2);
    EXPECT_EQ(scene.http->requests()[1].Field("tl"), "en");
    // The opposite direction sends the Russian text that the first translation has just stored, so
    // the two runs cannot be swapped.
    EXPECT_EQ(scene.http->requests()[1].Field("q"), "Не останавливайся'!");
    EXPECT_EQ(marker->_textENG, "Keep going");
    EXPECT_TRUE(marker->translated);
}

TEST(TextLanguageTranslation, AnEmptyTextTranslatesTheLabelsAndAFailureChangesNothing) {
    TranslatorScene scene;
    // Both stored texts are empty, so the routine falls back to the label and sends its text
    // without the outer line feeds.
    TextLanguage* marker = scene.AddMarker("Title", "", "", "\nMenu\n");
    scene.http->SetResponder([](const engine::CapturedRequest&) { return Reply::ProtocolError(429); });
    marker->StartTranslationProcessToRU();
    scene.world.RunFor(0.2);
    EXPECT_EQ(scene.http->requests()[0].Field("q"), "Menu");
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Error, "ERROR:429 Too Many Requests"));
    // An error answer is logged and ends there: nothing is stored, and the flag stays down.
    EXPECT_EQ(marker->_textRU, "");
    EXPECT_FALSE(marker->translated);
}

}  // namespace
