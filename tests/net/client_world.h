#pragma once
#include <optional>
#include <string>
#include <vector>

#include "backends/http_scripted.h"
#include "net/i_multiplayer_manager.h"
#include "net/i_rooms_online.h"
#include "net/server_manager.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "support/test_world.h"

// Stands in for the multiplayer manager on the server's object and records what it is told.
struct FakeMultiplayer : engine::Component, IMultiplayerManager {
    std::vector<std::string> calls;
    // What the stored nickname and the sign-in flag were when the manager was called.
    std::string nickAtRegenerate;
    bool loggedInAtConnected = false;

    void JoinRoomResult() override { calls.push_back("JoinRoomResult"); }
    void UpdateFromServer(const std::string& payload) override { calls.push_back("UpdateFromServer:" + payload); }
    void Setup(const std::string& payload) override { calls.push_back("Setup:" + payload); }
    void ConnectedResult(const std::string& payload) override {
        calls.push_back("ConnectedResult:" + payload);
        loggedInAtConnected = ServerManager::LoggedIn;
    }
    void RegenerateUserProfile() override {
        calls.push_back("RegenerateUserProfile");
        nickAtRegenerate = engine::Settings::GetString("MyNick");
    }
};

struct FakeRoomList : engine::Component, IRoomsOnline {
    std::vector<std::string> received;
    void RoomsOnlineRecieved(const std::string& payload) override { received.push_back(payload); }
};

// A client on a virtual clock stepped in quarter seconds (exact in binary, so ages and pings
// come out as round numbers): the server component with a fake multiplayer manager and a
// bad-request label, talking to the scripted transport.
struct ClientWorld : TestWorld {
    static constexpr double kFrame = 0.25;
    static constexpr const char* kConfigAnswer = "Config?2000%12%2";
    static constexpr const char* kAuthAnswer = "Auth?42|0|Racer|3|-1";

    ServerManager* server = nullptr;
    FakeMultiplayer* multiplayer = nullptr;
    engine::GameObject* badReqLabel = nullptr;
    engine::RichTextLabel* badReqT = nullptr;

    // With `answerSignIn`, "Config" and "Auth" are answered at once unless a test queued a reply.
    explicit ClientWorld(bool answerSignIn = true) {
        world.Build([&] {
            badReqLabel = world.CreateObject("BadRequests");
            badReqT = badReqLabel->AddComponent<engine::RichTextLabel>();
            engine::GameObject* object = world.CreateObject("Server");
            server = object->AddComponent<ServerManager>();
            server->ServerURL = "https://game.test/";
            server->GameFolder = "drive";
            server->_badReqLabel = badReqLabel;
            server->_badReqT = badReqT;
            multiplayer = object->AddComponent<FakeMultiplayer>();
        });
        if (answerSignIn) {
            http->SetResponder([](const engine::CapturedRequest& r) -> std::optional<engine::ScriptedHttp::Reply> {
                if (r.Field("Request") == "Config") return engine::ScriptedHttp::Reply::Answer(kConfigAnswer);
                if (r.Field("Request") == "Auth") return engine::ScriptedHttp::Reply::Answer(kAuthAnswer);
                return std::nullopt;
            });
        }
    }

    // Runs the first frames (configuration and sign-in), then forgets what they logged.
    void Boot() {
        Frame();
        Frame();
        log->Clear();
        multiplayer->calls.clear();
    }
    void Frame() { world.Step(kFrame); }
    // Steps whole frames until the clock reads `seconds`.
    void RunTo(double seconds) {
        while (Now() + 1e-9 < seconds) Frame();
    }
    double Now() const { return clock->Now(); }

    std::vector<engine::CapturedRequest> Sent(const std::string& requestName) const {
        return http->RequestsNamed(requestName);
    }
    std::vector<std::string> Lines() const { return log->Texts(); }
    bool Logged(const std::string& text) const { return log->Count(text) > 0; }
    bool LoggedError(const std::string& text) const { return log->Contains(engine::LogLevel::Error, text); }
};

// The client driven by a tool: the world does not play, the device has a known identifier.
struct ToolWorld : TestWorld {
    static constexpr const char* kDeviceIdentifier = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

    ServerManager* server = nullptr;
    FakeMultiplayer* multiplayer = nullptr;

    ToolWorld() : TestWorld(false, Device()) {
        world.Build([&] {
            engine::GameObject* object = world.CreateObject("Server");
            server = object->AddComponent<ServerManager>();
            server->ServerURL = "https://game.test/";
            server->GameFolder = "drive";
            multiplayer = object->AddComponent<FakeMultiplayer>();
        });
    }
    void Frame() { world.Step(0.25); }
    std::vector<std::string> Lines() const { return log->Texts(); }

private:
    static engine::DeviceInfo Device() {
        engine::DeviceInfo device;
        device.uniqueIdentifier = kDeviceIdentifier;
        return device;
    }
};
