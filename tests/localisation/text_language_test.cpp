/*
 * Exercises a single text marker: writing to its label, cleaning the label's text, first setup,
 * the test for being translated, storing translations and swapping fonts. A marker works on the
 * labels of its own object and treats a rich label and a plain text differently, so many cases
 * vary which of the two is present. Texts are stored in the marker's Russian and English fields
 * and reach the label by a separate refresh or display call. Most tests call the marker directly
 * and step the world just where a first frame or a delayed removal matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "language_scene.h"

namespace {

using VoskelTranslation::TextLanguage;

// Each call makes a new object, and comparing shared pointers compares addresses, so the font
// checks tell apart even fonts with equal names.
std::shared_ptr<engine::Font> MakeFont(const char* name) { return std::make_shared<engine::Font>(engine::Font{name}); }

// The manager supplies the font, not the text. Without one the label still gets its new words, and
// a debug line reports the absence.
TEST(TextLanguage, ChangeTextWithoutAManagerLogsNullLangAndKeepsTheFont) {
    LanguageScene scene;
    auto* marker = scene.AddMarker("Title", "Старт", "Start");
    auto* label = marker->GetComponent<engine::RichTextLabel>();
    auto authored = MakeFont("Authored SDF");
    label->font = authored;
    marker->ChangeTextTo("Go");
    EXPECT_EQ(label->GetText(), "Go");
    EXPECT_EQ(label->font, authored);
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, "NULL LANG"));
}

TEST(TextLanguage, ChangeTextGivesTheManagersFontOrLogsTheMissingOne) {
    LanguageScene scene;
    auto cyrillic = MakeFont("Cyrillic SDF");
    auto* manager = scene.AddManager(cyrillic);
    auto* marker = scene.AddMarker("Title", "Старт", "Start");
    marker->ChangeTextTo("Старт");
    EXPECT_EQ(marker->GetComponent<engine::RichTextLabel>()->font, cyrillic);

    manager->font = nullptr;
    // Clearing the log limits the checks below to the second call, made with a manager that has no
    // font. The text is still written, the font from the first call stays, and the message names
    // the object and its component instead of reporting a missing manager.
    scene.log->Clear();
    marker->ChangeTextTo("Start");
    EXPECT_EQ(LanguageScene::Shown(*marker), "Start");
    EXPECT_EQ(marker->GetComponent<engine::RichTextLabel>()->font, cyrillic);
    EXPECT_TRUE(scene.log->Contains(engine::LogLevel::Debug, "Title (RichTextLabel)/"));
    EXPECT_EQ(scene.log->Count("NULL LANG"), 0);
}

// A rich label's text is optional, and having no text differs from having an empty one. With no
// value the label gets neither text nor font, yet the plain text beside it is written. Once an
// empty string is set, both are written.
TEST(TextLanguage, ChangeTextSkipsARichLabelWithoutTextButStillWritesThePlainText) {
    LanguageScene scene;
    scene.AddManager(MakeFont("Cyrillic SDF"));
    auto* object = scene.world.CreateObject("Both");
    auto* rich = object->AddComponent<engine::RichTextLabel>();
    auto* plain = object->AddComponent<engine::UIText>();
    auto* marker = object->AddComponent<TextLanguage>();
    marker->ChangeTextTo("Menu");
    EXPECT_FALSE(rich->text.has_value());
    EXPECT_FALSE(rich->font);
    EXPECT_EQ(plain->text, "Menu");

    rich->SetText("");  // an empty text is present
    marker->ChangeTextTo("Меню");
    EXPECT_EQ(rich->GetText(), "Меню");
    EXPECT_EQ(plain->text, "Меню");
}

struct DefaultTextCase {
    const char* name;
    bool rich;
    bool plain;
    const char* shown;
    const char* expected;
};

// Only line feeds at the very ends are stripped: "\nLevel\n2\n" becomes "Level\n2", while "
// \nPlay\n " stays whole because a space stands outermost. The fallback to the English text looks
// at the raw label, so "" gives "Stored" but "\n\n", which is stripped down to nothing, gives "".
// With no label at all the result is empty and the stored text is not used.
const DefaultTextCase kDefaultTexts[] = {
    {"line feeds at both ends go", true, false, "\n\nPlay\n", "Play"},
    {"inner line feeds stay", true, false, "\nLevel\n2\n", "Level\n2"},
    {"spaces stay", true, false, " Play ", " Play "},
    {"line feeds behind spaces stay", true, false, " \nPlay\n ", " \nPlay\n "},
    {"only line feeds", true, false, "\n\n", ""},
    {"empty label gives the English text", true, false, "", "Stored"},
    {"plain text alone", false, true, "\nHint\n", "Hint"},
    {"empty plain text gives the English text", false, true, "", "Stored"},
    {"no label", false, false, "ignored", ""},
};

TEST(TextLanguage, GetDefaultTextCleansTheLabelsText) {
    for (const DefaultTextCase& c : kDefaultTexts) {
        SCOPED_TRACE(c.name);
        LanguageScene scene;
        auto* object = scene.world.CreateObject("Label");
        if (c.rich) object->AddComponent<engine::RichTextLabel>()->SetText(c.shown);
        if (c.plain) object->AddComponent<engine::UIText>()->SetText(c.shown);
        auto* marker = object->AddComponent<TextLanguage>();
        marker->_textENG = "Stored";
        EXPECT_EQ(marker->GetDefaultText(), c.expected);
    }
}

TEST(TextLanguage, GetDefaultTextPrefersTheRichLabelOverThePlainText) {
    LanguageScene scene;
    auto* object = scene.world.CreateObject("Both");
    object->AddComponent<engine::RichTextLabel>()->SetText("Rich");
    object->AddComponent<engine::UIText>()->SetText("Plain");
    EXPECT_EQ(object->AddComponent<TextLanguage>()->GetDefaultText(), "Rich");
}

struct SetupCase {
    const char* shown;
    bool kept;
};

// One letter in either alphabet is enough to keep a marker, as in "\n7 км\n". Digits, punctuation,
// line feeds and an empty label hold nothing to translate.
const SetupCase kSetups[] = {
    {"Level 3", true},
    {"Да", true},
    {"\n7 км\n", true},
    {"x", true},
    {"2024", false},
    {"- ! . ,", false},
    {"", false},
    {"\n\n", false},
};

TEST(TextLanguage, FirstSetupTakesTheEnglishTextAndRemovesMarkersWithoutALetterAtTheEndOfTheFrame) {
    for (const SetupCase& c : kSetups) {
        SCOPED_TRACE(c.shown);
        LanguageScene scene;
        auto* object = scene.world.CreateObject("Label");
        object->AddComponent<engine::RichTextLabel>()->SetText(c.shown);
        auto* marker = object->AddComponent<TextLanguage>();
        marker->FirstSetup();
        EXPECT_EQ(marker->_textENG, marker->GetDefaultText());
        EXPECT_EQ(object->GetComponent<TextLanguage>(), marker);  // still there until the frame ends
        // A Ref turns false once its component is destroyed, whereas the raw pointer would dangle
        // after the step.
        engine::Ref<TextLanguage> ref(marker);
        scene.world.Step();
        EXPECT_EQ(static_cast<bool>(ref), c.kept);
    }
}

TEST(TextLanguage, FirstSetupRemovesAMarkerOnAnObjectWithoutALabel) {
    LanguageScene scene;
    // With no label the default text is empty, so the setup finds no letter and removes the
    // marker. Holding it in a Ref allows the check after the frame.
    engine::Ref<TextLanguage> marker(scene.world.CreateObject("Bare")->AddComponent<TextLanguage>());
    marker->FirstSetup();
    scene.world.Step();
    EXPECT_FALSE(marker);
}

struct TranslatedCase {
    const char* ru;
    const char* eng;
    bool translated;
    bool expected;
};

// Without the flag, the difference in length divided by the longer length must stay below one
// half. 9 and 8 units give 1/9, which passes; 2 and 8 give 6/8, which fails; 5 and 10 give exactly
// 0.5, which fails in both directions. "Привет" against "Hello!" is 6 to 6 in units, but would be
// 12 to 6 in bytes and fail. The flag overrides the lengths but not an empty text.
const TranslatedCase kTranslated[] = {
    {"123456789", "12345678", false, true},  // 1/9
    {"12", "12345678", false, false},        // 6/8
    {"12", "12345678", true, true},
    {"12345", "1234567890", false, false},  // exactly one half
    {"1234567890", "12345", false, false},
    {"Привет", "Hello!", false, true},  // lengths in 16-bit units, not bytes
    {"", "Hello", true, false},
    {"Привет", "", true, false},
};

TEST(TextLanguage, IsTranslatedNeedsBothTextsAndTheFlagOrSimilarLengths) {
    LanguageScene scene;
    auto* marker = scene.AddMarker("Title", "", "");
    for (const TranslatedCase& c : kTranslated) {
        SCOPED_TRACE(std::string(c.ru) + " / " + c.eng);
        marker->_textRU = c.ru;
        marker->_textENG = c.eng;
        marker->translated = c.translated;
        EXPECT_EQ(marker->IsTranslated(), c.expected);
    }
}

struct TranslationCase {
    bool russian;
    // Pointers to members let one test body run both the Russian and the English setter, each
    // paired with the field it must fill.
    void (TextLanguage::*store)(const std::string&);
    std::string TextLanguage::*field;
    const char* authored;
    const char* translation;
};

const TranslationCase kTranslations[] = {
    {true, &TextLanguage::SetTralsationRU, &TextLanguage::_textRU, "Старт", "Поехали"},
    {false, &TextLanguage::SetTralsationENG, &TextLanguage::_textENG, "Start", "Let's go"},
};

TEST(TextLanguage, SetTranslationStoresANonEmptyTextForTheNextRefreshOnly) {
    for (const TranslationCase& c : kTranslations) {
        SCOPED_TRACE(c.authored);
        LanguageScene scene;
        auto* manager = scene.AddManager();
        // The language shown must match the field under test, or the refresh at the end would
        // display the other text. The English row needs no switch, as the scene's device is
        // English.
        if (c.russian) manager->ChangeLanguageToRU();
        auto* marker = scene.AddMarker("Title", "Старт", "Start");
        scene.world.Step();

        (marker->*c.store)("");
        EXPECT_EQ(marker->*c.field, c.authored);
        EXPECT_FALSE(marker->translated);

        (marker->*c.store)(c.translation);
        EXPECT_EQ(marker->*c.field, c.translation);
        EXPECT_TRUE(marker->translated);
        // Storing a translation leaves the label as it was; the new text appears with the explicit
        // refresh below. The empty string tried before changed neither the field nor the flag.
        EXPECT_EQ(LanguageScene::Shown(*marker), c.authored);
        marker->RefreshText();
        EXPECT_EQ(LanguageScene::Shown(*marker), c.translation);
    }
}

// The first font is for a rich label and the second for a plain text. A rich label claims the call
// for itself: even when its font is null, the plain text on the same object is left alone. A null
// font never replaces the one already set.
TEST(TextLanguage, UpdateFontReplacesTheRichLabelsFontOrElseThePlainTextsFont) {
    LanguageScene scene;
    auto rich = MakeFont("Rich SDF");
    auto basic = MakeFont("Arial");
    auto old = MakeFont("Old");

    auto* both = scene.world.CreateObject("Both");
    auto* bothRich = both->AddComponent<engine::RichTextLabel>();
    auto* bothPlain = both->AddComponent<engine::UIText>();
    bothPlain->font = old;
    both->AddComponent<TextLanguage>()->UpdateFont(rich, basic);
    EXPECT_EQ(bothRich->font, rich);
    EXPECT_EQ(bothPlain->font, old);

    bothRich->font = old;
    // The null rich font is not passed over in favour of the basic one, so both labels keep the
    // old font.
    both->GetComponent<TextLanguage>()->UpdateFont(nullptr, basic);
    EXPECT_EQ(bothRich->font, old);
    EXPECT_EQ(bothPlain->font, old);

    auto* plainOnly = scene.world.CreateObject("Plain");
    auto* plain = plainOnly->AddComponent<engine::UIText>();
    plain->font = old;
    auto* marker = plainOnly->AddComponent<TextLanguage>();
    marker->UpdateFont(rich, nullptr);
    EXPECT_EQ(plain->font, old);
    marker->UpdateFont(rich, basic);
    EXPECT_EQ(plain->font, basic);
}

TEST(TextLanguage, DisplayShowsOneLanguageWhateverIsStoredAndTouchesNoFont) {
    LanguageScene scene;
    auto* manager = scene.AddManager(MakeFont("Cyrillic SDF"));
    manager->ChangeLanguageToENG();
    auto* marker = scene.AddMarker("Title", "Старт", "Start");
    marker->DisplayRU();
    EXPECT_EQ(LanguageScene::Shown(*marker), "Старт");
    // The manager has a font to give, and ChangeTextTo would have applied it. DisplayRU writes the
    // words alone, and leaves the stored language as it was.
    EXPECT_FALSE(marker->GetComponent<engine::RichTextLabel>()->font);
    EXPECT_EQ(scene.StoredLanguage(), "ENG");
    marker->DisplayENG();
    EXPECT_EQ(LanguageScene::Shown(*marker), "Start");

    auto* plainOnly = scene.world.CreateObject("Plain");
    auto* plain = plainOnly->AddComponent<engine::UIText>();
    auto* plainMarker = plainOnly->AddComponent<TextLanguage>();
    plainMarker->_textRU = "Выход";
    plainMarker->DisplayRU();
    EXPECT_EQ(plain->text, "Выход");
}

// Markers read the stored setting, not the device. With no manager to store "RU", a Russian device
// still shows English, and reading the missing value does not create it.
TEST(TextLanguage, WithNothingStoredMarkersShowEnglish) {
    LanguageScene scene("Russian");
    auto* marker = scene.AddMarker("Title", "Старт", "Start");
    scene.world.Step();
    EXPECT_EQ(LanguageScene::Shown(*marker), "Start");
    EXPECT_EQ(scene.StoredLanguage(), "(absent)");
}

}  // namespace
