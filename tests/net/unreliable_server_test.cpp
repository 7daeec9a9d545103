#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define DRIVETOWN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRIVETOWN_TEST_ASAN 1
#endif
#endif
#ifdef DRIVETOWN_TEST_ASAN
// From the sanitizer runtime's allocator interface, whose header not every toolchain ships.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "backends/http_curl.h"
#include "backends/log_capture.h"
#include "backends/settings_memory.h"
#include "engine/world.h"
#include "multiplayer/network_settings.h"
#include "net/client_world.h"
#include "net/server_manager.h"
#include "platform/time.h"
#include "server/background_server.h"
#include "server/sqlite_account_store.h"
#include "server_test_support.h"
#include "support/temp_dir.h"

namespace {

// Heap bytes in use; under AddressSanitizer its allocator keeps the count, not malloc.
std::size_t HeapInUse() {
#ifdef DRIVETOWN_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A server that misbehaves on a given loopback port: Stall accepts, reads and never answers;
// Flap accepts and resets the connection at once.
class BadServer {
public:
    enum class Mode { Stall, Flap };

    BadServer(unsigned short port, Mode mode) : mode(mode) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener, 64) == 0;
        if (bound) worker = std::thread([this] { Serve(); });
    }
    ~BadServer() {
        stopping = true;
        if (worker.joinable()) worker.join();
        ::close(listener);
    }

    bool ok() const { return bound; }
    int accepted() const { return acceptCount; }
    // Connections accepted and not yet closed by the client.
    int open() const { return openCount; }

private:
    void Serve() {
        std::vector<int> connections;
        char sink[4096];
        while (!stopping) {
            std::vector<pollfd> watched{{listener, POLLIN, 0}};
            for (int fd : connections) watched.push_back({fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
            if (watched[0].revents & POLLIN) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ++acceptCount;
                    if (mode == Mode::Flap) {
                        const linger reset{1, 0};  // a close that sends RST
                        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                        ::close(fd);
                    } else {
                        connections.push_back(fd);
                    }
                }
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (::recv(watched[i].fd, sink, sizeof sink, 0) > 0) continue;
                ::close(watched[i].fd);
                std::erase(connections, watched[i].fd);
            }
            openCount = static_cast<int>(connections.size());
        }
        for (int fd : connections) ::close(fd);
    }

    Mode mode;
    int listener = -1;
    bool bound = false;
    std::atomic<bool> stopping{false};
    std::atomic<int> acceptCount{0};
    std::atomic<int> openCount{0};
    std::thread worker;
};

// The game's client on a virtual clock with the real transport: frames of a quarter second
// take a millisecond of real time, so the watchdog and the re-send queue go round many times
// while a stalled request waits.
struct CurlClientWorld {
    static constexpr double kFrame = 0.25;

    std::shared_ptr<engine::CaptureLogSink> log = std::make_shared<engine::CaptureLogSink>();
    engine::VirtualClock* clock = nullptr;
    engine::World world;
    ServerManager* server = nullptr;
    FakeMultiplayer* multiplayer = nullptr;
    engine::GameObject* badReqLabel = nullptr;
    double nextReport = 0;
    int tick = 0;

    explicit CurlClientWorld(const std::string& url) : world(Services()) {
        world.Build([&] {
            badReqLabel = world.CreateObject("BadRequests");
            engine::GameObject* object = world.CreateObject("Server");
            server = object->AddComponent<ServerManager>();
            server->ServerURL = url;
            server->GameFolder = "drivetown";
            server->_badReqLabel = badReqLabel;
            multiplayer = object->AddComponent<FakeMultiplayer>();
        });
    }

