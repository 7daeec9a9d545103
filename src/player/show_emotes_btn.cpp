/*
 * Opens the emote screen on a click. The check for a manager waits until Start because
 * EmoteManager sets its instance in Awake.
 */
#include "player/show_emotes_btn.h"

#include "platform/ui.h"
#include "player/emote_manager.h"

void ShowEmotesBtn::Awake() {
    if (auto* button = GetComponent<engine::Button>()) button->onClick.Subscribe(*this, [this] { OnClick_ShowEmotes(); });
}

void ShowEmotesBtn::Start() {
    if (!EmoteManager::Instance.get()) engine::Destroy(&gameObject());
}

void ShowEmotesBtn::OnClick_ShowEmotes() {
    if (EmoteManager* emotes = EmoteManager::Instance.get().get()) emotes->ShowEmoteScreen();
}
