#pragma once
#include <optional>
#include <string>

#include "backends/http_scripted.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/room_state_manager.h"
#include "multiplayer/rooms_online.h"
#include "net/server_manager.h"
#include "remote/remote_player_template.h"
#include "support/test_world.h"

namespace fuzz {

// The game's client in its driving scene (room 3) on a fresh world: the server client with the
// real multiplayer manager, room state and room list, behind the scripted transport. One
// request name gets the fuzzed answer; with `healthyServer` the others get what a healthy
// server says, otherwise they stay unanswered.
struct ClientHarness : TestWorld {
    static constexpr int kScene = 2;

    ServerManager* server = nullptr;
    CoolMultiplayerManager* manager = nullptr;
    RoomsOnline* rooms = nullptr;

    ClientHarness(std::string fuzzedRequest, std::string fuzzedAnswer, bool healthyServer = true) {
        http->SetResponder([fuzzedRequest = std::move(fuzzedRequest), fuzzedAnswer = std::move(fuzzedAnswer),
                            healthyServer](const engine::CapturedRequest& request)
                               -> std::optional<engine::ScriptedHttp::Reply> {
            const std::string name = request.Field("Request");
            if (name == fuzzedRequest) return engine::ScriptedHttp::Reply::Answer(fuzzedAnswer);
            if (!healthyServer) return std::nullopt;
            if (name == "Config") return engine::ScriptedHttp::Reply::Answer("Config?2000%12%2");
            if (name == "Auth") return engine::ScriptedHttp::Reply::Answer("Auth?42|0|racer|3|-1");
            if (name == "JoinRoom") return engine::ScriptedHttp::Reply::Answer("JoinRoom?3@racer");
            return std::nullopt;
        });
        world.RegisterScene(kScene, "City", [this] {
            engine::GameObject* object = world.CreateObject("Server");
            server = object->AddComponent<ServerManager>();
            server->ServerURL = "https://game.test/";
            server->GameFolder = "drivetown";
            manager = object->AddComponent<CoolMultiplayerManager>();
            manager->_playerTemplate = RemotePlayerTemplate();
            world.CreateObject("Room State")->AddComponent<RoomStateManager>();
            rooms = world.CreateObject("Rooms")->AddComponent<RoomsOnline>();
        });
        world.OpenScene(kScene);
    }

    // Short frames, so little physics runs between them: an answer is read two frames after
    // its request was sent.
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) world.Step(1.0 / 64.0);
    }
};

}  // namespace fuzz
