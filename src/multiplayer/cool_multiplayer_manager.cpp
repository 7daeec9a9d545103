/*
 * Runs the local player's side of an online room: it joins and leaves through the IServer on its
 * own object, reports the player's state at a steady pace and turns the server's room data into
 * MPPlayer objects. JoinRoom only sends the request and clears the old room from view;
 * JoinRoomResult brings the display back and starts the reporting loop. The loop packs several
 * ticks into each report, while UpdateFromServer matches the incoming entries with the players
 * already shown. Both directions share the user profile, which is sent in joins and reports and
 * whose nickname tells the player's own entry from the others.
 */
#include "multiplayer/cool_multiplayer_manager.h"

#include <algorithm>

#include "multiplayer/mp_button.h"
#include "multiplayer/room_state_manager.h"
#include "multiplayer/tick_codec.h"
#include "multiplayer/world_manager.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/time.h"
#include "player/emote_manager.h"
#include "player/player_game_object.h"
#include "remote/mp_player.h"
#include "services/other_extentions.h"

engine::WorldLocal<engine::Ref<CoolMultiplayerManager>> CoolMultiplayerManager::Instance;
// These three are references to NetworkSettings' own values, not copies, so what Setup stores here
// is seen there at once.
engine::WorldLocal<float>& CoolMultiplayerManager::ReportingDelay = NetworkSettings::ReportingDelay;
engine::WorldLocal<int>& CoolMultiplayerManager::TransformTicks = NetworkSettings::TransformTicks;
engine::WorldLocal<int>& CoolMultiplayerManager::BufferingMult = NetworkSettings::BufferingMult;
engine::WorldLocal<bool> CoolMultiplayerManager::DisplayExtraInfo{false};
engine::WorldLocal<engine::Event<std::string>> CoolMultiplayerManager::OnIDLoaded;

namespace {

// The delay limits are in seconds, so Setup's payload is in effect held to 50 to 20000
// milliseconds.
constexpr float kMinReportingDelay = 0.05f;
constexpr float kMaxReportingDelay = 20;
constexpr int kMinTransformTicks = 1;
constexpr int kMaxTransformTicks = 30;
constexpr int kMinBufferingMult = 1;
constexpr int kMaxBufferingMult = 5;

}  // namespace

// ---- lifecycle ----

void CoolMultiplayerManager::Awake() { engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstKeeps); }

void CoolMultiplayerManager::Start() {
    // Remote players are created under this object by UpdateFromServer.
    playersParent = engine::CreateObject("PlayerMP");
    // May find nothing; the methods that use `_server` test it first.
    _server = GetComponent<IServer>();
    RegenerateUserProfile();
}

// ---- network configuration ----

void CoolMultiplayerManager::Setup(const std::string& payload) {
    // The payload holds the delay in milliseconds, the ticks per report and the buffering factor:
    // "500%5%2" means a report each half second, made of 5 ticks, with a factor of 2.
    const std::vector<std::string> parts = text::Split(payload, '%');
    // Too few fields change nothing, and fields after the third are ignored.
    if (parts.size() < 3) {
        engine::Log::Error("Cannot setup from str:" + payload, this);
        return;
    }
    engine::Log::Debug("Net config: " + payload, this);
    // An unreadable delay keeps the current value. The two numbers below become 0 instead and are
    // then raised to their minimum of 1.
    if (const std::optional<std::int32_t> milliseconds = text::ParseInt(parts[0])) {
        ReportingDelay = static_cast<float>(*milliseconds) / 1000.0f;
    }
    TransformTicks = text::ParseInt(parts[1]).value_or(0);
    BufferingMult = text::ParseInt(parts[2]).value_or(0);

    // The limits are applied after storing, so a delay kept from before is checked as well.
    // "10%60%9" ends up as 0.05 seconds, 30 ticks and a factor of 5.
    const float delay = ReportingDelay;
    if (delay < kMinReportingDelay || delay > kMaxReportingDelay) {
        ReportingDelay = std::clamp(delay, kMinReportingDelay, kMaxReportingDelay);
        engine::Log::Debug("Clamp ReportingDelay to:" + text::FloatToString(ReportingDelay), this);
    }
    const int ticks = TransformTicks;
    if (ticks < kMinTransformTicks || ticks > kMaxTransformTicks) {
        TransformTicks = std::clamp(ticks, kMinTransformTicks, kMaxTransformTicks);
        engine::Log::Debug("Clamp TransformTicks to:" + std::to_string(TransformTicks.get()), this);
    }
    const int buffering = BufferingMult;
    if (buffering < kMinBufferingMult || buffering > kMaxBufferingMult) {
        BufferingMult = std::clamp(buffering, kMinBufferingMult, kMaxBufferingMult);
        engine::Log::Debug("Clamp BufferingMult to:" + std::to_string(BufferingMult.get()), this);
    }
}

