/*
 * Reads the command line, checks it, builds the stores and runs the game server on one event loop
 * until a signal stops it. The checks that can refuse an option come before any store is opened,
 * so a bad value costs no connection. Data then flows one way: the options shape the room and
 * account stores, the server works on those stores, and the listener feeds it requests. The
 * listener, the sweep timer and the signal handler share the single io_context, and the program
 * ends when that loop runs out of work.
 */
#include <csignal>
#include <cstdlib>

#include <malloc.h>

#include <vector>

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <spdlog/spdlog.h>

#include "server/account_store.h"
#include "server/game_server.h"
#include "server/http_listener.h"
#include "server/redis_room_store.h"

namespace {

// Lazy expiry on each request keeps answers right; this sweep frees rooms nobody asks about.
constexpr auto kSweepInterval = std::chrono::seconds(1);

// Arms the timer for one round; the handler sweeps and calls this function again, so the rounds
// form a chain in the event loop and the stack does not grow. Timer and server are captured by
// reference and must outlive io.run().
void Sweep(boost::asio::steady_timer& timer, gameserver::GameServer& server) {
    timer.expires_after(kSweepInterval);
    timer.async_wait([&timer, &server](const boost::system::error_code& error) {
        // Cancelling the timer arrives here as an error. Returning without arming it again is what
        // ends the chain at shutdown.
        if (error) return;
        server.DropSilentPlayers(gameserver::Clock::now());
        Sweep(timer, server);
    });
}

// Each argon2id check maps and unmaps 64 MiB, which takes the process's memory-map lock, and a
// page fault of the answering thread waits for that lock (reports waited up to 40 ms during a
// burst of sign-ins). So the heap is touched once here and kept: later allocations find their
// pages mapped.
void WarmUpMemory() {
    constexpr std::size_t kPiece = 256 * 1024;  // below the mmap threshold: from the heap
    constexpr std::size_t kPieces = 128;        // 32 MiB
    // Blocks of 4 * 256 KiB = 1 MiB and more get their own mapping, smaller ones come from the
    // heap. Setting the value also stops glibc from moving the threshold by itself as mapped
    // blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 4 * kPiece);
    // 4 * 256 KiB * 128 = 128 MiB may lie free at the top of the heap before free() returns it to
    // the system, so the 32 MiB released below stay mapped.
    mallopt(M_TRIM_THRESHOLD, 4 * kPiece * kPieces);
    std::vector<char*> pieces;
    for (std::size_t i = 0; i < kPieces; ++i) {
        auto* piece = static_cast<char*>(std::malloc(kPiece));
        if (!piece) break;
        // One write per 4096 bytes, 64 in a piece, makes the kernel back each page. Without
        // volatile the compiler could drop writes to memory that is only freed afterwards.
        for (std::size_t at = 0; at < kPiece; at += 4096) static_cast<volatile char*>(piece)[at] = 0;
        pieces.push_back(piece);
    }
    // Freed only after the last allocation: freeing inside the loop could hand out the same piece
    // again and touch far less than 32 MiB.
    for (char* piece : pieces) std::free(piece);
}

// The folder is set between slashes in the URL, so "a/b" passes while "/a" and "a/" are refused.
// The empty check comes first because front() and back() need a character.
bool ValidGameFolder(const std::string& folder) {
    if (folder.empty() || folder.front() == '/' || folder.back() == '/') return false;
    for (char c : folder) {
        // Explicit ranges keep the answer independent of the locale, and bytes outside ASCII fall
        // through to a refusal.
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (!unreserved) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    WarmUpMemory();
    CLI::App app{"drivetown-server: the reference game server (accounts in SQLite or PostgreSQL, rooms in memory or Redis)"};
    gameserver::ListenerOptions listen;
    listen.port = 8080;
    std::string databasePath = "drivetown-server.db";
    gameserver::GameServerOptions game;
    double playerTimeoutSec = 0;
    std::string roomsAddress;
    app.add_option("--host", listen.host, "Address to listen on")->capture_default_str();
    app.add_option("--port", listen.port, "TCP port (0 picks a free one)")->capture_default_str();
    app.add_option("--db", databasePath, "SQLite file of the accounts (created when missing), or postgresql://... for accounts in PostgreSQL")->capture_default_str();
    app.add_option("--rooms", roomsAddress,
                   "redis://host:port/N to keep the rooms in Redis, shared with other servers (default: in memory); "
                   "several joined by , spread the rooms over them by room id, every server given the same list");
    app.add_option("--game-folder", game.gameFolder, "Folder of the scripts: /<folder>/setuper.php ...")
        ->capture_default_str();
    app.add_option("--config", game.networkConfig,
                   "Network configuration sent to clients: reporting period ms % ticks per report % buffering")
        ->capture_default_str();
    app.add_option("--player-timeout", playerTimeoutSec,
                   "Seconds of silence after which a player leaves his room (default: 9 reporting periods + 2)");
    double idleTimeoutSec = 5;
    app.add_option("--idle-timeout", idleTimeoutSec,
                   "Seconds a kept-alive connection may wait for its next request; behind a load balancer, "
                   "longer than the balancer keeps its idle connections to the server")
        ->capture_default_str();
    app.add_option("--max-connections", listen.maxConnections,
                   "Open connections at most; at the cap the oldest idle one is closed for a newcomer")
        ->check(CLI::Range(1, 1'000'000))
        ->capture_default_str();
    app.add_option("--max-connections-per-address", listen.maxConnectionsPerAddress,
                   "Open connections at most from one client address")
        ->check(CLI::Range(1, 1'000'000))
        ->capture_default_str();
    app.add_option("--password-threads", listen.passwordThreads,
                   "Threads that check passwords with argon2id (64 MiB of memory each while busy)")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--trusted-proxy", listen.trustedProxies,
                   "Address of a load balancer in front (repeatable): its X-Forwarded-For names the sender");
    app.add_option("--cert", listen.certificateFile, "PEM certificate chain; with --key serves HTTPS")
        ->check(CLI::ExistingFile);
    app.add_option("--key", listen.keyFile, "PEM private key of --cert")->check(CLI::ExistingFile);
    // On a parse error or --help this macro returns from main, so the code below sees a completed
    // parse.
    CLI11_PARSE(app, argc, argv);

    // The parsed form serves to check the text and to derive the default timeout; the text itself
    // stays in the game options.
    const std::optional<gameserver::NetworkConfig> config = gameserver::ParseNetworkConfig(game.networkConfig);
    if (!config) {
        spdlog::error("--config must be three positive integers joined by %, like 2000%12%2");
        return EXIT_FAILURE;
    }
    if (!ValidGameFolder(game.gameFolder)) {
        spdlog::error("--game-folder must be a non-empty path of letters, digits and -_.~/");
        return EXIT_FAILURE;
    }
    for (std::string& proxy : listen.trustedProxies) {
        boost::system::error_code invalid;
        const boost::asio::ip::address address = boost::asio::ip::make_address(proxy, invalid);
        if (invalid) {
            spdlog::error("--trusted-proxy must be an IP address");
            return EXIT_FAILURE;
        }
        // One address can be spelled in several ways: 0:0:0:0:0:0:0:1 becomes ::1 here, so a later
        // comparison of texts can match.
        proxy = address.to_string();  // as connections' addresses are written
    }
    // Both empty means HTTP and both set means HTTPS; the two sides differ when just one was
    // given.
    if (listen.certificateFile.empty() != listen.keyFile.empty()) {
        spdlog::error("--cert and --key go together");
        return EXIT_FAILURE;
    }
    // Counting the option tells an explicit 0, which is refused, from an absent one, which takes
    // the default.
    if (app.count("--player-timeout") > 0) {
        // Written as !(x > 0) so that NaN is refused too; x <= 0 would let it through to the
        // integer conversion.
        if (!(playerTimeoutSec > 0) || playerTimeoutSec > 86'400) {
            spdlog::error("--player-timeout must be between 0 and 86400 seconds");
            return EXIT_FAILURE;
        }
        game.playerTimeout = std::chrono::milliseconds(static_cast<long long>(playerTimeoutSec * 1000));
    } else {
        game.playerTimeout = gameserver::DefaultPlayerTimeout(*config);
    }

    // The negated comparison refuses NaN here as well, and the lower bound leaves at least 100 ms
    // after the conversion.
    if (!(idleTimeoutSec >= 0.1) || idleTimeoutSec > 3'600) {
        spdlog::error("--idle-timeout must be between 0.1 and 3600 seconds");
        return EXIT_FAILURE;
    }
    listen.idleTimeout = std::chrono::milliseconds(static_cast<long long>(idleTimeoutSec * 1000));

    // Stays null without --rooms, and the server is then given a null pointer for its shared
    // rooms. Declared before the server, like the accounts, so that both stores are destroyed
    // after it.
    std::unique_ptr<gameserver::RedisRoomStore> sharedRooms;
    if (!roomsAddress.empty()) {
        std::optional<std::vector<gameserver::RedisAddress>> addresses = gameserver::ParseRedisAddresses(roomsAddress);
        if (!addresses) {
            spdlog::error("--rooms must look like redis://host:port/N, or several of them, each a different database, joined by ,");
            return EXIT_FAILURE;
        }
        gameserver::RedisRoomStoreOptions roomOptions;
        // The room store gets the timeout settled above, so this has to follow the choice between
        // the option and the default.
        roomOptions.playerTimeout = game.playerTimeout;
        sharedRooms = std::make_unique<gameserver::RedisRoomStore>(std::move(*addresses), roomOptions);
        // A server that starts without its rooms would answer every room request with an error.
        if (!sharedRooms->Connect()) return EXIT_FAILURE;
    }
    std::unique_ptr<gameserver::AccountStore> accounts = gameserver::OpenAccountStore(databasePath);
    if (!accounts) return EXIT_FAILURE;
    gameserver::GameServer server(*accounts, game, sharedRooms.get());

    // The hint of 1 says that one thread runs the loop, as main does below.
    boost::asio::io_context io(1);
    gameserver::HttpListener listener(io, server, listen);
    if (!listener.Start()) return EXIT_FAILURE;
    spdlog::info("Listening on {}://{}:{}/{}/ (player timeout {} ms, idle timeout {} ms)",
                 listener.secure() ? "https" : "http", listen.host, listener.port(), game.gameFolder,
                 game.playerTimeout.count(), listen.idleTimeout.count());

    boost::asio::steady_timer sweep(io);
    Sweep(sweep, server);
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // Runs as an ordinary handler of the loop, not inside the operating system's signal handler,
    // so logging and stopping the listener are allowed here.
    signals.async_wait([&](const boost::system::error_code& error, int signalNumber) {
        if (error) return;
        spdlog::info("Stopping on signal {}", signalNumber);
        listener.Stop();
        // The sweep arms itself again each second; left running, it would keep io.run() from
        // returning.
        sweep.cancel();
    });
    io.run();
    spdlog::info("Stopped");
    return EXIT_SUCCESS;
}
