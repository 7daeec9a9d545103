/*
 * Turns a remote player's room entries into a moving car: the first usable entry sets the player
 * up, later ones refresh the profile and pass on ticks. A changed skin id leads from UpdateProfile
 * to ShowModel, which prepares the model and gives it a new interpolator, and HandTicks feeds that
 * one, so the profile has to be handled before the ticks. `inited` chooses the path an entry takes
 * and freezes the nickname. `prepared` keeps the starting mass and deformation multiplier of shown
 * models, so that returning to an earlier skin does not change them twice.
 */
#include "remote/mp_player.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <utility>

#include "multiplayer/cool_multiplayer_manager.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/text.h"
#include "platform/vehicle.h"
#include "player/custom_billbord.h"
#include "player/player_game_object.h"
#include "remote/interpolator_base.h"
#include "remote/interpolator_rb.h"
#include "remote/interpolator_transfrom.h"
#include "remote/mp_player_actions.h"
#include "remote/player_skin_changer.h"
#include "services/other_extentions.h"

namespace {
// Remote cars dent less than the local one.
constexpr float kRemoteDeformationDivisor = 1.7f;
constexpr float kNameTagHeight = 2.5f;

// Texts count 16-bit units, so the first character is the first unit.
std::string FirstUpper(const std::string& name) {
    std::u16string units = text::ToUtf16(name);
    // Half of a surrogate pair has no upper case of its own, so such a name is kept as it is.
    if (units.empty() || U16_IS_SURROGATE(units[0])) return name;
    units[0] = static_cast<char16_t>(u_toupper(units[0]));
    return text::ToUtf8(units);
}
}  // namespace

void MPPlayer::UpdatePlayer(const std::string& playerData) {
    if (!inited) {
        SetupPlayer(playerData);
        return;
    }
    const std::optional<TickCodec::PlayerEntry> entry = TickCodec::ReadEntry(playerData);
    if (!entry) return;  // a player already set up ignores a short entry
    UpdateProfile(entry->profile);
    LoadTicksData(entry->ticks);
}

void MPPlayer::UpdatePlayer(const TickCodec::PlayerEntry& entry, std::vector<TransformOnlineData> ticks) {
    if (!inited) {
        Setup(entry, std::move(ticks));
        return;
    }
    UpdateProfile(entry.profile);
    HandTicks(std::move(ticks));
}

bool MPPlayer::TicksRotation() const { return inited ? fullRotSync : CoolMultiplayerManager::GetFullRotationSync(); }

void MPPlayer::SetupPlayer(std::string_view playerData) {
    const std::optional<TickCodec::PlayerEntry> entry = TickCodec::ReadEntry(playerData);
    if (!entry) {
        engine::Log::Error("SetupPlayer playersData is too short:" + std::string(TickCodec::Excerpt(playerData)), this);
        return;
    }
    // `inited` is still false here, so TicksRotation() gives the manager's setting, the same one
    // Setup stores in fullRotSync.
    Setup(*entry, TickCodec::LoadTicksData(entry->ticks, TicksRotation()));
}

void MPPlayer::Setup(const TickCodec::PlayerEntry& entry, std::vector<TransformOnlineData> ticks) {
    // An id that does not parse becomes 0 and does not stop the setup.
    ID = text::ParseInt(entry.userID).value_or(0);
    fullRotSync = CoolMultiplayerManager::GetFullRotationSync();
    // Must come before HandTicks: showing the skin creates the interpolator, and without one the
    // first ticks are dropped with an error.
    UpdateProfile(entry.profile);
    if (_nameBillbord && _nickNameT) _nickNameT->SetText(FirstUpper(Nickname));
    HandTicks(std::move(ticks));
    // Set last, because UpdateProfile takes the nickname only while this is false.
    inited = true;
}

void MPPlayer::UpdateProfile(std::string_view profile) {
    const TickCodec::Profile read = TickCodec::ReadProfile(profile);
    if (!inited) Nickname.assign(read.NickName);
    if (!read.skinID) {
        engine::Log::Error("Profile skin is not a number:" + std::string(TickCodec::Excerpt(profile)), this);
    } else if (*read.skinID != lastSkinID) {
        if (auto* skins = GetComponent<PlayerSkinChanger>()) {
            // Stored before the lookup, so an id outside the list is reported once and not again
            // with each entry that repeats it.
            lastSkinID = *read.skinID;
            if (engine::GameObject* model = skins->SetByID(lastSkinID)) {
                ShowModel(*model);
            } else {
                // the model shown so far stays
                engine::Log::Error("Skin id outside the car list:" + std::to_string(lastSkinID), this);
            }
        }
    }
    if (read.petID) lastPetID = *read.petID;
    // the platform code (fourth field) is read by the codec and not used
}

