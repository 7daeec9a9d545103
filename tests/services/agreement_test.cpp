/*
 * Follows the policy agreement from the stored answer, through the age label of its panel, to the
 * whole exchange in a menu scene. The scene's check spawns the screen on the first frame unless an
 * agreement is stored; accepting writes the answers to Settings and removes the screen, and the
 * stored value keeps later scenes from asking. PolicyAgreement::Canvas refers to the screen that
 * is up and is what tests look at to see that it has gone. Settings and Canvas are reached through
 * static calls, so each test, and each row of a table, makes its own world to start with nothing
 * stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/agreement_canvas.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "services/policy_agreement.h"
#include "services/privacy_panel.h"
#include "support/test_world.h"

namespace {

using engine::Settings;

// A menu scene that asks for the agreement, as the game's main menu does.
struct AgreementWorld : TestWorld {
    AgreementWorld() {
        world.RegisterScene(0, "Menu", [] { content::AddAgreementCheck(); });
        // An empty scene, so that opening it takes the menu and its screen away without asking
        // again.
        world.RegisterScene(1, "Level", [] {});
    }
    std::vector<PrivacyPanel*> Panels() { return engine::FindObjectsOfType<PrivacyPanel>(); }
};

TEST(PolicyAgreement, OnlyAStoredOneCountsAsCompleted) {
    struct Case {
        const char* what;
        engine::SettingValue stored;
        bool completed;
    };
    // Only the integer 1 counts. Other numbers do not, and neither does the text "1", so the type
    // of the stored value matters as well.
    const Case cases[] = {
        {"accepted", 1, true}, {"zero", 0, false}, {"two", 2, false}, {"a text", std::string("1"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        EXPECT_FALSE(PolicyAgreement::IsCompleted()) << "nothing stored";
        w.settings->Set("PolicyAccept", c.stored);
        EXPECT_EQ(PolicyAgreement::IsCompleted(), c.completed);
    }
}

TEST(PolicyAgreement, SetDataStoresTheAnswersThenTellsTheListeners) {
    for (const bool personalized : {true, false}) {
        SCOPED_TRACE(personalized ? "personalised" : "not personalised");
        TestWorld w;
        std::vector<int> seen;
        // Reads the setting inside the callback: an event raised before the answer was stored
        // would record the default, -1.
        PolicyAgreement::OnDataSet.get().Subscribe([&] { seen.push_back(Settings::GetInt("personalized", -1)); });
        PolicyAgreement::SetData(15, personalized);
        EXPECT_TRUE(PolicyAgreement::IsCompleted());
        EXPECT_EQ(Settings::GetInt("age", -1), 15);
        // Yes is 1 and no is 2. Both are non-zero, so a reader has to compare the number and not
        // test it for truth.
        EXPECT_EQ(Settings::GetInt("personalized", -1), personalized ? 1 : 2);
        EXPECT_EQ(seen, std::vector<int>{personalized ? 1 : 2}) << "raised once, after the answers are stored";
    }
}

TEST(PrivacyPanel, TheAgeLabelMarksTheSlidersMaximumWithAPlus) {
    struct Case {
        float value;
        float maximum;
        const char* shown;
    };
    // Fractions are cut off, not rounded: 17.9 of 18 shows 17 and gets no plus. The 21 row shows
    // that the plus depends on the slider's own maximum, not on a fixed 18.
    const Case cases[] = {{12, 18, "12"}, {18, 18, "18+"}, {17.9f, 18, "17"}, {1, 18, "1"}, {21, 21, "21+"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.maximum));
        TestWorld w;
        PrivacyPanel* panel = nullptr;
        w.world.Build([&] {
            engine::GameObject* object = engine::CreateObject("Panel");
            panel = object->AddComponent<PrivacyPanel>();
            panel->ageSlider = object->AddComponent<engine::Slider>();
            panel->ageSlider->maxValue = c.maximum;
            // Sets the value without a change event, so the text checked below has to come from
            // the panel's own first frame.
            panel->ageSlider->SetValueWithoutNotify(c.value);
            panel->ageText = object->AddComponent<engine::RichTextLabel>();
        });
        w.world.Step();
        EXPECT_EQ(panel->ageText->GetText(), c.shown) << "shown on the panel's first frame";
    }
}

TEST(AgreementCheck, AsksOnTheFirstFrameAndAcceptingStoresTheScreensAnswers) {
    AgreementWorld w;
    w.world.OpenScene(0);
    EXPECT_TRUE(w.Panels().empty()) << "not before the scene's first frame";
    w.world.Step();
    ASSERT_EQ(w.Panels().size(), 1u);
    PrivacyPanel* panel = w.Panels().front();
    EXPECT_EQ(PolicyAgreement::Canvas.get().get(), &panel->gameObject());
    w.world.Step();
    EXPECT_EQ(panel->ageText->GetText(), "1") << "the slider starts at its lowest age";
    EXPECT_FALSE(panel->personalizedTgl->isOn()) << "personalised ads start switched off";

    panel->ageSlider->SetValue(18);
    EXPECT_EQ(panel->ageText->GetText(), "18+");
    // The label shows 14, and 14 is also what accepting stores below, so the player sees the age
    // that is kept.
    panel->ageSlider->SetValue(14.6f);
    EXPECT_EQ(panel->ageText->GetText(), "14");

    PolicyAgreement::SpawnScreen();
    EXPECT_EQ(w.Panels().size(), 1u) << "a shown screen is not shown twice";

    // The answers are there as soon as the click returns; the screen is looked for only after
    // another step.
    engine::GameObject::Find("Accept")->GetComponent<engine::Button>()->Click();
    EXPECT_EQ(Settings::GetInt("PolicyAccept"), 1);
    EXPECT_EQ(Settings::GetInt("age"), 14);
    EXPECT_EQ(Settings::GetInt("personalized"), 2) << "toggle off stores 2, not 0";
    w.world.Step();
    EXPECT_TRUE(w.Panels().empty()) << "accepting removes the screen";
    EXPECT_FALSE(PolicyAgreement::Canvas.get());

    // Opening the menu afresh creates a new check, which now finds the stored 1 and spawns
    // nothing.
    w.world.OpenScene(0);
    w.world.Step();
    EXPECT_TRUE(w.Panels().empty()) << "not asked again once given";
}

TEST(AgreementCheck, AScreenLeftOpenGoesWithItsSceneAndIsAskedForAgain) {
    AgreementWorld w;
    w.world.OpenScene(0);
    w.world.Step();
    ASSERT_EQ(w.Panels().size(), 1u);
    // Leaves without an answer. The screen belongs to the menu scene and goes with it.
    w.world.OpenScene(1);
    w.world.Step();
    EXPECT_TRUE(w.Panels().empty());
    EXPECT_FALSE(PolicyAgreement::Canvas.get());
    // Called directly because this scene has no check. It works only if the reference to the old
    // screen has been cleared; otherwise the call would take that screen as still shown and do
    // nothing.
    PolicyAgreement::SpawnScreen();
    EXPECT_EQ(w.Panels().size(), 1u) << "a new screen in the scene that is open now";
    EXPECT_FALSE(PolicyAgreement::IsCompleted());
}

}  // namespace
