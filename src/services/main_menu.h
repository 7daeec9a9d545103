#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// The main menu: the master volume slider and the buttons that open the levels.
class MainMenu : public engine::Component {
public:
    float audioVolume = 0.5f;
    engine::Ref<engine::Slider> slider;
    engine::Ref<engine::RichTextLabel> volumeText;

    // The slider's value-changed event; v from 0 to 1.
    void SetVolume(float v);
    // The level buttons, with the level's build index.
    void StartLevel(int i);

    void Start() override;
};
