#pragma once
#include "platform/scene.h"

// Sets the view distance of its object's camera and the scene's fog by the graphics quality.
class CameraController : public engine::Component {
public:
    void Start() override;
};
