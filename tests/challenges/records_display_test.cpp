/*
 * Seeds the settings store, opens a small main menu and checks what its record labels show.
 * MenuWorld registers the scene in its constructor but builds it in Open, so a test can write
 * records first. DriftLevelStat reads the drift score and time of its own level, and
 * RecordMainMenu reads the money and one chaos record per label.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "challenges/drift_level_stat.h"
#include "challenges/record_main_menu.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "support/test_world.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

// What the card is made of: the level whose records it reads, and which of its two labels exist.
struct Card {
    int levelSeed = 3;
    bool timeLabel = true;
    bool scoreLabel = true;
};

// The main menu with one drift card and the money and chaos record labels.
struct MenuWorld : TestWorld {
    // Held as references that turn null when the object is destroyed, because a card may remove
    // itself.
    engine::Ref<DriftLevelStat> card;
    engine::Ref<engine::GameObject> cardObject;
    RecordMainMenu* menu = nullptr;

    explicit MenuWorld(Card shape = {}, int recordLabels = 4) {
        // The parameters are captured by copy: the scene is built in Open, after the constructor's
        // arguments are gone.
        world.RegisterScene(0, "Main Menu", [=, this] {
            engine::GameObject* object = engine::CreateObject("Drift Card");
            cardObject = object;
            card = object->AddComponent<DriftLevelStat>();
            card->levelSeed = shape.levelSeed;
            auto label = [object](const char* name, const char* authored) {
                auto* l = engine::CreateObject(name, &object->transform())->AddComponent<engine::RichTextLabel>();
                l->SetText(authored);
                return l;
            };
            if (shape.timeLabel) card->bestTimeT = label("Best Time", "Best time");
            if (shape.scoreLabel) card->bestScoreT = label("Best Score", "Best score");

            engine::GameObject* records = engine::CreateObject("Records");
            menu = records->AddComponent<RecordMainMenu>();
            menu->mainText = engine::CreateObject("Money", &records->transform())->AddComponent<engine::RichTextLabel>();
            for (int i = 0; i < recordLabels; ++i) {
                // The label at index i belongs to level i + 1, so four labels cover levels 1 to 4.
                menu->text.emplace_back(engine::CreateObject("Level " + std::to_string(i + 1), &records->transform())
                                            ->AddComponent<engine::RichTextLabel>());
            }
        });
    }
    // Builds the scene and runs the frame in which the labels are filled; records must be in the
    // store before this call.
    void Open() {
        world.OpenScene(0);
        world.Step(kFrame);
    }
};

struct CardCase {
    const char* what;
    std::optional<int> score;
    std::optional<float> time;
    const char* timeText;
    const char* scoreText;
};

TEST(DriftLevelCard, ShowsTheBestScoreOnlyForARecordOfASecondOrMore) {
    // The time decides whether the score is shown, with 1.0 s included and 0.99 s not. For a valid
    // record the time label keeps its authored text; the time itself is not printed.
    const CardCase cases[] = {
        {"no record", std::nullopt, std::nullopt, "--:--:--", "-"},
        {"a score without a time", 500, std::nullopt, "--:--:--", "-"},
        {"a drift under a second", 500, 0.99f, "--:--:--", "-"},
        {"exactly a second", 500, 1.0f, "Best time", "500"},
        {"a long drift", 1234, 7.5f, "Best time", "1234"},
    };
    for (const CardCase& c : cases) {
        MenuWorld w;
        if (c.score) engine::Settings::SetInt("DscoreHS3", *c.score);
        if (c.time) engine::Settings::SetFloat("DtimeHS3", *c.time);
        engine::Settings::SetInt("DscoreHS4", 999);  // another level's record is not this card's
        engine::Settings::SetFloat("DtimeHS4", 9);
        w.Open();
        ASSERT_TRUE(w.card) << c.what;
        EXPECT_EQ(w.card->bestTimeT->GetText(), c.timeText) << c.what;
        EXPECT_EQ(w.card->bestScoreT->GetText(), c.scoreText) << c.what;
    }
}

TEST(DriftLevelCard, ACardForNoLevelRemovesItself) {
    MenuWorld w({.levelSeed = -1});
    w.Open();
    // Open has already run the frame in which the card asks to be removed; a second one makes sure
    // that the removal has been carried out.
    w.world.Step(kFrame);
    EXPECT_FALSE(w.cardObject);
}

TEST(DriftLevelCard, MissingLabelsAreSkipped) {
    // One world per branch: the first lacks the time label with no record stored, the second lacks
    // the score label with a valid record, so both ways of filling the card must cope with a gap.
    MenuWorld empty({.timeLabel = false});
    empty.Open();
    EXPECT_EQ(empty.card->bestScoreT->GetText(), "-");

    MenuWorld recorded({.scoreLabel = false});
    engine::Settings::SetInt("DscoreHS3", 40);
    engine::Settings::SetFloat("DtimeHS3", 3);
    recorded.Open();
    EXPECT_EQ(recorded.card->bestTimeT->GetText(), "Best time");
}

TEST(DriftLevelCard, ReadsTheStoreOnceOnItsFirstFrame) {
    MenuWorld w;
    w.Open();
    // Written after the card has read the store, so the dash must stay; a record made later needs
    // the menu to be opened again to appear.
    engine::Settings::SetInt("DscoreHS3", 300);
    engine::Settings::SetFloat("DtimeHS3", 5);
    w.world.RunFor(1, kFrame);
    EXPECT_EQ(w.card->bestScoreT->GetText(), "-");
}

TEST(RecordMainMenu, ShowsMoneyAndTheChaosRecordOfEachLevelWithZerosForNone) {
    MenuWorld fresh;
    fresh.Open();
    EXPECT_EQ(fresh.menu->mainText->GetText(), "0");
    for (const auto& label : fresh.menu->text) EXPECT_EQ(label->GetText(), "0");

    MenuWorld played;
    engine::Settings::SetInt("Money", 350);
    engine::Settings::SetInt("ChaosScoreHS2", 120);
    engine::Settings::SetInt("ChaosScoreHS4", 7);
    engine::Settings::SetInt("ChaosScoreHS0", 55);  // the menu's own index has no label
    played.Open();
    EXPECT_EQ(played.menu->mainText->GetText(), "350");
    std::vector<std::string> shown;
    for (const auto& label : played.menu->text) shown.push_back(label->GetText());
    // Labels without a stored record show 0 in their own place, so the 120 of level 2 and the 7 of
    // level 4 stay at the second and fourth positions.
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "120", "0", "7"}));
}

}  // namespace
