// The machine-translation service's answer, read by the translator's batch pass: the texts of
// a batch come back joined by "'" inside the service's nested arrays.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "localisation/game_translator.h"
#include "localisation/language_scene.h"

using VoskelTranslation::GameTranslator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LanguageScene scene;
    const std::string answer = fuzz::Text(data, size);
    scene.http->SetResponder([&answer](const engine::CapturedRequest&) -> std::optional<engine::ScriptedHttp::Reply> {
        return engine::ScriptedHttp::Reply::Answer(answer);
    });
    auto* translator = scene.world.CreateObject("Translator")->AddComponent<GameTranslator>();
    std::vector<engine::GameObject*> objects;
    for (const char* shown : {"Garage", "Drift score", "Time left"}) {
        engine::GameObject* object = scene.world.CreateObject(shown);
        object->AddComponent<engine::RichTextLabel>()->SetText(shown);
        objects.push_back(object);
    }
    const engine::RoutineHandle pass = translator->StartTranslationProcess(objects);
    // An answered request ends its batch at once, whatever the answer says.
    for (int frame = 0; frame < 20 && translator->IsRunning(pass); ++frame) scene.world.Step(0.05);
    FUZZ_CHECK(!translator->IsRunning(pass));
    for (engine::GameObject* object : objects) {
        const auto* marker = object->GetComponent<VoskelTranslation::TextLanguage>();
        // No label loses its English text, whatever came back for its Russian one.
        FUZZ_CHECK(marker == nullptr || !marker->_textENG.empty());
    }
    return 0;
}
