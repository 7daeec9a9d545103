#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/http_curl.h"
#include "backends/log_capture.h"
#include "backends/settings_memory.h"
#include "engine/world.h"
#include "net/i_multiplayer_manager.h"
#include "net/server_manager.h"
#include "platform/text.h"
#include "server/sqlite_account_store.h"
#include "server/background_server.h"
#include "server/game_server.h"
#include "server/http_listener.h"
#include "loopback_client.h"
#include "server_test_support.h"
#include "support/loopback_server.h"

// The reference server on a loopback port, running on its own thread.
class LiveServer {
public:
    // HTTPS when a certificate and its key are given. Without a player timeout the server
    // derives it from the network configuration, as drivetown-server does.
    explicit LiveServer(const std::string& database,
                        std::optional<std::chrono::milliseconds> playerTimeout = std::nullopt,
                        const std::string& certificate = "", const std::string& key = "",
                        const std::string& networkConfig = "2000%12%2")
        : server(gameserver::SqliteAccountStore::Open(database, servertest::kTestCost),
                 GameOptions(playerTimeout, networkConfig), ListenOptions(certificate, key)) {}

    bool ok() const { return server.ok(); }
    unsigned short Port() const { return server.port(); }
    std::string Url() const { return server.Url(); }

private:
    static gameserver::GameServerOptions GameOptions(std::optional<std::chrono::milliseconds> playerTimeout,
                                                     const std::string& networkConfig) {
        gameserver::GameServerOptions game;
        game.networkConfig = networkConfig;
        const auto config = gameserver::ParseNetworkConfig(networkConfig);
        game.playerTimeout = playerTimeout ? *playerTimeout : gameserver::DefaultPlayerTimeout(config.value());
        return game;
    }
    static gameserver::ListenerOptions ListenOptions(const std::string& certificate, const std::string& key) {
        gameserver::ListenerOptions listen;
        listen.certificateFile = certificate;
        listen.keyFile = key;
        return listen;
    }

    gameserver::BackgroundServer server;
};

// Passes a client's requests on to the server; while `loseAnswers` is set, the server's
// answers never reach the client, which waits for them until its own timeout.
class LossyProxy {
public:
    explicit LossyProxy(unsigned short serverPort)
        : proxy([this, serverPort](const LoopbackServer::Request& request) -> std::optional<std::string> {
              const std::size_t start = request.head.find(' ') + 1;
              const std::string target = request.head.substr(start, request.head.find(' ', start) - start);
              servertest::LoopbackClient server(serverPort);
              if (!server.Connect()) return std::nullopt;
              const servertest::HttpReply reply = server.Post(target, request.body, false);
              if (loseAnswers || reply.status == 0) return std::nullopt;
              return LoopbackServer::Response(reply.status, reply.body);
          }) {}

    std::string Url() const { return proxy.Url(); }
    std::atomic<bool> loseAnswers{false};

private:
    LoopbackServer proxy;
};

// Stands in for the multiplayer manager next to the client and keeps what the server sent.
struct RecordingManager : engine::Component, IMultiplayerManager {
    std::vector<std::string> roomData;
    std::string config;
    int joins = 0;
    bool connected = false;

    void JoinRoomResult() override { ++joins; }
    void UpdateFromServer(const std::string& payload) override { roomData.push_back(payload); }
    void Setup(const std::string& payload) override { config = payload; }
    void ConnectedResult(const std::string&) override { connected = true; }
    void RegenerateUserProfile() override {}

    // Nicknames of the players in the newest room data, in order.
    std::vector<std::string> LastPlayers() const {
        std::vector<std::string> nicks;
        if (roomData.empty()) return nicks;
        std::vector<std::string> parts = text::Split(roomData.back(), '^');
        for (const std::string& entry : text::Split(parts.back(), '#')) {
            std::vector<std::string> fields = text::Split(entry, '%');
            if (fields.size() >= 2) nicks.push_back(text::Split(fields[1], '|')[0]);
        }
        return nicks;
    }
};

// One game client: a world on the machine's clock with the curl transport, the server client
// and a recording manager on one object. Worlds made with different seeds get different
// device identifiers, hence different accounts; the same seed signs in as the same player.
struct OnlineClient {
    std::shared_ptr<engine::CaptureLogSink> log = std::make_shared<engine::CaptureLogSink>();
    engine::World world;
    ServerManager* server = nullptr;
    RecordingManager* manager = nullptr;

    OnlineClient(const std::string& serverUrl, std::uint32_t seed, const std::string& caFile = "")
        : world(Services(seed, caFile, log)) {
        world.Build([&] {
            engine::GameObject* object = world.CreateObject("Online");
            server = object->AddComponent<ServerManager>();
            server->ServerURL = serverUrl;
            server->GameFolder = "drivetown";
            manager = object->AddComponent<RecordingManager>();
        });
    }

    void Step() { world.Step(); }
    bool SignedIn() {
        world.MakeCurrent();
        return ServerManager::LoggedIn.get();
    }
    // A report with one tick; `nick` is the profile's nickname.
    void Report(const std::string& nick, int tick) {
        world.MakeCurrent();
        server->SetUserData(nick + "|0|-1|1%" + std::to_string(tick) + "|100|50|-200|9000_&%");
    }
    bool Logged(const std::string& text) const { return log->Count(text) > 0; }
    bool LoggedStartingWith(const std::string& prefix) const {
        for (const std::string& line : log->Texts()) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

private:
    static engine::WorldServices Services(std::uint32_t seed, const std::string& caFile,
                                          std::shared_ptr<engine::CaptureLogSink> sink) {
        engine::WorldServices s;
        s.clock = std::make_unique<engine::RealClock>();
        s.settings = std::make_unique<engine::MemorySettingsStore>();
        engine::CurlHttp::Options curl;
        curl.caFile = caFile;
        s.http = std::make_unique<engine::CurlHttp>(curl);
        s.logSinks.push_back(std::move(sink));
        s.randomSeed = seed;
        return s;
    }
};

// Steps every client until `done` holds or `seconds` of real time pass; returns `done()`.
inline bool RunUntil(const std::vector<OnlineClient*>& clients, const std::function<bool()>& done,
                     double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (OnlineClient* c : clients) c->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
