/*
 * Switches online play on or off with a click and colours the indicator from the manager's
 * IsOnline. Start sets the colour once; the click handler does not recolour it itself, so a later
 * change shows only after another UpdateState call.
 */
#include "multiplayer/mp_button.h"

#include "multiplayer/cool_multiplayer_manager.h"
#include "platform/log.h"

void MPButton::Awake() {
    if (engine::Button* button = GetComponent<engine::Button>()) {
        button->onClick.Subscribe(*this, [this] { OnClick_OpenMPTab(); });
    }
}

void MPButton::Start() { UpdateState(); }

void MPButton::UpdateState() {
    CoolMultiplayerManager* manager = CoolMultiplayerManager::Instance.get().get();
    if (!manager) {
        engine::Log::Debug("MP Button destroyed since no MultiplayerManager", this);
        engine::Destroy(&gameObject());
        // Leaves before the null manager would be dereferenced below.
        return;
    }
    if (inicatorImg) inicatorImg->color = manager->IsOnline() ? engine::kColorGreen : engine::kColorRed;
}

void MPButton::OnClick_OpenMPTab() {
    CoolMultiplayerManager* manager = CoolMultiplayerManager::Instance.get().get();
    if (!manager) return;
    if (manager->IsOnline()) {
        manager->PlayOffline();
    } else {
        manager->PlayOnline();
    }
}
