#pragma once
#include <vector>

#include "multiplayer/tick_codec.h"
#include "platform/scene.h"

class PlayerGameObject;

// Carries out the events that arrive inside a remote player's ticks (emote, health display,
// damage restore, profile change) when the interpolator makes their tick its target.
class MP_PlayerActions : public engine::Component {
public:
    // The one on this object, else the one on its parent; found when the component is created.
    engine::Ref<PlayerGameObject> playerGameObject;

    void PerformActions(const std::vector<TickCodec::OnlineAction>& onlineActions);
    // Malformed data skips this action only, with an error line.
    void PerformAction(const TickCodec::OnlineAction& action);

    void Awake() override;
};
