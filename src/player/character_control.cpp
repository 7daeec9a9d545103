/*
 * Each frame turns mouse movement into camera pitch and body yaw, then walks the body along its
 * new heading, using the camera and controller that Start looked up.
 */
#include "player/character_control.h"

#include <algorithm>

#include "platform/input.h"

void CharacterControl::Start() {
    engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
    charController = GetComponent<engine::CharacterController>();
    cam = transform().Find("Camera");
}

void CharacterControl::Update() {
    const float x = engine::Input::GetAxisRaw("Mouse X");
    const float y = engine::Input::GetAxisRaw("Mouse Y");
    xRotation -= y;
    if (cam) cam->SetLocalRotation(engine::Euler({std::clamp(xRotation, -kPitchLimit, kPitchLimit), 0, 0}));
    transform().Rotate({0, x, 0}, engine::Space::Self);

    engine::Vector3 direction = transform().right() * engine::Input::GetAxis("Horizontal") +
                                transform().forward() * engine::Input::GetAxis("Vertical");
    // Two full axes add up to length 1.41, which is cut to 1 so diagonals are no faster; shorter
    // input keeps its length and walks slower.
    if (glm::length(direction) > 1) direction = glm::normalize(direction);
    const float pace = speed * (engine::Input::GetKey(engine::KeyCode::LeftShift) ? kSprintFactor : 1);
    if (charController) charController->SimpleMove(direction * pace);
}
