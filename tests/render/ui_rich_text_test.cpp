#include <gtest/gtest.h>

#include "render/ui_rich_text.h"

namespace {

using render::ParseRichText;
using render::StripRichText;
using render::TextRun;

constexpr engine::Color kBase{0.2f, 0.4f, 0.6f, 1};

struct StripCase {
    const char* rich;
    const char* plain;
};
const StripCase kStrip[] = {
    {"Score", "Score"},
    {"<b>Best</b> drift", "Best drift"},
    {"<size=120%>x2</size>", "x2"},
    {"<color=#FF0000>12</color> m", "12 m"},
    {"<color=\"red\">hot</color>", "hot"},
    {"<i><u>Nick</u></i>", "Nick"},
    {"line<br>next", "line\nnext"},
    {"a < b and c > d", "a < b and c > d"},  // not tags
    {"<unknown>kept", "<unknown>kept"},
    {"<b unclosed", "<b unclosed"},
    {"<noparse><b></noparse>", "<b>"},
    {"", ""},
};

TEST(RichText, TagsAreDroppedAndOtherAngleBracketsKept) {
    for (const StripCase& c : kStrip) {
        EXPECT_EQ(StripRichText(c.rich), c.plain) << c.rich;
    }
}

TEST(RichText, ColourTagsColourTheirRunsAndNestBackToTheBase) {
    const auto runs = ParseRichText("a<color=#00FF00>b<color=red>c</color>d</color>e", kBase);
    const std::vector<TextRun> expected = {
        {"a", kBase}, {"b", {0, 1, 0, 1}}, {"c", {1, 0, 0, 1}}, {"d", {0, 1, 0, 1}}, {"e", kBase}};
    EXPECT_EQ(runs, expected);
}

struct ColourCase {
    const char* tag;
    engine::Color color;
};
const ColourCase kColours[] = {
    {"<color=#F00>", {1, 0, 0, 1}},
    {"<color=#0F08>", {0, 1, 0, 0x88 / 255.0f}},
    {"<color=#336699>", {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
    {"<color=#FFFFFF80>", {1, 1, 1, 0x80 / 255.0f}},
    {"<color=yellow>", {1, 1, 0, 1}},
    {"<color=#GG0000>", kBase},  // unreadable: the colour stays
    {"<alpha=#40>", {kBase.r, kBase.g, kBase.b, 0x40 / 255.0f}},
};

TEST(RichText, ColourForms) {
    for (const ColourCase& c : kColours) {
        const auto runs = ParseRichText(std::string(c.tag) + "x", kBase);
        ASSERT_EQ(runs.size(), 1u) << c.tag;
        EXPECT_EQ(runs[0].text, "x");
        EXPECT_NEAR(runs[0].color.r, c.color.r, 1e-6) << c.tag;
        EXPECT_NEAR(runs[0].color.g, c.color.g, 1e-6) << c.tag;
        EXPECT_NEAR(runs[0].color.b, c.color.b, 1e-6) << c.tag;
        EXPECT_NEAR(runs[0].color.a, c.color.a, 1e-6) << c.tag;
    }
}

TEST(RichText, AStrayClosingColourKeepsTheBase) {
    const auto runs = ParseRichText("</color>x</color>y", kBase);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (TextRun{"xy", kBase}));
}

}  // namespace