// ---- joining and leaving ----

void CoolMultiplayerManager::ConnectedResult(const std::string& payload) {
    userID = payload;
    // Listeners get the ID before the profile is rebuilt, and both come before the join, which
    // sends the rebuilt profile's auth data.
    OnIDLoaded->Raise(userID);
    RegenerateUserProfile();
    if (ForceAutoconnect) JoinRoom(WorldManager::GetMPRoomID());
}

void CoolMultiplayerManager::JoinRoom(int roomID) {
    // The old room's players and display go before the request is sent, so nothing of that room
    // stays on view while the answer is awaited.
    DeleteAllOnlinePlayers();
    Hide(_inGameContainer);
    SetOnlineText("...");
    if (!userProfile) RegenerateUserProfile();
    const std::string room = std::to_string(roomID);
    // For room 7 the first argument is "7&" followed by the auth data, and the second is "7".
    if (_server) _server->JoinRoom(room + "&" + GetAuthData(), room);
}

void CoolMultiplayerManager::JoinRoomResult() {
    Show(_inGameContainer);
    StartOnlineReporting();
    RefreshMPButton();
}

void CoolMultiplayerManager::PlayOnline() {
    engine::Log::Debug("PlayOnline", this);
    // The flag outlives this call: a later connection joins a room by itself in ConnectedResult,
    // and PlayerRespawned acts only while it is set.
    ForceAutoconnect = true;
    JoinRoom(WorldManager::GetMPRoomID());
}

void CoolMultiplayerManager::PlayOffline() {
    engine::Log::Debug("PlayOffline", this);
    // Cleared so that a later connection or respawn does not bring the player back into a room.
    ForceAutoconnect = false;
    if (_server) _server->LeaveRoom();
    DeleteAllOnlinePlayers();
    // The loop has no exit of its own, so it must be stopped here or it would go on handing
    // reports to the server.
    if (reportingC) StopRoutine(reportingC);
    reportingC.Reset();
    Hide(_inGameContainer);
    SetOnlineText("...");
    RefreshMPButton();
}

void CoolMultiplayerManager::RefreshMPButton() {
    if (MPButton* button = engine::FindObjectOfType<MPButton>()) button->UpdateState();
}

void CoolMultiplayerManager::SetOnlineText(const std::string& value) {
    if (_onlineT) _onlineT->SetText(value);
}

// ---- the reporting loop ----

void CoolMultiplayerManager::StartOnlineReporting() {
    // Only one loop may run: a second one would advance the same `selfTickCounter` and break the
    // grouping of ticks into reports.
    if (reportingC) StopRoutine(reportingC);
    reportingC = StartRoutine(OnlineReporting());
}

