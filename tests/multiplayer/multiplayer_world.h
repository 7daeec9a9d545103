#pragma once
#include <string>
#include <utility>
#include <vector>

#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/room_state_manager.h"
#include "net/i_server.h"
#include "platform/scene.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "player/player_game_object.h"
#include "remote/mp_player.h"
#include "remote/remote_player_template.h"
#include "support/test_world.h"

// Stands in for the game server client on the manager's object and records what it is asked.
struct FakeServer : engine::Component, IServer {
    bool connected = true;
    std::vector<std::pair<std::string, std::string>> joins;  // payload, room name
    int leaves = 0;
    std::vector<std::string> reports;

    bool IsConnected() const override { return connected; }
    void JoinRoom(const std::string& payload, const std::string& roomName) override {
        joins.emplace_back(payload, roomName);
    }
    void LeaveRoom() override { ++leaves; }
    void SetUserData(const std::string& newData) override { reports.push_back(newData); }
};

// The driving scene (build index 2, so room 3) with the manager on the server's object, its
// overlay and labels, the room state with one parameter, and a local car ("maks", skin 3, no
// pet). Frames are 1/64 s (exact in binary); the tick interval is set to 1/8 s.
struct MultiplayerWorld : TestWorld {
    static constexpr double kFrame = 1.0 / 64.0;
    static constexpr int kScene = 2;

    FakeServer* server = nullptr;
    CoolMultiplayerManager* manager = nullptr;
    RoomStateManager* roomState = nullptr;
    engine::GameObject* overlay = nullptr;
    engine::RichTextLabel* nickT = nullptr;
    engine::RichTextLabel* onlineT = nullptr;
    engine::RichTextLabel* debugT = nullptr;
    PlayerGameObject* car = nullptr;

    explicit MultiplayerWorld(bool withCar = true) {
        engine::Settings::SetString("MyNick", "maks");
        engine::Settings::SetInt("SelectedCar", 3);
        world.RegisterScene(kScene, "City", [this, withCar] {
            engine::GameObject* object = world.CreateObject("Server");
            server = object->AddComponent<FakeServer>();
            manager = object->AddComponent<CoolMultiplayerManager>();
            overlay = world.CreateObject("Online Overlay");
            nickT = world.CreateObject("Nick", &overlay->transform())->AddComponent<engine::RichTextLabel>();
            onlineT = world.CreateObject("Online", &overlay->transform())->AddComponent<engine::RichTextLabel>();
            debugT = world.CreateObject("Debug")->AddComponent<engine::RichTextLabel>();
            manager->_inGameContainer = overlay;
            manager->_nickT = nickT;
            manager->_onlineT = onlineT;
            manager->_debugT = debugT;
            manager->_playerTemplate = RemotePlayerTemplate();
            roomState = world.CreateObject("Room State")->AddComponent<RoomStateManager>();
            roomState->roomParams.push_back({"door", "closed", {}});
            if (withCar) car = AddCarObject();
        });
        world.OpenScene(kScene);
        CoolMultiplayerManager::ReportingDelay = 1.5f;  // 12 ticks of 1/8 s
        Frame();
    }

    PlayerGameObject* AddCar() {
        PlayerGameObject* added = nullptr;
        world.Build([&] { added = AddCarObject(); });
        return added;
    }

    void Frame(double seconds = kFrame) { world.Step(seconds); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }
    // Joined and reporting, with what the first frames logged forgotten.
    void GoOnline() {
        manager->JoinRoom(3);
        manager->JoinRoomResult();
        log->Clear();
    }

    std::vector<MPPlayer*> Remotes() const { return engine::FindObjectsOfType<MPPlayer>(); }
    MPPlayer* Remote(const std::string& nickname) const {
        for (MPPlayer* player : Remotes()) {
            if (player->Nickname == nickname) return player;
        }
        return nullptr;
    }
    std::string Online() const { return onlineT->GetText(); }

    // One room-data entry with a single tick.
    static std::string Entry(int userID, const std::string& nickname, int skin = 0) {
        return std::to_string(userID) + "%" + nickname + "|" + std::to_string(skin) + "|-1|2%1|0|0|0|0|0|0_&";
    }
    static std::string Join(const std::vector<std::string>& entries) {
        std::string players;
        for (const std::string& entry : entries) players += (players.empty() ? "" : "#") + entry;
        return players;
    }

private:
    PlayerGameObject* AddCarObject() { return world.CreateObject("Car")->AddComponent<PlayerGameObject>(); }
};
