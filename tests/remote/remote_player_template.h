#pragma once
#include "platform/scene.h"
#include "remote/mp_player.h"

// The smallest remote player: the root with its MPPlayer and an extra-information panel that
// starts hidden.
inline engine::Template RemotePlayerTemplate() {
    return engine::Template("Remote Player", [](engine::GameObject& root) {
        auto* player = root.AddComponent<MPPlayer>();
        engine::GameObject* panel = engine::CreateObject("Extra Info", &root.transform());
        panel->SetActive(false);
        player->platfromPanel = panel;
    });
}
