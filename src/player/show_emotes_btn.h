#pragma once
#include "platform/scene.h"

// The button that opens the emote screen; it removes itself where the scene has no emotes.
class ShowEmotesBtn : public engine::Component {
public:
    void OnClick_ShowEmotes();

    void Awake() override;
    void Start() override;
};
