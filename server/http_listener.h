#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
class thread_pool;
}

namespace gameserver {

class GameServer;

struct ListenerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0 picks a free port
    // HTTPS when both are set: PEM certificate chain and private key.
    std::string certificateFile;
    std::string keyFile;
    std::size_t bodyLimit = 64 * 1024;
    // Longest wait for the first byte of a request on an open connection (keep-alive).
    std::chrono::milliseconds idleTimeout{5'000};
    // Longest time from the first byte of a request to the end of its header, and for a TLS
    // handshake.
    std::chrono::milliseconds headerTimeout{5'000};
    // Longest wait for the rest of a body and for an answer to be taken.
    std::chrono::milliseconds readTimeout{10'000};
    // When either cap is reached, the oldest idle connection (of that address) makes room for
    // the new one; with none idle the new one is closed at once.
    std::size_t maxConnections = 1000;
    std::size_t maxConnectionsPerAddress = 32;
    // Plain connections that send one request after another wait for the next holding their
    // read buffer, which saves a system call a request; at most this many at a time, so that a
    // crowd whose sign-ins came in a row does not hold one each while it waits for its next.
    std::size_t busyWaitersWithBuffer = 1024;
    // Threads that run argon2id checks of passwords, away from the thread that answers.
    std::size_t passwordThreads = 2;
    // Load balancers in front of the server, by address: for a request from one of them the
    // last address of its X-Forwarded-For header is the sender's (for the throttle of failed
    // sign-ins), and its connections are held only to the total cap. Nobody else's header counts.
    std::vector<std::string> trustedProxies;
};

// HTTP/1.1 front of the game server: POST of the three scripts, keep-alive, one thread (the
// io_context's) that answers every request through GameServer, and a small pool for the
// argon2id checks, so that a burst of new sign-ins never holds up anyone's report.
class HttpListener {
public:
    HttpListener(boost::asio::io_context& io, GameServer& server, ListenerOptions options);
    // Waits for the password checks in progress.
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds and starts accepting; false, with one log line, when the address cannot be bound
    // or the certificate cannot be loaded.
    bool Start();
    unsigned short port() const;
    bool secure() const;
    // Stops accepting and closes idle connections; answers already being written finish first.
    // Call on the io_context's thread.
    void Stop();

    struct Impl;

private:
    std::unique_ptr<boost::asio::thread_pool> passwordPool;
    std::shared_ptr<Impl> impl;
};

}  // namespace gameserver
