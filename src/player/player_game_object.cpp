/*
 * Runs one player's life on a car object: health and its display, emotes, and the texts and flags
 * for multiplayer ticks. Start launches StartProcessing, which sets the health, waits a frame,
 * reports a local car's index and then builds the tag before the health bar, because the bar is
 * parented to the tag. Damage, death and regeneration change Health, redraw the bar and raise
 * healthChanged, which PlayerHealthChange hands out and clears.
 */
#include "player/player_game_object.h"

#include <string>

#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/tick_codec.h"
#include "platform/log.h"
#include "platform/rendering.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "player/custom_billbord.h"
#include "player/emote_manager.h"
#include "player/health_bar.h"
#include "player/health_manager.h"

engine::WorldLocal<engine::Ref<PlayerGameObject>> PlayerGameObject::Instance;
engine::WorldLocal<engine::Template> PlayerGameObject::billboardTemplate;
engine::WorldLocal<bool> PlayerGameObject::billboardInited{false};

namespace {
// Times are in game seconds; kRegenStep is the health gained in each one-second step.
constexpr float kDamageInterval = 0.1f;
constexpr float kImmunityAfterDeath = 2;
constexpr float kRegenDelay = 5;
constexpr int kRegenStep = 10;
constexpr float kEmoteHeight = 2.85f;
constexpr float kEmoteScale = 1.2f;
constexpr float kEmoteSeconds = 5;
}  // namespace

void PlayerGameObject::Start() { StartRoutine(StartProcessing()); }

engine::Routine PlayerGameObject::StartProcessing() {
    if (IsPlayerSelf) Instance = this;
    Health = 100;
    StartHealth = 100;
    RB = GetComponent<engine::Rigidbody>();
    // By the next frame a HealthManager created along with this object has run its Awake, which
    // InitHealthBar relies on to find the template.
    co_await engine::NextFrame{};

    if (IsPlayerSelf) {
        if (auto* car = GetComponent<CarController>()) {
            GameController* cars = GameController::Find();
            int index = cars ? cars->IndexOf(*car) : -1;
            if (index < 0) {
                // a skin of -1 would be persisted and sent to every other player
                engine::Log::Error("Player car is not in the list of cars name:" + gameObject().name, &gameObject());
            } else {
                ReportRespawn(index);
            }
        } else {
            engine::Log::Error("Player Game Object does not have CarController name:" + gameObject().name, &gameObject());
        }
    }
    InitBillBoard();
    InitHealthBar();
}

void PlayerGameObject::TakeDamage(int dmg) {
    // A player already at zero takes no further hits, so they cannot start a second death.
    if (Health <= 0) return;
    // Hits within 0.1 seconds of the last counted one are dropped, not saved up. A death puts
    // lastDmgTime 2 seconds ahead, which makes this difference negative, so hits are refused for
    // 2.1 seconds from the death.
    if (engine::Time::time() - lastDmgTime < kDamageInterval) return;
    Health -= dmg;
    lastDmgTime = engine::Time::time();
    DisplayHealt(Health, StartHealth);
    healthChanged = true;
    if (Health <= 0) {
        StartRoutine(DieProcessing());
    } else {
        StartHealthRegen();
    }
}

// Starts the death directly, whatever the health or immunity.
void PlayerGameObject::Die() { StartRoutine(DieProcessing()); }

engine::Routine PlayerGameObject::DieProcessing() {
    lastDmgTime = engine::Time::time() + kImmunityAfterDeath;
    co_await engine::WaitSeconds{0.1f};
    co_await engine::WaitSeconds{0.25f};
    // Health is full again about 0.35 seconds after the death, while the immunity set above still
    // has some 1.75 seconds to run.
    Health = StartHealth;
    DisplayHealt(StartHealth, StartHealth);
    healthChanged = true;
}

void PlayerGameObject::StartHealthRegen() {
    // Replacing the running routine makes the five-second delay count from the latest hit.
    if (healthRegen) StopRoutine(healthRegen);
    healthRegen = StartRoutine(HealthRegen());
}

engine::Routine PlayerGameObject::HealthRegen() {
    co_await engine::WaitSeconds{kRegenDelay};
    // From a health of 40 this takes 5 seconds of delay and six steps, 11 seconds in all.
    while (Health < StartHealth) {
        co_await engine::WaitSeconds{1};
        Health += kRegenStep;
        // The last step can overshoot, so it is not drawn here: 95 becomes 105, and the lines
        // after the loop set and draw 100 with no wait in between.
        if (Health < StartHealth) DisplayHealt(Health, StartHealth);
        healthChanged = true;
    }
    Health = StartHealth;
    DisplayHealt(StartHealth, StartHealth);
    healthRegen.Reset();
    healthChanged = true;
}

void PlayerGameObject::DisplayHealt(int healtNow, int healtMax) {
    if (healthBar) healthBar->SetHealth(healtNow, healtMax);
}

