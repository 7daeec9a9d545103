#pragma once
#include <string>

#include "platform/physics.h"
#include "platform/routines.h"
#include "platform/scene.h"

class HealthBar;

// Makes a car a player: health, death and regeneration, its tag and health bar, emotes, and
// the values and one-shot flags that go into the local player's ticks.
class PlayerGameObject : public engine::Component {
public:
    // The local player; set by the start routine of a local car, so the newest one wins.
    static engine::WorldLocal<engine::Ref<PlayerGameObject>> Instance;

    // A remote player's current car model; empty for the local player.
    engine::Ref<engine::GameObject> mp_model;
    bool IsPlayerSelf = true;
    int Health = 100;
    int StartHealth = 100;
    engine::Ref<HealthBar> healthBar;
    engine::Ref<engine::Rigidbody> RB;
    // Game clock; a death sets it into the future to make the player briefly immune.
    float lastDmgTime = 0;
    engine::Ref<engine::Transform> billboard;
    engine::RoutineHandle healthRegen;
    static engine::WorldLocal<engine::Template> billboardTemplate;
    // The load is attempted once even when it yields nothing.
    static engine::WorldLocal<bool> billboardInited;
    bool teleported = false;
    bool porfileChanged = false;
    bool carRestored = false;
    bool healthChanged = false;

    void TakeDamage(int dmg);
    void Die();
    void StartHealthRegen();
    void DisplayHealt(int healtNow, int healtMax);
    void InitBillBoard();
    void InitHealthBar();
    static engine::Template GetBillboardTemplate();

    void SetTeleported();
    // A profile change always travels with a teleport.
    void SetProfileChanged();
    void SetRestored();
    // Each returns its flag and clears it.
    bool Teleported();
    bool ProfileChanged();
    bool PlayerRestored();
    bool PlayerHealthChange();

    void SetSkin();
    void SetNewPet();
    void RemovePet();
    void ReportToMP();

    // The transform part of one tick, "_" and the velocity part included.
    std::string GetTransformData() const;
    // The velocity part of one tick, or empty text.
    std::string GetAdditionalData() const;
    std::string GetHealthString() const;

    // Shows the emote above this player for 5 seconds; a negative id shows nothing.
    void Emote(int _emoteID);

    void Start() override;

private:
    engine::Routine StartProcessing();
    engine::Routine DieProcessing();
    engine::Routine HealthRegen();
    void ReportRespawn(int carIndex);
};