    // One frame, with a report every reporting period once joined, as the reporting loop sends.
    void Frame() {
        world.Step(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (clock->Now() < nextReport || server->CurrentRoom().empty()) return;
        nextReport = clock->Now() + NetworkSettings::ReportingDelay;
        server->SetUserData(server->Nickname + "|0|-1|1%" + std::to_string(++tick) + "|100|50|-200|9000_&%");
    }
    // Runs whole reporting periods; the log is emptied as it goes, so that it does not grow.
    void RunPeriods(int periods) {
        for (int i = 0; i < periods; ++i) {
            const double end = clock->Now() + NetworkSettings::ReportingDelay;
            while (clock->Now() + 1e-9 < end) Frame();
            log->Clear();
        }
    }
    template <typename Done>
    bool RunUntil(Done done, int frames = 4000) {
        for (int i = 0; i < frames && !done(); ++i) Frame();
        return done();
    }

private:
    engine::WorldServices Services() {
        engine::WorldServices services;
        auto virtualClock = std::make_unique<engine::VirtualClock>();
        clock = virtualClock.get();
        services.clock = std::move(virtualClock);
        services.settings = std::make_unique<engine::MemorySettingsStore>();
        services.http = std::make_unique<engine::CurlHttp>();
        services.logSinks.push_back(log);
        services.randomSeed = 7;
        return services;
    }
};

// What could pile up in the client, read at one moment.
struct Footprint {
    std::size_t heap;
    std::size_t descriptors;
    std::size_t inFlight;
    std::size_t queued;
};

Footprint Measure(const CurlClientWorld& client) {
    return {HeapInUse(), OpenDescriptors(), client.server->PostsSent.size(), client.server->BadPostsQue.size()};
}

std::unique_ptr<gameserver::BackgroundServer> RealServer(const std::string& database, unsigned short port) {
    gameserver::ListenerOptions listen;
    listen.port = port;
    return std::make_unique<gameserver::BackgroundServer>(
        gameserver::SqliteAccountStore::Open(database, servertest::kTestCost), gameserver::GameServerOptions{}, listen);
}

bool ListsSelf(const CurlClientWorld& client) {
    const auto& calls = client.multiplayer->calls;
    return !calls.empty() && calls.back().starts_with("UpdateFromServer:") &&
           calls.back().find("%" + client.server->Nickname + "|") != std::string::npos;
}

TEST(UnreliableServer, StalledAndFlappingServersDoNotGrowTheClientAndItRecovers) {
    TempDir dir;
    const std::string database = dir.File("accounts.db");
    auto real = RealServer(database, 0);
    ASSERT_TRUE(real->ok());
    const unsigned short port = real->port();
    CurlClientWorld client("http://127.0.0.1:" + std::to_string(port) + "/");
    client.world.MakeCurrent();

    ASSERT_TRUE(client.RunUntil([&] { return ServerManager::LoggedIn.get(); })) << "sign-in";
    client.server->JoinRoom("3&" + client.server->Nickname, "3");
    ASSERT_TRUE(client.RunUntil([&] { return ListsSelf(client); })) << "reporting in room 3";
    real.reset();

    const struct {
        BadServer::Mode mode;
        const char* name;
    } kBadServers[] = {{BadServer::Mode::Stall, "stalled"}, {BadServer::Mode::Flap, "flapping"}};
    for (const auto& bad : kBadServers) {
        SCOPED_TRACE(bad.name);
        BadServer server(port, bad.mode);
        ASSERT_TRUE(server.ok());
        // A scene load and a new sign-in while the server misbehaves, besides the reports.
        client.server->JoinRoom("3&" + client.server->Nickname, "3");
        client.server->AuthorizePlayer();
        client.RunPeriods(30);
        const Footprint early = Measure(client);
        const int acceptedEarly = server.accepted();
        client.RunPeriods(300);
        const Footprint late = Measure(client);

        EXPECT_GT(server.accepted(), acceptedEarly + 20) << "the client kept trying";
        EXPECT_LE(late.inFlight, 3u) << "one request of each name at most: Auth, JoinRoom, a report";
        EXPECT_LE(late.queued, 2u) << "Auth and JoinRoom at most";
        EXPECT_LE(late.descriptors, early.descriptors + 3) << "stalled transfers are let go with their sockets";
        // Given a moment, the server has seen every abandoned connection closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LE(server.open(), 3) << "only the requests in flight keep a connection";
        EXPECT_LT(static_cast<long long>(late.heap) - static_cast<long long>(early.heap), 256 * 1024)
            << "heap in use went from " << early.heap << " to " << late.heap;
        EXPECT_TRUE(client.badReqLabel->activeSelf()) << "the player sees reports held back";
    }

    // The server comes back on its port with its accounts: the queued sign-in and join go
    // through, and the reports are answered again.
    real = RealServer(database, port);
    ASSERT_TRUE(real->ok());
    client.multiplayer->calls.clear();
    ASSERT_TRUE(client.RunUntil([&] {
        return ListsSelf(client) && client.server->BadPostsQue.empty() &&
               std::count(client.multiplayer->calls.begin(), client.multiplayer->calls.end(), "JoinRoomResult") > 0;
    })) << "recovered";
    EXPECT_EQ(client.server->pendingSyncs, 0);
    EXPECT_FALSE(client.badReqLabel->activeSelf());
}

}  // namespace
