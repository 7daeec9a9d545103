#include "remote/mp_player.h"

#include "multiplayer/cool_multiplayer_manager.h"
#include "platform/log.h"
#include "platform/text.h"
#include "services/other_extentions.h"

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

void MPPlayer::SetupPlayer(std::string_view playerData) {
    const std::optional<TickCodec::PlayerEntry> entry = TickCodec::ReadEntry(playerData);
    if (!entry) {
        engine::Log::Error("SetupPlayer playersData is too short:" + std::string(TickCodec::Excerpt(playerData)), this);
        return;
    }
    ID = text::ParseInt(entry->userID).value_or(0);
    fullRotSync = CoolMultiplayerManager::GetFullRotationSync();
    UpdateProfile(entry->profile);
    LoadTicksData(entry->ticks);
    inited = true;
}

void MPPlayer::UpdateProfile(std::string_view profile) {
    const TickCodec::Profile read = TickCodec::ReadProfile(profile);
    if (!inited) Nickname.assign(read.NickName);
    // The skin picks a car model; the models and their skin changer come with the full remote player.
    if (read.petID) lastPetID = *read.petID;
}

void MPPlayer::LoadTicksData(std::string_view ticksData) {
    const std::vector<TransformOnlineData> ticks = TickCodec::LoadTicksData(ticksData, fullRotSync);
    // The motion interpolator that replays them comes with the car models.
    (void)ticks;
    engine::Log::Error("interpolator == null", this);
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
