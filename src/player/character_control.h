#pragma once
#include "platform/physics.h"
#include "platform/scene.h"

// First-person walking: the keyboard moves, the mouse looks, left Shift sprints.
class CharacterControl : public engine::Component {
public:
    static constexpr float kPitchLimit = 70;
    static constexpr float kSprintFactor = 1.4f;

    float speed = 6;
    // Not clamped itself: looking past the limit has to be undone before the camera moves back.
    float xRotation = 0;
    engine::Ref<engine::Transform> cam;
    engine::Ref<engine::CharacterController> charController;

    void Start() override;
    void Update() override;
};
