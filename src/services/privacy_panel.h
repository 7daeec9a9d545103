#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// The agreement screen's panel: the age slider with its label, the personalised-ads toggle and
// the accept button.
class PrivacyPanel : public engine::Component {
public:
    engine::Ref<engine::Slider> ageSlider;
    engine::Ref<engine::Toggle> personalizedTgl;
    engine::Ref<engine::RichTextLabel> ageText;

    // The slider's value-changed event.
    void UpdateAgeSlider();
    // The accept button.
    void OnClick_Accept();

    void Start() override;
};
