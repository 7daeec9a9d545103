/*
 * Runs a timed collision guard for one layer. Start and the car selection event both lead to
 * StartResetCollision, which turns collisions within the layer off and starts WaitCollision to
 * turn them on again.
 */
#include "player/player.h"

#include "platform/physics.h"
#include "platform/vehicle.h"

engine::WorldLocal<engine::Ref<Player>> Player::Instance;

void Player::Awake() {
    if (!engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstKeeps)) return;
    if (GameController* game = GameController::Find()) {
        carSelected = game->OnPlayerCarSelected.Listen(*this, [](CarController&) {
            if (Player* player = Instance.get().get()) player->StartResetCollision();
        });
    }
}

void Player::Start() { StartResetCollision(); }

void Player::StartResetCollision() {
    engine::Physics::IgnoreLayerCollision(kGuardedLayer, kGuardedLayer, true);
    // The old timer must stop first, or it would end the new guard early: after a car change at
    // second 7, collisions would return at second 10 instead of 17.
    if (waitingCollision) StopRoutine(waitingCollision);
    waitingCollision = StartRoutine(WaitCollision());
}

void Player::OnDestroy() {
    // The setting outlives the scene: a guard cut short must not leave it switched off.
    if (Instance.get().get() == this && waitingCollision && IsRunning(waitingCollision)) {
        engine::Physics::IgnoreLayerCollision(kGuardedLayer, kGuardedLayer, false);
    }
}

engine::Routine Player::WaitCollision() {
    co_await engine::WaitRealtime{kGuardSeconds};
    engine::Physics::IgnoreLayerCollision(kGuardedLayer, kGuardedLayer, false);
    waitingCollision.Reset();
}
