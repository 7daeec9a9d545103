#pragma once
#include "platform/scene.h"

namespace engine {
class World;
}

namespace content {

// The "Canvas - Agreement" screen: a panel with the age slider (0 to 18, where 18 reads 18+),
// the personalised-ads toggle and the accept button.
engine::Template AgreementCanvasTemplate();
// Registers the screen with `world` unless it already has one.
void RegisterAgreementCanvas(engine::World& world);

// For a scene builder: on the scene's first frame the agreement screen is shown when the
// player has not accepted it yet. Registers the screen with the current world if needed.
engine::GameObject* AddAgreementCheck();

}  // namespace content
