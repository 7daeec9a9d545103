#pragma once
#include "platform/animation.h"
#include "platform/math.h"
#include "platform/scene.h"

// Drives an animated remote figure's "State" from its movement: 0 standing, 1 moving,
// 2 rising or falling.
class MP_Player_Animator : public engine::Component {
public:
    engine::Ref<engine::Animator> animator;
    // Position at the previous measurement.
    engine::Vector3 lastPos{0};
    // Frames skipped between measurements.
    int skips = 2;
    int skipped = 0;

    void Setup(engine::Animator* _animator);

    void Update() override;
};
