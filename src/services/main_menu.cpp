#include "services/main_menu.h"

#include <string>

#include "platform/audio.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "services/game_analytics.h"

namespace {

// The label shows the number alone, truncated: 0.555 reads 55.
std::string Percent(float volume) { return std::to_string(num::TruncToInt(volume * 100)); }

}  // namespace

void MainMenu::Start() {
    audioVolume = engine::Settings::GetFloat("Volume", 0.5f);
    // Without notify: opening the menu stores nothing.
    if (slider) slider->SetValueWithoutNotify(audioVolume);
    engine::AudioListener::SetVolume(audioVolume);
    if (volumeText) volumeText->SetText(Percent(audioVolume));
}

void MainMenu::SetVolume(float v) {
    if (volumeText) volumeText->SetText(Percent(v));
    engine::Settings::SetFloat("Volume", v);
    engine::AudioListener::SetVolume(v);
}

void MainMenu::StartLevel(int i) {
    if (Analytics::GameAnalytics::gameAnalytics.get()) Analytics::GameAnalytics::gameAnalytics->StartLevel(i);
    engine::SceneManager::LoadScene(i);
}
