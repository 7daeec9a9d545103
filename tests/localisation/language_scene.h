/*
 * Builds the small world shared by the localisation tests: a TestWorld with a chosen device
 * language, plus shortcuts to add a manager or a labelled marker and to read back the label and
 * the stored setting. Adding a manager can store a language at once, so a test prepares settings
 * and early markers first.
 */
#pragma once
#include <memory>
#include <string>

#include "localisation/image_language.h"
#include "localisation/language_manager.h"
#include "localisation/text_language.h"
#include "platform/ui.h"
#include "support/test_world.h"

// A test world whose device reports `systemLanguage`, with helpers for labelled text markers.
struct LanguageScene : TestWorld {
    explicit LanguageScene(std::string systemLanguage = "English") : TestWorld(true, Device(std::move(systemLanguage))) {}

    VoskelTranslation::LanguageManager* AddManager(std::shared_ptr<engine::Font> font = nullptr) {
        auto* manager = world.CreateObject("Language")->AddComponent<VoskelTranslation::LanguageManager>();
        // The font arrives after the component was added, so a refresh made during the adding runs
        // without it.
        manager->font = std::move(font);
        return manager;
    }

    // A marker on a rich text label that shows `shown` now.
    VoskelTranslation::TextLanguage* AddMarker(const std::string& name, const std::string& ru, const std::string& eng,
                                               const std::string& shown = "as authored") {
        auto* object = world.CreateObject(name);
        object->AddComponent<engine::RichTextLabel>()->SetText(shown);
        auto* marker = object->AddComponent<VoskelTranslation::TextLanguage>();
        marker->_textRU = ru;
        marker->_textENG = eng;
        return marker;
    }

    // The marker's object must carry a RichTextLabel, since the result of GetComponent is used
    // unchecked.
    static std::string Shown(const VoskelTranslation::TextLanguage& marker) {
        return marker.GetComponent<engine::RichTextLabel>()->GetText();
    }

    std::string StoredLanguage() const {
        auto value = settings->Get("Language");
        // The placeholder keeps a missing setting distinct from an empty string. A value of
        // another type would make std::get throw.
        if (!value) return "(absent)";
        return std::get<std::string>(*value);
    }

private:
    // Static, because the constructor calls it to build the base class argument, before any part
    // of the object exists.
    static engine::DeviceInfo Device(std::string systemLanguage) {
        engine::DeviceInfo info;
        info.systemLanguage = std::move(systemLanguage);
        return info;
    }
};
