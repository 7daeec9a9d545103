#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// Shows the app's version on the label of its own scene object.
class VersionChecker : public engine::Component {
public:
    engine::Ref<engine::RichTextLabel> versionText;

    void Start() override;
};
