#pragma once
#include "platform/scene.h"
#include "platform/ui.h"

// Turns off the developer console's canvas on its own scene object.
class ConsoleHider : public engine::Component {
public:
    engine::Ref<engine::Canvas> canvas;

    void Start() override;
};
