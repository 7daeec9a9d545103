/*
 * Builds the main menu in two parts: first the objects for language, ads, analytics, rating and
 * the agreement check, then one canvas with everything the player sees. The MainMenu component on
 * that canvas receives the slider's changes and the level buttons' clicks. The record, drift and
 * volume labels are made without text and handed to the components that own those values, while
 * the captions get their text here.
 */
#include "content/main_menu_scene.h"

#include <string>
#include <vector>

#include "challenges/drift_level_stat.h"
#include "challenges/record_main_menu.h"
#include "content/agreement_canvas.h"
#include "content/chaos_level.h"
#include "content/delivery_level.h"
#include "content/drift_level.h"
#include "content/garage_scene.h"
#include "content/text_table.h"
#include "engine/world.h"
#include "localisation/language_manager.h"
#include "platform/ui.h"
#include "services/app_rating.h"
#include "services/game_analytics.h"
#include "services/main_menu.h"
#include "services/version_checker.h"

namespace content {

namespace {

// With no text given, SetText is not called at all; the labels for values such as the money and
// the best score are made that way.
engine::RichTextLabel* Label(std::string name, engine::Transform& parent, std::string text = {}) {
    auto* label = engine::CreateObject(std::move(name), &parent)->AddComponent<engine::RichTextLabel>();
    if (!text.empty()) label->SetText(std::move(text));
    return label;
}

// The caption serves three times, as the object's name, the label's text and the key to finding
// the button by name, so it is copied and not moved. The callback copies the build index but
// refers to the menu, which therefore has to live as long as the button; both sit under the same
// canvas.
void AddLevelButton(MainMenu& menu, engine::Transform& parent, std::string caption, int buildIndex) {
    engine::GameObject* object = engine::CreateObject(caption, &parent);
    object->AddComponent<engine::Image>();
    Label("Caption", object->transform(), caption);
    object->AddComponent<engine::Button>()->onClick.Subscribe(menu, [&menu, buildIndex] { menu.StartLevel(buildIndex); });
}

void AddRecords(engine::Transform& parent) {
    engine::GameObject* records = engine::CreateObject("Records", &parent);
    auto* record = records->AddComponent<RecordMainMenu>();
    Label("Money Caption", records->transform(), "Money");
    record->mainText = Label("Money", records->transform());
    // Entry i is build index i + 1: only the chaos level keeps a record there.
    record->text.resize(kChaosLevel);
    Label("Chaos Caption", records->transform(), "Chaos record");
    // The resize above makes kChaosLevel - 1 the last valid entry, so it has to come before this
    // write. The entries ahead of it stay empty: entry 0, for instance, would be the garage, build
    // index 1, which has no label here.
    record->text[kChaosLevel - 1] = Label("Chaos Record", records->transform());

    engine::GameObject* card = engine::CreateObject("Drift Card", &parent);
    auto* drift = card->AddComponent<DriftLevelStat>();
    // The card is tied to its level by build index, here 3, so it follows the constant if the
    // drift level is renumbered.
    drift->levelSeed = kDriftLevel;
    Label("Drift Caption", card->transform(), "Drift record");
    drift->bestScoreT = Label("Best Score", card->transform());
    drift->bestTimeT = Label("Best Time", card->transform());
}

void BuildMainMenu() {
    engine::CreateObject("Language")->AddComponent<VoskelTranslation::LanguageManager>();
    AddAdsManager();
    engine::CreateObject("Analytics")->AddComponent<Analytics::GameAnalytics>();
    engine::CreateObject("App Rating")->AddComponent<AppRating>();
    AddAgreementCheck();

    engine::GameObject* canvas = engine::CreateObject("Main Menu");
    canvas->AddComponent<engine::Canvas>()->anchor = engine::ScreenAnchor::Center;
    auto* menu = canvas->AddComponent<MainMenu>();

    auto* slider = engine::CreateObject("Volume Slider", &canvas->transform())->AddComponent<engine::Slider>();
    // The link runs both ways: the slider reports each change to the menu, and the menu keeps the
    // slider and the volume label in its own fields.
    slider->onValueChanged.Subscribe(*menu, [menu](float v) { menu->SetVolume(v); });
    menu->slider = slider;
    menu->volumeText = Label("Volume Text", canvas->transform());

    AddLevelButton(*menu, canvas->transform(), "Garage", kGarageScene);
    AddLevelButton(*menu, canvas->transform(), "Drift", kDriftLevel);
    AddLevelButton(*menu, canvas->transform(), "Chaos", kChaosLevel);
    AddLevelButton(*menu, canvas->transform(), "Delivery", kDeliveryLevel);
    AddRecords(canvas->transform());

    engine::GameObject* version = engine::CreateObject("Version", &canvas->transform());
    version->AddComponent<engine::RichTextLabel>();
    // The checker shares its object with the label, which is already there when the checker is
    // added.
    version->AddComponent<VersionChecker>();
}

}  // namespace

void RegisterMainMenuScene(engine::World& world) {
    // The builder captures nothing, since the menu needs neither the city options nor the car
    // list.
    world.RegisterScene(kMainMenuScene, "Main Menu", [] {
        BuildMainMenu();
        ApplyTextTable();
    });
}

}  // namespace content
