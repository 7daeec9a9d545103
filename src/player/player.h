#pragma once
#include "platform/event.h"
#include "platform/routines.h"
#include "platform/scene.h"

// Lets the objects on the guarded layer pass through each other for a while of real time
// after the scene starts and after every change of the player's car, so that cars placed
// on top of each other do not fly apart.
class Player : public engine::Component {
public:
    static constexpr int kGuardedLayer = 6;
    static constexpr float kGuardSeconds = 10;

    static engine::WorldLocal<engine::Ref<Player>> Instance;
    engine::RoutineHandle waitingCollision;

    // Switches the collisions off and (re)starts the timer that switches them on again.
    void StartResetCollision();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    engine::Routine WaitCollision();
    engine::Subscription carSelected;
};
