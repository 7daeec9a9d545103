#include "services/main_menu.h"

#include <string>

#include "platform/numbers.h"
#include "platform/settings.h"
#include "services/game_analytics.h"
#include "services/global_volume_manager.h"

namespace {

// The label shows the number alone, truncated: 0.555 reads 55.
std::string Percent(float volume) { return std::to_string(num::TruncToInt(volume * 100)); }

}  // namespace

void MainMenu::Start() {
    audioVolume = engine::Settings::GetFloat("Volume", 0.5f);
    // Without notify: opening the menu stores nothing.
    if (slider) slider->SetValueWithoutNotify(audioVolume);
    // Through the mute keeper: an interstitial on the way back here would otherwise restore the
    // volume it found, which the pause screen had silenced.
    GlobalVolumeManager::SetNewVolume(audioVolume);
    if (volumeText) volumeText->SetText(Percent(audioVolume));
}

void MainMenu::SetVolume(float v) {
    if (volumeText) volumeText->SetText(Percent(v));
    engine::Settings::SetFloat("Volume", v);
    GlobalVolumeManager::SetNewVolume(v);
}

void MainMenu::StartLevel(int i) {
    if (Analytics::GameAnalytics::gameAnalytics.get()) Analytics::GameAnalytics::gameAnalytics->StartLevel(i);
    engine::SceneManager::LoadScene(i);
}