// Each pass after the first adds one tick, and a report leaves when the counter reaches a multiple
// of TransformTicks. With 5 ticks and a counter starting at 0, the profile is read again at tick 1
// and the report goes out at tick 5. The first pass only waits one interval.
engine::Routine CoolMultiplayerManager::OnlineReporting() {
    std::string ticks;
    // The profile is read up front because the counter is not reset for a new loop. One that
    // starts at counter 3 with 5 ticks per report sends ticks 4 and 5 before it reaches a
    // remainder of 1.
    std::string profile = userProfile ? userProfile->GetProfile('|') : std::string();
    bool carMissing = false;
    for (bool firstPass = true;; firstPass = false) {
        if (!firstPass) {
            // While there is no player object the loop idles frame by frame, and the counter
            // stands still. `carMissing` makes it hide the display once per absence and show it
            // again afterwards.
            while (!PlayerGameObject::Instance.get()) {
                if (!carMissing) {
                    Hide(_inGameContainer);
                    SetOnlineText("...");
                    carMissing = true;
                }
                co_await engine::NextFrame{};
            }
            if (carMissing) Show(_inGameContainer);

            ++selfTickCounter;
            ticks += GenerateSingleTickData();
            ticks += TickCodec::TICKS_SPLIT;
            const int remainder = selfTickCounter % std::max(1, TransformTicks.get());
            if (remainder == 1) {
                if (userProfile) profile = userProfile->GetProfile('|');
            } else if (remainder == 0) {
                while (!ticks.empty() && ticks.back() == TickCodec::TICKS_SPLIT) ticks.pop_back();
                std::string change;
                RoomStateManager* roomState = RoomStateManager::Instance.get().get();
                if (roomState && roomState->rsChanged) {
                    // Clearing the flag sends a room change in one report only; the reports
                    // without a change carry an empty third part.
                    roomState->rsChanged = false;
                    change = roomState->GetRoomChangeStr();
                }
                if (_server) _server->SetUserData(TickCodec::Report(profile, ticks, change));
                // Emptied even without a server, so ticks do not pile up.
                ticks.clear();
            }
        }

        // real time: ticks keep their pace while the game is slowed or paused
        const float interval = ReportingDelay / static_cast<float>(std::max(1, TransformTicks.get()));
        // With a delay of 0.5 seconds and 5 ticks the interval is 0.1. After a frame longer than
        // 0.2 seconds the loop waits a single frame instead of the full interval, so that it does
        // not fall further behind.
        if (engine::Time::unscaledDeltaTime() > 2 * interval || interval <= 0) {
            co_await engine::NextFrame{};
        } else {
            co_await engine::WaitRealtime{interval};
        }
        carMissing = false;
    }
}

std::string CoolMultiplayerManager::GenerateSingleTickData() {
    PlayerGameObject* player = PlayerGameObject::Instance.get().get();
    const std::string transform = player ? player->GetTransformData() : std::string();
    std::vector<std::string> actions;
    if (EmoteManager* emotes = EmoteManager::Instance.get().get()) {
        // Zero or a negative number means there is no emote to send.
        if (const int emote = emotes->GetPlayerEmote(); emote > 0) {
            actions.push_back(CreateNewAction(EMOTE_AID, std::to_string(emote)));
        }
    }
    // Without a player the tick has an empty transform and can carry an emote only.
    if (player) {
        if (player->PlayerHealthChange()) actions.push_back(CreateNewAction(HEALTCHANGE_AID, player->GetHealthString()));
        if (player->PlayerRestored()) actions.push_back(CreateNewAction(RESTORE_AID, ""));
        if (player->Teleported()) actions.push_back(CreateNewAction(TELEPORT_AID, ""));
        if (player->ProfileChanged()) {
            // Uses a newly built profile, not `userProfile`, and joins its fields with DATA_SPLIT
            // because it is nested inside a tick; the report's own profile uses '|'.
            actions.push_back(CreateNewAction(PROFILECHANGE_AID, UserProfile().GetProfile(TickCodec::DATA_SPLIT)));
        }
    }
    return TickCodec::SingleTick(selfTickCounter, transform, actions);
}

std::string CoolMultiplayerManager::CreateNewAction(int actionID, const std::string& actionData) {
    return TickCodec::CreateNewAction(actionID, actionData);
}

