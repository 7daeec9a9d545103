#pragma once
#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <thread>

#include "server/account_store.h"
#include "server/game_server.h"
#include "server/http_listener.h"

namespace gameserver {

// The reference server on a loopback port inside another program (the demo, tests), answering
// on a thread of its own until it is destroyed.
class BackgroundServer {
public:
    // Not ok() when the accounts store is missing or the listener cannot start.
    BackgroundServer(std::unique_ptr<AccountStore> accounts, const GameServerOptions& game,
                     const ListenerOptions& listen = {});
    ~BackgroundServer();
    BackgroundServer(const BackgroundServer&) = delete;
    BackgroundServer& operator=(const BackgroundServer&) = delete;

    bool ok() const { return started; }
    unsigned short port() const { return listener ? listener->port() : 0; }
    // The base URL the clients post to, with a trailing "/".
    std::string Url() const;

private:
    boost::asio::io_context io;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<GameServer> server;
    std::unique_ptr<HttpListener> listener;
    bool started = false;
    std::thread thread;
};

}  // namespace gameserver
