/*
 * Covers the table that maps English captions to Russian ones, from its text form through to the
 * game's scenes. Rows are escaped into a file and parsed back, the built-in table is looked up,
 * and a small table is applied to labels in a world. The scene tests then open registered scenes
 * with Russian stored and read the captions shown after one frame.
 */
#include <gtest/gtest.h>

#include <string>

#include "content/drift_level.h"
#include "content/game_scenes.h"
#include "content/garage_scene.h"
#include "content/text_table.h"
#include "language_scene.h"
#include "localisation/do_not_translate.h"
#include "platform/settings.h"

namespace {

using content::TextTable;
using VoskelTranslation::TextLanguage;

TEST(TextTable, EscapedTextsSurviveTheFileAndBadLinesAreRefused) {
    TextTable table;
    table.rows["Tab\there"] = "Табуляция\tздесь";
    table.rows["Two\nlines"] = "Две\r\nстроки";
    table.rows["Typed \\n escape"] = "Набранный \\n";
    // The explicit length of 13 is needed because a string built from a plain literal would end at
    // the zero character.
    table.rows[std::string("Nul\0and bell\a", 13)] = "Ноль\x1f";
    const std::optional<std::string> file = table.SerialiseFile();
    ASSERT_TRUE(file);
    const std::optional<TextTable> read = TextTable::ParseFile(*file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rows, table.rows);

    std::string problem;
    EXPECT_FALSE(TextTable::Parse("Garage\tГараж\nno tab here\n", &problem));
    EXPECT_EQ(problem, "line 2 is not an English text, a tab and a Russian text");
    EXPECT_NE(file->find("Nul\\x00and bell\\x07\tНоль\\x1f\n"), std::string::npos) << *file;
    EXPECT_FALSE(TextTable::Parse("Bad \\q escape\tПлохо\n"));
    EXPECT_FALSE(TextTable::Parse("Short \\x1\tКоротко\n"));
    // ParseFile expects what SerialiseFile puts around the rows. A bare row, which Parse reads, is
    // refused.
    EXPECT_FALSE(TextTable::ParseFile("Garage\tГараж\n", &problem));

    // Control characters are escaped, but a row holding the sequence )texts" makes SerialiseFile
    // return no file at all.
    table.rows["Ends )texts\" early"] = "Рано";
    EXPECT_FALSE(table.SerialiseFile(&problem));
}

TEST(TextTable, TheBuiltInTableReadsAndHasTheCaptions) {
    const TextTable& table = content::GameTexts();
    ASSERT_NE(table.RussianFor("Garage"), nullptr);
    EXPECT_EQ(*table.RussianFor("Garage"), "Гараж");
    // An unlisted caption gives a null pointer, so callers have to check before reading the text.
    EXPECT_EQ(table.RussianFor("No such caption"), nullptr);
}

TEST(TextTable, ApplyingGivesMarkersTheirRussianAndMarksListedLabels) {
    LanguageScene scene;
    TextLanguage* marker = scene.AddMarker("Caption", "", "Garage", "Garage");
    TextLanguage* other = scene.AddMarker("Other", "", "Unlisted", "Unlisted");
    engine::GameObject* bare = scene.world.CreateObject("Bare");
    // The label has no marker and its text has outer line feeds. It still matches the row "Garage"
    // and is given a marker of its own.
    bare->AddComponent<engine::RichTextLabel>()->SetText("\nGarage\n");
    engine::GameObject* keptOut = scene.world.CreateObject("Kept out");
    keptOut->AddComponent<engine::RichTextLabel>()->SetText("Garage");
    keptOut->AddComponent<VoskelTranslation::DoNotTranslate>();
    // The child sits under the object that is kept out, yet it gets a marker: DoNotTranslate
    // covers its own object and not the ones below it.
    engine::GameObject* child = scene.world.CreateObject("Child", &keptOut->transform());
    child->AddComponent<engine::UIText>()->SetText("Garage");

    TextTable table;
    table.rows["Garage"] = "Гараж";
    // ApplyTextTable receives only the table, so the world it works on has to be made current
    // first.
    scene.world.MakeCurrent();
    content::ApplyTextTable(table);

    EXPECT_EQ(marker->_textRU, "Гараж");
    EXPECT_TRUE(marker->translated);
    EXPECT_EQ(other->_textRU, "");
    ASSERT_NE(bare->GetComponent<TextLanguage>(), nullptr);
    EXPECT_EQ(bare->GetComponent<TextLanguage>()->_textRU, "Гараж");
    EXPECT_EQ(keptOut->GetComponent<TextLanguage>(), nullptr);
    ASSERT_NE(child->GetComponent<TextLanguage>(), nullptr);
}

struct SceneCaption {
    int scene;
    const char* path;
    const char* russian;
};

class TranslatedScenes : public testing::TestWithParam<SceneCaption> {};

TEST_P(TranslatedScenes, ShowTheirRussianCaptionsWhenTheLanguageIsRussian) {
    LanguageScene scene;
    content::RegisterGameScenes(scene.world, {"https://game.test/", "drive", false});
    scene.world.MakeCurrent();
    // The static setter takes no world, so it comes after MakeCurrent. It must also precede the
    // opening, so that the captions find Russian at their first frame.
    engine::Settings::SetString("Language", "RU");
    scene.world.OpenScene(GetParam().scene);
    scene.world.Step();
    engine::GameObject* object = nullptr;
    for (engine::GameObject* candidate : engine::detail::AllObjects()) {
        // Paths start below a root object, so the search runs from roots only, skipping empty
        // entries. "Current Drift/Drift Caption" thus names a grandchild of a root. If several
        // roots have the path, the last one found is used.
        if (candidate && !candidate->transform().parent()) {
            if (engine::Transform* found = candidate->transform().Find(GetParam().path)) object = &found->gameObject();
        }
    }
    ASSERT_NE(object, nullptr) << GetParam().path;
    EXPECT_EQ(object->GetComponent<engine::RichTextLabel>()->GetText(), GetParam().russian);
}

INSTANTIATE_TEST_SUITE_P(Captions, TranslatedScenes,
                         testing::Values(SceneCaption{content::kGarageScene, "Title", "Гараж"},
                                         SceneCaption{content::kGarageScene, "Hint", "Выберите машину"},
                                         SceneCaption{content::kDriftLevel, "Current Drift/Drift Caption", "Очки дрифта"},
                                         SceneCaption{content::kDriftLevel, "Time Caption", "Осталось времени"}));

}  // namespace
