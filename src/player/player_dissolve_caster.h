#pragma once
#include "platform/scene.h"

// Flips between 0 and 1 on every physics step.
class PlayerDissolveCaster : public engine::Component {
public:
    int counter = 0;

    void FixedUpdate() override { counter = counter == 0 ? 1 : 0; }
};
