/*
 * Checks how a language is chosen, stored under the "Language" setting and shown by markers, using
 * fresh LanguageScene worlds. The manager settles the language while it is being added: with
 * nothing stored it derives a code from the device language and refreshes the active markers,
 * otherwise it leaves the setting alone. After that a text marker changes at its own first frame
 * or at a switch that finds it active. The order of adding markers, adding the manager and
 * stepping the world therefore decides what each check sees.
 */
#include <gtest/gtest.h>

#include "language_scene.h"

namespace {

using VoskelTranslation::LanguageManager;

struct FirstRunCase {
    const char* systemLanguage;
    const char* stored;
    const char* shown;
};

// Of these device languages Russian alone gives "RU". Ukrainian, Belarusian and an unknown value
// all end as "ENG", so a related language gets no special treatment.
const FirstRunCase kFirstRuns[] = {
    {"Russian", "RU", "Старт"},
    {"German", "ENG", "Start"},
    {"English", "ENG", "Start"},
    {"Ukrainian", "ENG", "Start"},
    {"Belarusian", "ENG", "Start"},
    {"Unknown", "ENG", "Start"},
};

TEST(LanguageManager, FirstRunStoresTheSystemLanguageAndActiveMarkersShowIt) {
    for (const FirstRunCase& c : kFirstRuns) {
        SCOPED_TRACE(c.systemLanguage);
        LanguageScene scene(c.systemLanguage);
        // The marker has to exist before the manager is added, because the test wants it to be
        // found by the refresh that the first stored language triggers.
        auto* marker = scene.AddMarker("Title", "Старт", "Start");
        EXPECT_EQ(scene.StoredLanguage(), "(absent)");
        scene.AddManager();
        EXPECT_EQ(scene.StoredLanguage(), c.stored);
        // visited by the change itself, before its own first frame
        EXPECT_EQ(LanguageScene::Shown(*marker), c.shown);
        scene.world.Step();
        EXPECT_EQ(LanguageScene::Shown(*marker), c.shown);
    }
}

TEST(LanguageManager, AStoredLanguageWinsOverTheSystemLanguage) {
    const struct {
        const char* systemLanguage;
        const char* stored;
        const char* shownAfterFirstFrame;
    } cases[] = {{"Russian", "ENG", "Start"}, {"German", "RU", "Старт"},
                 {"Russian", "FR", "Start"}};  // any value but "RU" reads as English
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemLanguage);
        LanguageScene scene(c.systemLanguage);
        scene.settings->Set("Language", std::string(c.stored));
        auto* marker = scene.AddMarker("Title", "Старт", "Start");
        auto* manager = scene.AddManager();
        // Counting starts once the manager is in place, so it covers the frame below. That a
        // stored value causes no refresh on adding is shown by the label still reading "as
        // authored".
        int changes = 0;
        manager->onChangeLang.Subscribe([&] { ++changes; });
        EXPECT_EQ(scene.StoredLanguage(), c.stored);
        EXPECT_EQ(LanguageScene::Shown(*marker), "as authored");
        scene.world.Step();
        EXPECT_EQ(LanguageScene::Shown(*marker), c.shownAfterFirstFrame);
        EXPECT_EQ(changes, 0);
    }
}

TEST(LanguageManager, EachButtonStoresItsLanguageRefreshesActiveMarkersAndRaisesTheEvent) {
    LanguageScene scene;
    auto* manager = scene.AddManager();
    auto* title = scene.AddMarker("Title", "Гараж", "Garage");
    auto* hint = scene.AddMarker("Hint", "", "Tap to drive");
    // This step uses up the markers' first frame, so the texts checked below can come from the
    // switches alone.
    scene.world.Step();
    int changes = 0;
    manager->onChangeLang.Subscribe(*title, [&] { ++changes; });

    manager->ChangeLanguageToRU();
    EXPECT_EQ(scene.StoredLanguage(), "RU");
    EXPECT_EQ(LanguageScene::Shown(*title), "Гараж");
    EXPECT_EQ(LanguageScene::Shown(*hint), "");  // no Russian text: an empty label
    EXPECT_EQ(changes, 1);

    manager->ChangeLanguageToENG();
    EXPECT_EQ(scene.StoredLanguage(), "ENG");
    EXPECT_EQ(LanguageScene::Shown(*title), "Garage");
    EXPECT_EQ(LanguageScene::Shown(*hint), "Tap to drive");
    EXPECT_EQ(changes, 2);
}

