#pragma once
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/routines.h"
#include "platform/scene.h"

// An explosive: a car running into it sets off a blast that pushes nearby bodies away and
// shows a growing shock sphere, after which the explosive is gone.
class Explosion : public engine::Component {
public:
    float radius = 10;
    float force = 5000;
    // Where the effect appears; also the blast centre when the explosive is itself a car.
    engine::Ref<engine::GameObject> spawnPoint;
    engine::Template FX;
    engine::Ref<engine::GameObject> sphere;
    bool isCar = false;
    engine::Ref<engine::AudioSource> explosionSource;

    void Explode();
    void PlayExplosionSource();

    void Start() override;
    void OnCollisionEnter(const engine::Collision& collision) override;

private:
    engine::Routine GrowSphere();
};