void MPPlayer::ShowModel(engine::GameObject& model) {
    // Has to run before the mass and multiplier are changed below, since it records them on the
    // first showing and restores them on later ones.
    ResetModel(model);
    auto* body = model.GetComponent<engine::Rigidbody>();
    if (body) body->SetPosition(transform().position());
    // driven by the ticks, never by local input or the kit's driving logic
    if (auto* car = model.GetComponent<CarController>()) car->SetEnabled(false);
    model.transform().SetLocalPosition(engine::Vector3(0));
    model.SetActive(true);
    // MP_PlayerActions finds the damage controller to restore through this reference.
    if (playerGameObject) playerGameObject->mp_model = &model;
    if (auto* damage = model.GetComponent<DamageController>()) damage->deformationMultiplier /= kRemoteDeformationDivisor;

    if (CoolMultiplayerManager::UseRigidBodySync()) {
        auto* follower = model.AddComponent<InterpolatorRB>();
        // A model without a rigid body passes null here: that is logged, RB stays empty and the
        // interpolator idles.
        follower->InitializeRB(body);
        interpolator = follower;
    } else {
        interpolator = model.AddComponent<InterpolatorTransfrom>();
    }

    if (_nameBillbord) {
        engine::Transform& tag = _nameBillbord->transform();
        tag.SetPosition(model.transform().position() + engine::kVectorUp * kNameTagHeight);
        tag.SetParent(&model.transform());
        engine::Camera* camera = engine::Camera::main();
        _nameBillbord->SetTarget(camera ? &camera->transform() : nullptr);
    }
}

void MPPlayer::ResetModel(engine::GameObject& model) {
    std::erase_if(prepared, [](const PreparedModel& p) { return !p.model; });
    auto known = std::find_if(prepared.begin(), prepared.end(), [&](const PreparedModel& p) { return p.model == &model; });
    auto* body = model.GetComponent<engine::Rigidbody>();
    auto* damage = model.GetComponent<DamageController>();
    if (known == prepared.end()) {
        // The 0 stored for a missing body is harmless, as the mass is written back only when there
        // is a body.
        prepared.push_back({engine::Ref<engine::GameObject>(&model), body ? body->mass() : 0,
                            damage ? damage->deformationMultiplier : 1});
        return;
    }
    // Shown before: its old interpolator must not drive it alongside the new one, and the
    // new one halves the mass again from where it started.
    for (InterpolatorBase* old : model.GetComponents<InterpolatorBase>()) {
        old->SetEnabled(false);
        engine::Destroy(old);
    }
    for (MP_PlayerActions* old : model.GetComponents<MP_PlayerActions>()) engine::Destroy(old);
    // Example: a mass of 1000 was halved to 500 at the first showing. Put back to 1000 here, it is
    // halved to 500 again, not to 250. Likewise a multiplier of 1 ends near 0.59 each time instead
    // of falling to 0.35.
    if (body) body->SetMass(known->mass);
    if (damage) damage->deformationMultiplier = known->deformationMultiplier;
}

void MPPlayer::LoadTicksData(std::string_view ticksData) { HandTicks(TickCodec::LoadTicksData(ticksData, fullRotSync)); }

// Takes over the list; without an interpolator the ticks are lost, not kept for later.
void MPPlayer::HandTicks(std::vector<TransformOnlineData> ticks) {
    if (!interpolator) {
        engine::Log::Error("interpolator == null", this);
        return;
    }
    interpolator->LoadTicksArray(std::move(ticks));
}

std::optional<MPPlayer::TransformOnlineData> MPPlayer::LoadTickData(std::string_view tickData) const {
    return TickCodec::LoadTickData(tickData, fullRotSync);
}

void MPPlayer::ShowExtraInfo() { Show(platfromPanel); }

void MPPlayer::HideExtraInfo() { Hide(platfromPanel); }

void MPPlayer::DeletePlayer() {
    engine::Log::Debug("deleted player with name:" + Nickname, &gameObject());
    engine::Destroy(&gameObject());
}
