/*
 * Wears a prop down by collision impulse and, when its health runs out, pays a chaos reward and
 * replaces it with its wreck. Each collision takes its damage first, then either shows a dent
 * effect or bursts the prop.
 */
#include "challenges/destructable_health.h"

#include "challenges/chaos_manager.h"
#include "platform/numbers.h"

void DestructableHealth::OnCollisionEnter(const engine::Collision& collision) {
    if (burst || health < 0) return;
    // An impulse of 5000 takes 100 health, which at the default threshold shows no effect because
    // the check is strict.
    const float damage = glm::length(collision.impulse) / 50.0f;
    health -= damage;
    const engine::Vector3 contact = collision.contactCount() > 0 ? collision.GetContact(0).point : transform().position();
    const engine::Vector3 effectAt = contact + engine::Vector3(0, 1, 0);
    if (health > 0) {
        if (damage > damageVFXThreshold) SpawnDamage(effectAt);
        return;
    }
    burst = true;
    // The reward follows the threshold, not the final hit: 100 by default gives 300.
    if (ChaosManager* chaos = ChaosManager::Instance()) chaos->IncreaseChaos(3 * num::TruncToInt(damageVFXThreshold));
    SpawnDamage(effectAt);
    SpawnWreck();
}

void DestructableHealth::SpawnDamage(engine::Vector3 point) {
    if (!DamageTemplate) return;
    engine::GameObject* effect =
        engine::Instantiate(DamageTemplate, point, engine::Quaternion(1, 0, 0, 0), transform().parent());
    // The burst's effect is bigger than a dent's.
    if (health < 0) effect->transform().SetLocalScale(engine::Vector3(1.9f));
    engine::Destroy(effect, 2);
}

void DestructableHealth::SpawnWreck() {
    if (DestroyedTemplate) {
        engine::Instantiate(DestroyedTemplate, transform().position(), transform().rotation(), transform().parent());
    }
    engine::Destroy(&gameObject());
}
