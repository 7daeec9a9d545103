/*
 * Connects one button to the emote manager: its picture comes from the preset table and a click
 * picks its emoteID.
 */
#include "player/emote_btn.h"

#include "player/emote_manager.h"

void EmoteBtn::Awake() {
    if (auto* button = GetComponent<engine::Button>()) button->onClick.Subscribe(*this, [this] { OnClick_SelectEmote(); });
}

void EmoteBtn::Start() {
    // Read in Start because the manager registers itself in Awake.
    EmoteManager* emotes = EmoteManager::Instance.get().get();
    if (_image && emotes) _image->sprite = emotes->GetSpriteWithID(emoteID);
}

void EmoteBtn::OnClick_SelectEmote() {
    if (EmoteManager* emotes = EmoteManager::Instance.get().get()) emotes->PickEmoteWithID(emoteID);
}
