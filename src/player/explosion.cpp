/*
 * Sets off a blast when an object tagged Car hits this one, or when Explode is called directly.
 * Explode plays the sound, spawns the effect, pushes the bodies in range and shows the sphere;
 * GrowSphere then enlarges the sphere frame by frame and finally deactivates both it and the
 * explosive.
 */
#include "player/explosion.h"

#include "platform/random.h"
#include "platform/time.h"

void Explosion::Start() {
    if (sphere) sphere->SetActive(false);
}

void Explosion::OnCollisionEnter(const engine::Collision& collision) {
    if (collision.gameObject && collision.gameObject->CompareTag("Car")) Explode();
}

void Explosion::PlayExplosionSource() {
    if (!explosionSource) return;
    explosionSource->volume = 0.3f;
    explosionSource->pitch = engine::Random::Range(2.0f, 3.25f);
    explosionSource->Play();
}

void Explosion::Explode() {
    PlayExplosionSource();
    const engine::Vector3 position = transform().position();
    const std::vector<engine::Collider*> inRange = engine::Physics::OverlapSphere(position, radius);

    engine::Vector3 spawnAt = position;
    engine::Quaternion spawnRotation = transform().rotation();
    if (spawnPoint) {
        spawnAt = spawnPoint->transform().position();
        spawnRotation = spawnPoint->transform().rotation();
    }
    if (FX) engine::Instantiate(FX, spawnAt, spawnRotation);

    const engine::Vector3 centre = isCar ? spawnAt : position;
    // Collected before the pushes: the list holds colliders, one push for each.
    std::vector<engine::Ref<engine::Collider>> colliders(inRange.begin(), inRange.end());
    for (const engine::Ref<engine::Collider>& collider : colliders) {
        if (!collider) continue;
        if (engine::Rigidbody* body = collider->attachedRigidbody()) {
            body->AddExplosionForce(force, centre, radius, 1);
        }
    }

    if (sphere) {
        sphere->SetActive(true);
        // Moved up to the explosive's own parent, so the sphere does not hang under the explosive
        // while it grows.
        sphere->transform().SetParent(transform().parent(), true);
    }
    // without a sphere the explosive still goes
    StartRoutine(GrowSphere());
}

engine::Routine Explosion::GrowSphere() {
    while (sphere && sphere->transform().localScale().x < 1) {
        // Scale grows by 2 per second at any frame rate, so from 0 it reaches 1 in about half a
        // second.
        sphere->transform().SetLocalScale(sphere->transform().localScale() + engine::Vector3(2 * engine::Time::deltaTime()));
        co_await engine::NextFrame{};
    }
    co_await engine::WaitSeconds{0.1f};
    // The sphere is no longer a child of the explosive, so it has to be switched off separately.
    if (sphere) sphere->SetActive(false);
    gameObject().SetActive(false);
}
