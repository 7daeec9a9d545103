#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// A button of the emote screen for one emote.
class EmoteBtn : public engine::Component {
public:
    int emoteID = 0;
    engine::Ref<engine::Image> _image;

    void OnClick_SelectEmote();

    void Awake() override;
    void Start() override;
};
