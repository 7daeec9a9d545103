/*
 * Runs the game server and its listener on a thread of its own, which starts only once the
 * listener has started and is joined on destruction.
 */
#include "server/background_server.h"

#include <boost/asio/post.hpp>

namespace gameserver {

BackgroundServer::BackgroundServer(std::unique_ptr<AccountStore> store, const GameServerOptions& game,
                                   const ListenerOptions& listen)
    : accounts(std::move(store)) {
    if (!accounts) return;
    server = std::make_unique<GameServer>(*accounts, game);
    listener = std::make_unique<HttpListener>(io, *server, listen);
    started = listener->Start();
    if (started) thread = std::thread([this] { io.run(); });
}

BackgroundServer::~BackgroundServer() {
    if (!thread.joinable()) return;
    // Posted so that the listener is stopped on the thread that runs it; join then waits until run
    // has returned.
    boost::asio::post(io, [this] {
        listener->Stop();
        io.stop();
    });
    thread.join();
}

std::string BackgroundServer::Url() const {
    if (!listener) return "";
    return std::string(listener->secure() ? "https" : "http") + "://127.0.0.1:" + std::to_string(listener->port()) + "/";
}

}  // namespace gameserver