TEST(LanguageManager, MarkersInactiveDuringASwitchKeepTheirTextUntilTheirFirstFrameOrTheNextSwitch) {
    LanguageScene scene;
    auto* manager = scene.AddManager();
    auto* active = scene.AddMarker("Active", "Да", "Yes");
    auto* hidden = scene.AddMarker("Hidden", "Нет", "No");
    auto* disabled = scene.AddMarker("Disabled", "Выход", "Exit");
    scene.world.Step();
    // Added after the step, this marker has not had its first frame yet, and it is deactivated
    // before it can get one. That pending frame is what sets it apart from the hidden marker
    // later.
    auto* unstarted = scene.AddMarker("Unstarted", "Ещё", "More");
    unstarted->gameObject().SetActive(false);
    hidden->gameObject().SetActive(false);
    // Disabling the component leaves its object active, and a switch still passes it by. An
    // inactive object and a disabled marker are thus skipped alike.
    disabled->SetEnabled(false);

    manager->ChangeLanguageToRU();
    EXPECT_EQ(LanguageScene::Shown(*active), "Да");
    EXPECT_EQ(LanguageScene::Shown(*hidden), "No");
    EXPECT_EQ(LanguageScene::Shown(*disabled), "Exit");
    EXPECT_EQ(LanguageScene::Shown(*unstarted), "as authored");

    // Activation alone brings no refresh: the first frame has passed for one of them only.
    hidden->gameObject().SetActive(true);
    unstarted->gameObject().SetActive(true);
    scene.world.Step();
    EXPECT_EQ(LanguageScene::Shown(*hidden), "No");
    EXPECT_EQ(LanguageScene::Shown(*unstarted), "Ещё");

    disabled->SetEnabled(true);
    // The stored language is already "RU" here, so going through "ENG" first makes the last call a
    // real change of language. Both markers are active and enabled by now and take part in it.
    manager->ChangeLanguageToENG();
    manager->ChangeLanguageToRU();
    EXPECT_EQ(LanguageScene::Shown(*hidden), "Нет");
    EXPECT_EQ(LanguageScene::Shown(*disabled), "Выход");
}

TEST(LanguageManager, ImageMarkersPickUpTheLanguageOnlyWhenTheyBecomeActive) {
    LanguageScene scene;
    auto* manager = scene.AddManager();
    auto ru = std::make_shared<engine::Sprite>(engine::Sprite{"logo_ru"});
    auto eng = std::make_shared<engine::Sprite>(engine::Sprite{"logo_eng"});
    engine::GameObject* logo = nullptr;
    // The sprites are assigned inside the callback so that they are in place when the marker picks
    // one. The image shows the English sprite right after Build, without a frame step.
    scene.world.Build([&] {
        logo = scene.world.CreateObject("Logo");
        logo->AddComponent<engine::Image>();
        auto* marker = logo->AddComponent<VoskelTranslation::ImageLanguage>();
        marker->_RU_Sprite = ru;
        marker->_ENG_Sprite = eng;
    });
    auto* image = logo->GetComponent<engine::Image>();
    EXPECT_EQ(image->sprite, eng);

    manager->ChangeLanguageToRU();
    scene.world.Step();
    EXPECT_EQ(image->sprite, eng);
    // Neither the switch nor a frame touched the image. Turning the object off and on makes the
    // marker read the stored language again.
    logo->SetActive(false);
    logo->SetActive(true);
    EXPECT_EQ(image->sprite, ru);
}

TEST(LanguageManager, TheFirstManagerKeepsTheInstanceAndALaterOneLeavesTheLanguageAlone) {
    LanguageScene scene("Russian");
    auto* first = scene.AddManager();
    first->ChangeLanguageToENG();
    // The device is Russian but "ENG" is stored by now, so a second manager that applied the
    // device language would show up as "RU".
    auto* second = scene.AddManager();
    EXPECT_EQ(LanguageManager::Instance.get().get(), first);
    EXPECT_EQ(scene.StoredLanguage(), "ENG");
    engine::Destroy(&first->gameObject());
    // Instance is read after a full frame has passed since Destroy. It is then empty although the
    // second manager still exists, so the role is not handed on.
    scene.world.Step();
    EXPECT_FALSE(LanguageManager::Instance.get());
    (void)second;
}

}  // namespace