engine::Template PlayerGameObject::GetBillboardTemplate() {
    if (!billboardInited) {
        billboardInited = true;
        billboardTemplate = engine::Resources::Load("Canvas - Billboard");
    }
    return billboardTemplate;
}

void PlayerGameObject::InitBillBoard() {
    engine::GameObject* tag = engine::Instantiate(GetBillboardTemplate(), &transform());
    if (!tag) return;
    tag->transform().SetLocalPosition({0, 2, 0});
    tag->transform().SetLocalRotation(engine::kIdentity);
    billboard = &tag->transform();
    if (auto* aim = tag->GetComponentInChildren<CustomBillbord>(true)) {
        engine::Camera* camera = engine::Camera::main();
        aim->SetTarget(camera ? &camera->transform() : nullptr);
        aim->baseFramesToSkip = 3;
        aim->RecalculateFrameSkipsQuality();
    }
}

void PlayerGameObject::InitHealthBar() {
    HealthManager* factory = HealthManager::Instance.get().get();
    if (!factory) return;
    // without a tag the bar hangs under the player itself
    engine::Transform* parent = billboard ? billboard.get() : &transform();
    engine::GameObject* bar = engine::Instantiate(factory->HealthBarTemplate, parent->position(), engine::kIdentity, parent);
    if (!bar) return;
    healthBar = bar->GetComponentInChildren<HealthBar>(true);
    // Draws the bar at once and starts its hide timer with the delay the bar came with; the local
    // player's 4 seconds apply from the next change.
    DisplayHealt(Health, StartHealth);
    if (IsPlayerSelf && healthBar) healthBar->hideDelaySec = 4;
}

void PlayerGameObject::SetTeleported() { teleported = true; }

void PlayerGameObject::SetProfileChanged() {
    teleported = true;
    porfileChanged = true;
}

void PlayerGameObject::SetRestored() { carRestored = true; }

namespace {
// Reading also resets, so a raised flag reaches one reader, and several raises before a read count
// as one.
bool TakeFlag(bool& flag) {
    bool was = flag;
    flag = false;
    return was;
}
}  // namespace

bool PlayerGameObject::Teleported() { return TakeFlag(teleported); }
bool PlayerGameObject::ProfileChanged() { return TakeFlag(porfileChanged); }
bool PlayerGameObject::PlayerRestored() { return TakeFlag(carRestored); }
bool PlayerGameObject::PlayerHealthChange() { return TakeFlag(healthChanged); }

// These three take no value and re-read the stored settings, so the new choice must be saved
// before the call.
void PlayerGameObject::SetSkin() { ReportToMP(); }
void PlayerGameObject::SetNewPet() { ReportToMP(); }
void PlayerGameObject::RemovePet() { ReportToMP(); }

void PlayerGameObject::ReportToMP() {
    // Remote cars stop here, or they would write this device's settings into the profile on their
    // behalf.
    if (!IsPlayerSelf) return;
    CoolMultiplayerManager* multiplayer = CoolMultiplayerManager::Instance.get().get();
    if (!multiplayer || !multiplayer->userProfile) return;
    multiplayer->userProfile->skinID = engine::Settings::GetInt("PlayerSkin", 0);
    multiplayer->userProfile->petID = engine::Settings::GetInt("PlayerPet", -1);
}

void PlayerGameObject::ReportRespawn(int carIndex) {
    if (CoolMultiplayerManager* multiplayer = CoolMultiplayerManager::Instance.get().get()) {
        multiplayer->PlayerRespawned(carIndex);
    }
}

std::string PlayerGameObject::GetTransformData() const {
    const engine::Transform& pose = transform();
    return TickCodec::TransformText(pose.position(), pose.rotation(), CoolMultiplayerManager::GetFullRotationSync(),
                                    GetAdditionalData());
}

std::string PlayerGameObject::GetAdditionalData() const {
    // With velocity sync off or no rigid body the text is empty, and GetTransformData passes it on
    // like that.
    if (!CoolMultiplayerManager::GetRigidBodyVelocitySync() || !RB) return std::string();
    return TickCodec::VelocityText(RB->velocity(), RB->angularVelocity());
}

// Current health, a space, then starting health, such as "70 100".
std::string PlayerGameObject::GetHealthString() const { return std::to_string(Health) + " " + std::to_string(StartHealth); }

void PlayerGameObject::Emote(int _emoteID) {
    EmoteManager* emotes = EmoteManager::Instance.get().get();
    if (!emotes) return;
    const EmotePreset* preset = emotes->GetEmotePresetByID(_emoteID);
    // An id past the table does not end here, as the lookup gives preset 0 for it.
    if (!preset) return;
    engine::Vector3 above = transform().position() + engine::kVectorUp * kEmoteHeight;
    // Parented to the player, so the emote moves along until the timed destroy removes it.
    engine::GameObject* shown = engine::Instantiate(preset->Template, above, engine::kIdentity, &transform());
    if (!shown) return;
    shown->transform().SetLocalScale(shown->transform().localScale() * kEmoteScale);
    engine::Destroy(shown, kEmoteSeconds);
}
