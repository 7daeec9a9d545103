/*
 * Checks that a rich text label keeps a missing text apart from an empty one, and how Describe
 * renders labels and fonts. Each test builds a World of its own and adds its labels to objects
 * created there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/world.h"
#include "platform/ui.h"

namespace {

TEST(RichTextLabel, TextIsAbsentUntilSetAndAnEmptyTextIsPresent) {
    engine::World w;
    auto* label = w.CreateObject("Title")->AddComponent<engine::RichTextLabel>();
    EXPECT_FALSE(label->text.has_value());
    // Comparing the optional itself tells the two states apart, a difference that GetText hides by
    // returning "" for both.
    EXPECT_NE(label->text, std::optional<std::string>(""));
    EXPECT_EQ(label->GetText(), "") << "read as empty";

    label->SetText("");
    ASSERT_TRUE(label->text.has_value());
    EXPECT_EQ(*label->text, "");
    label->SetText("Уровень 2");
    EXPECT_EQ(label->GetText(), "Уровень 2");
    label->text.reset();
    EXPECT_FALSE(label->text.has_value()) << "a text can be taken away again";
}

TEST(Describe, NamesTheLabelAndItsKindAndAnUnsetFontGivesNothing) {
    engine::World w;
    auto* rich = w.CreateObject("Title")->AddComponent<engine::RichTextLabel>();
    auto* plain = w.CreateObject("Hint")->AddComponent<engine::UIText>();
    EXPECT_EQ(engine::Describe(*rich), "Title (RichTextLabel)");
    EXPECT_EQ(engine::Describe(*plain), "Hint (UIText)");
    // The unset font adds nothing, so the joined text stops right after the slash.
    EXPECT_EQ(engine::Describe(*rich) + "/" + engine::Describe(rich->font), "Title (RichTextLabel)/");
    EXPECT_EQ(plain->font, nullptr);

    rich->font = std::make_shared<engine::Font>(engine::Font{"Arial SDF"});
    plain->font = std::make_shared<engine::Font>(engine::Font{"Arial"});
    EXPECT_EQ(engine::Describe(rich->font), "Arial SDF (Font)");
    EXPECT_EQ(engine::Describe(plain->font), "Arial (Font)");
    // Renaming after earlier Describe calls shows that the name is not captured when the label is
    // added.
    rich->gameObject().name = "Caption";
    EXPECT_EQ(engine::Describe(*rich), "Caption (RichTextLabel)") << "the object's name as it is now";
}

}  // namespace
