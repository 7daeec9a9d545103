#pragma once
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

// A prop with hit points: every collision takes |impulse| / 50 of them, a strong hit shows a
// damage effect, and the prop bursts into its wreck once none are left.
class DestructableHealth : public engine::Component {
public:
    float health = 1000;
    float damageVFXThreshold = 100;
    engine::Template DamageTemplate;
    engine::Template DestroyedTemplate;

    bool hasBurst() const { return burst; }

    void OnCollisionEnter(const engine::Collision& collision) override;

private:
    void SpawnDamage(engine::Vector3 point);
    void SpawnWreck();

    // Set at the burst: the object goes only at the frame's end, and a later step's collision
    // must not burst it (and pay for it) again.
    bool burst = false;
};
