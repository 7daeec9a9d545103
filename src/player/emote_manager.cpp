/*
 * Looks emotes up by id, toggles the emote screen with the T key and passes on what the player
 * picks. A pick is shown at once over the local player and also stored in playerEmote until
 * GetPlayerEmote takes it. The sprite and template lookups both go through GetEmotePresetByID, so
 * they treat out-of-range ids alike.
 */
#include "player/emote_manager.h"

#include "platform/input.h"
#include "player/player_game_object.h"
#include "services/other_extentions.h"

engine::WorldLocal<engine::Ref<EmoteManager>> EmoteManager::Instance;

void EmoteManager::Awake() { engine::ClaimInstance(Instance, this, engine::InstanceRule::NewestTakes); }

const EmoteManager::EmotePreset* EmoteManager::GetEmotePresetByID(int emoteID) const {
    if (emoteID < 0 || _emotePresets.empty()) return nullptr;
    auto index = static_cast<std::size_t>(emoteID);
    // ids received from other players may lie past the table
    if (index >= _emotePresets.size()) index = 0;
    return &_emotePresets[index];
}

std::shared_ptr<engine::Sprite> EmoteManager::GetSpriteWithID(int emoteID) const {
    const EmotePreset* preset = GetEmotePresetByID(emoteID);
    return preset ? preset->Sprite : nullptr;
}

engine::Template EmoteManager::GetTemplateByID(int emoteID) const {
    const EmotePreset* preset = GetEmotePresetByID(emoteID);
    return preset ? preset->Template : engine::Template();
}

bool EmoteManager::IsScreenVisible() const { return _emoteContainer && _emoteContainer->activeSelf(); }

void EmoteManager::ShowEmoteScreen() {
    if (!IsScreenVisible()) Show(_emoteContainer);
}

void EmoteManager::CloseScreen() { Hide(_emoteContainer); }

void EmoteManager::PickEmoteWithID(int emoteID) {
    if (emoteID < 0) return;
    // Only one pick is kept: a second one made before GetPlayerEmote is called replaces the first.
    playerEmote = emoteID;
    if (PlayerGameObject* player = PlayerGameObject::Instance.get().get()) player->Emote(emoteID);
    CloseScreen();
}

int EmoteManager::GetPlayerEmote() {
    if (playerEmote <= 0) return 0;
    int emote = playerEmote;
    // Cleared on reading so that a pick is handed out once: after picking 3, the first call gives
    // 3 and the next 0.
    playerEmote = 0;
    return emote;
}

void EmoteManager::Update() {
    if (!engine::Input::keyboardPresent() || !engine::Input::GetKeyDown(engine::KeyCode::T)) return;
    if (IsScreenVisible()) {
        CloseScreen();
    } else {
        ShowEmoteScreen();
    }
}
