#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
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
    // Longest wait for a request (or its next byte) and for an answer to be taken.
    std::chrono::milliseconds readTimeout{30'000};
    std::size_t maxConnections = 1000;
};

// HTTP/1.1 front of the game server: POST of the three scripts, keep-alive, one thread (the
// io_context's). Every request is answered by GameServer::HandleBody.
class HttpListener {
public:
    HttpListener(boost::asio::io_context& io, GameServer& server, ListenerOptions options);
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
    std::shared_ptr<Impl> impl;
};

}  // namespace gameserver
