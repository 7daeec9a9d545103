#pragma once
#include <optional>
#include <string>
#include <vector>

#include "multiplayer/network_settings.h"
#include "net/i_multiplayer_manager.h"
#include "net/i_server.h"
#include "net/user_profile.h"
#include "platform/event.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"

class MPPlayer;

// Runs online play for one scene: joins the scene's room, samples the local car into ticks and
// reports them every reporting period, and turns every room-data answer into remote players.
class CoolMultiplayerManager : public engine::Component, public IMultiplayerManager {
public:
    static constexpr int TELEPORT_AID = 1;
    static constexpr int EMOTE_AID = 2;
    // Reserved: room-state changes travel in the report's third part, never in ticks.
    static constexpr int ROOMSTATECHANGE_AID = 3;
    static constexpr int HEALTCHANGE_AID = 4;
    static constexpr int RESTORE_AID = 5;
    static constexpr int PROFILECHANGE_AID = 6;

    // Taken only when no live manager holds it.
    static engine::WorldLocal<engine::Ref<CoolMultiplayerManager>> Instance;
    // The network settings the server configures (seconds per report, ticks per report,
    // interpolation buffering); the same values the request pipeline reads.
    static engine::WorldLocal<float>& ReportingDelay;
    static engine::WorldLocal<int>& TransformTicks;
    static engine::WorldLocal<int>& BufferingMult;
    static engine::WorldLocal<bool> DisplayExtraInfo;
    // Raised with the user id after sign-in.
    static engine::WorldLocal<engine::Event<std::string>> OnIDLoaded;

    engine::Ref<IServer> _server;
    bool ForceAutoconnect = true;
    // Cars pitch and roll on ramps and in crashes, so all three angles travel by default.
    bool FullRotationSync = true;
    bool UseRigidbodySync = false;
    bool RigidBodyVelocitySync = true;
    // Shown while joined and while the local car exists.
    engine::Ref<engine::GameObject> _inGameContainer;
    engine::Ref<engine::RichTextLabel> _nickT;
    // "..." while joining or offline, otherwise the number of players in the room.
    engine::Ref<engine::RichTextLabel> _onlineT;
    // Optional: the number of room-data answers received.
    engine::Ref<engine::RichTextLabel> _debugT;
    // Its root carries MPPlayer.
    engine::Template _playerTemplate;
    engine::Ref<engine::GameObject> playersParent;
    // Empty until the first frame builds it.
    std::optional<UserProfile> userProfile;
    std::string userID;
    int updatesCounter = 0;
    // Set while online.
    engine::RoutineHandle reportingC;
    // Never reset, so it keeps counting across rejoins.
    int selfTickCounter = 0;
    std::vector<engine::Ref<MPPlayer>> roomPlayers;
    int lastScene = 0;

    void Awake() override;
    void Start() override;

    void Setup(const std::string& payload) override;
    void ConnectedResult(const std::string& payload) override;
    void JoinRoom(int roomID);
    void JoinRoomResult() override;
    void PlayOnline();
    void PlayOffline();
    void UpdateFromServer(const std::string& payload) override;

    void StartOnlineReporting();
    std::string GenerateSingleTickData();
    static std::string CreateNewAction(int actionID, const std::string& actionData);

    void RegenerateUserProfile() override;
    void SetProfileParams(int skinID, int petID);
    std::string GetAuthData() const;

    void PlayerRespawned(int playerCarID);
    void DeleteAllOnlinePlayers();
    void ShowExtraInfo();
    void HideExtraInfo();
    bool IsOnline() const { return static_cast<bool>(reportingC); }

    // False when no manager exists.
    static bool GetFullRotationSync();
    static bool GetRigidBodyVelocitySync();
    static bool UseRigidBodySync();

private:
    engine::Routine OnlineReporting();
    void RefreshMPButton();
    void SetOnlineText(const std::string& value);
};