// ---- room data ----

void CoolMultiplayerManager::UpdateFromServer(const std::string& payload) {
    const TickCodec::RoomData data = TickCodec::SplitRoomData(payload);
    // Room state is applied before the player list is examined, so it takes effect even when the
    // list is empty and the method returns early.
    if (data.roomState) {
        if (RoomStateManager* roomState = RoomStateManager::Instance.get().get()) {
            roomState->LoadRoomState(std::string(*data.roomState));
        }
    }
    ++updatesCounter;
    if (_debugT) _debugT->SetText(std::to_string(updatesCounter));

    const std::string_view players = data.players;
    const std::string_view firstEntry = players.substr(0, players.find(TickCodec::PLAYERS_SPLIT));
    // A first entry of fewer than 3 characters means that nobody is in the room, so the remote
    // players are removed.
    if (firstEntry.size() < 3) {
        DeleteAllOnlinePlayers();
        engine::Log::Debug("No players", this);
        return;
    }

    // Players destroyed since the last update are dropped first, because the matching below treats
    // an empty Ref as an error.
    std::erase_if(roomPlayers, [](const engine::Ref<MPPlayer>& player) { return !player; });
    // `roomPlayers` is rebuilt from the entries. Players that are matched move over from
    // `previous`, and whoever remains there at the end has left the room.
    std::vector<engine::Ref<MPPlayer>> previous = roomPlayers;
    const std::size_t entryCount = text::CountOf(players, TickCodec::PLAYERS_SPLIT) + 1;
    // The count shown comes from the players known before this update plus the local one: 3 known
    // give 4. With none known it is the number of entries, one more than the separators.
    SetOnlineText(std::to_string(roomPlayers.empty() ? entryCount : roomPlayers.size() + 1));

    roomPlayers.clear();
    const std::string_view ownNickname = userProfile ? std::string_view(userProfile->NickName) : std::string_view();
    TickCodec::EntryReader entries(players);
    std::string_view entry;
    std::optional<TickCodec::PlayerEntry> parts;
    std::vector<TickCodec::TransformOnlineData> ticks;
    // Only the ticks of the players kept are read, in the same pass that finds their entry's end.
    while (entries.Head(entry, parts)) {
        if (!parts) continue;  // no nickname
        const std::string_view nickname = TickCodec::NicknameOf(parts);
        // The local player's own entry is recognised by nickname and must not become a remote
        // player. Skipped entries still have their ticks passed over before the next Head call;
        // the other skips below do the same.
        if (entries.EntryShorterThan(8) || nickname.empty() || nickname == ownNickname) {
            entries.SkipTicks(entry, *parts);
            continue;
        }

        MPPlayer* player = nullptr;
        // The nickname is a player's identity between updates. A match is taken out of `previous`,
        // so a second entry with the same name gets an object of its own.
        for (std::size_t k = 0; k < previous.size(); ++k) {
            MPPlayer* candidate = previous[k].get();
            if (!candidate) {
                std::string list;
                for (const engine::Ref<MPPlayer>& old : previous) list += (old ? old->Nickname : "null") + "\n";
                engine::Log::Error("oldplayers[k] == null, k=" + std::to_string(k) + "/" +
                                       std::to_string(previous.size()) + "\n" + list,
                                   this);
                return;
            }
            if (candidate->Nickname != nickname) continue;
            player = candidate;
            roomPlayers.push_back(previous[k]);
            previous.erase(previous.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
        const bool created = !player;
        if (created) {
            if (!_playerTemplate) {
                engine::Log::Error("No remote player template", this);
                entries.SkipTicks(entry, *parts);
                continue;
            }
            engine::GameObject* made =
                engine::Instantiate(_playerTemplate, playersParent ? &playersParent->transform() : nullptr);
            player = made ? made->GetComponent<MPPlayer>() : nullptr;
            if (!player) {
                engine::Log::Error("Remote player template has no MPPlayer", this);
                // Without this the useless copy would stay in the scene, with one more added at
                // each update.
                if (made) engine::Destroy(made);
                entries.SkipTicks(entry, *parts);
                continue;
            }
        }
        // The ticks are read only now because the reader needs this player's TicksRotation, so the
        // player has to be found or created first.
        entries.ReadTicks(entry, *parts, player->TicksRotation(), ticks);
        player->UpdatePlayer(*parts, std::move(ticks));
        // A new player joins the list after its first update. It is also told to show the extra
        // info, since ShowExtraInfo reached only the players that existed when it was called.
        if (created) {
            roomPlayers.emplace_back(player);
            if (DisplayExtraInfo) player->ShowExtraInfo();
        }
    }

    // These had no entry in this update.
    for (const engine::Ref<MPPlayer>& left : previous) {
        if (left) left->DeletePlayer();
    }
}

void CoolMultiplayerManager::DeleteAllOnlinePlayers() {
    for (const engine::Ref<MPPlayer>& player : roomPlayers) {
        if (player) player->DeletePlayer();
    }
    roomPlayers.clear();
}

void CoolMultiplayerManager::ShowExtraInfo() {
    // The flag is kept for players that are created later.
    DisplayExtraInfo = true;
    for (const engine::Ref<MPPlayer>& player : roomPlayers) {
        if (player) player->ShowExtraInfo();
    }
}

void CoolMultiplayerManager::HideExtraInfo() {
    DisplayExtraInfo = false;
    for (const engine::Ref<MPPlayer>& player : roomPlayers) {
        if (player) player->HideExtraInfo();
    }
}

// ---- the local profile ----

void CoolMultiplayerManager::RegenerateUserProfile() {
    // Replaces the whole profile, so IDs assigned by SetProfileParams do not carry over by
    // themselves.
    userProfile.emplace();
    if (_nickT) _nickT->SetText(userProfile->NickName);
}

void CoolMultiplayerManager::SetProfileParams(int skinID, int petID) {
    if (!userProfile) RegenerateUserProfile();
    userProfile->skinID = skinID;
    userProfile->petID = petID;
}

std::string CoolMultiplayerManager::GetAuthData() const { return userProfile ? userProfile->GetAuthData() : std::string(); }

void CoolMultiplayerManager::PlayerRespawned(int playerCarID) {
    // Outside online play a respawn changes nothing here, not even the saved skin.
    if (!_server || !_server->IsConnected() || !ForceAutoconnect) return;
    engine::Settings::SetInt("PlayerSkin", playerCarID);
    if (userProfile) userProfile->skinID = playerCarID;
    if (PlayerGameObject* player = PlayerGameObject::Instance.get().get()) {
        // The two marks are read back by GenerateSingleTickData, which turns them into a teleport
        // action and a profile action for the other players.
        player->SetTeleported();
        player->SetProfileChanged();
    }
    RegenerateUserProfile();
    const int scene = engine::SceneManager::GetActiveScene().buildIndex;
    // A respawn in the same scene stays in the current room; a different scene joins the room that
    // WorldManager gives for it.
    if (lastScene != scene) {
        lastScene = scene;
        JoinRoom(WorldManager::GetMPRoomID());
    }
}

// ---- class-wide queries ----

bool CoolMultiplayerManager::GetFullRotationSync() {
    // Without a manager the answer is false, here and in the two queries below, so callers need no
    // check of their own.
    const CoolMultiplayerManager* manager = Instance.get().get();
    return manager && manager->FullRotationSync;
}

bool CoolMultiplayerManager::GetRigidBodyVelocitySync() {
    const CoolMultiplayerManager* manager = Instance.get().get();
    return manager && manager->RigidBodyVelocitySync;
}

bool CoolMultiplayerManager::UseRigidBodySync() {
    const CoolMultiplayerManager* manager = Instance.get().get();
    return manager && manager->UseRigidbodySync;
}
