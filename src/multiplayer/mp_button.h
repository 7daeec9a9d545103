#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// The online/offline toggle with its coloured indicator: green while the multiplayer manager
// reports, red otherwise. Clicks of a Button on the same object reach OnClick_OpenMPTab.
class MPButton : public engine::Component {
public:
    engine::Ref<engine::Image> inicatorImg;

    void Awake() override;
    void Start() override;

    // Without a multiplayer manager the button removes its scene object.
    void UpdateState();
    void OnClick_OpenMPTab();
};
