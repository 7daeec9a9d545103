/*
 * Picks the animation state from the distance moved since the last measurement, taken once every
 * `skips` + 1 frames.
 */
#include "remote/mp_player_animator.h"

#include "platform/random.h"

namespace {
// Distances per measurement, not speeds: with 2 skips at 60 frames a second, 0.07 units in 0.05 s
// means 1.4 units a second.
constexpr float kStandingBelow = 0.07f;
constexpr float kClimbingAbove = 0.2f;
}  // namespace

void MP_Player_Animator::Setup(engine::Animator* _animator) {
    animator = _animator;
    if (animator) animator->SetEnabled(true);
    // figures set up together measure on different frames
    skipped = skips > 0 ? engine::Random::Range(0, skips) : 0;
}

void MP_Player_Animator::Update() {
    if (++skipped <= skips) return;
    skipped = 0;
    if (!animator) return;
    const engine::Vector3 now = transform().position();
    const engine::Vector3 moved = now - lastPos;
    lastPos = now;
    int state = 1;
    if (glm::length(moved) < kStandingBelow) {
        state = 0;
    } else if (moved.y > kClimbingAbove || moved.y < -kClimbingAbove) {
        state = 2;
    }
    animator->SetInteger("State", state);
}
