#include <functional>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <gtest/gtest.h>

#include "platform/http.h"
#include "platform/text.h"

#include "loopback_client.h"
#include "server/game_server.h"
#include "server/http_listener.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;
using servertest::HttpReply;
using servertest::LoopbackClient;

const std::string kConfigPath = "/drivetown/setuper.php";

// A listener on a free loopback port, served by its own thread until Stop().
class RunningListener {
public:
    explicit RunningListener(gameserver::ListenerOptions options = {},
                             gameserver::PasswordCost cost = servertest::kTestCost)
        : store(gameserver::SqliteAccountStore::Open(dir.File("accounts.db"), cost)),
          game(*store, {}),
          listener(io, game, std::move(options)) {
        started = listener.Start();
        if (started) thread = std::thread([this] { io.run(); });
    }
    ~RunningListener() { Stop(); }

    // True when the serving thread ended within the time, i.e. nothing was left open.
    bool Stop(std::chrono::seconds wait = 10s) {
        if (!thread.joinable()) return true;
        boost::asio::post(io, [this] { listener.Stop(); });
        auto finished = std::async(std::launch::async, [this] { thread.join(); });
        if (finished.wait_for(wait) != std::future_status::ready) {
            io.stop();
            finished.wait();
            return false;
        }
        return true;
    }

    unsigned short port() const { return listener.port(); }
    bool started = false;

private:
    servertest::TempDir dir;
    std::unique_ptr<gameserver::AccountStore> store;
    gameserver::GameServer game;
    boost::asio::io_context io;
    gameserver::HttpListener listener;
    std::thread thread;
};

TEST(HttpListener, AnswersSeveralRequestsOnOneKeptAliveConnection) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    LoopbackClient client(running.port());
    ASSERT_TRUE(client.Connect()) << client.error();
    const HttpReply config = client.Post(kConfigPath, "Request=Config");
    EXPECT_EQ(config.status, 200) << config.error;
    EXPECT_EQ(config.body, "Config?2000%12%2");
    EXPECT_TRUE(config.keepAlive);
    const HttpReply auth =
        client.Post("/drivetown/usercontroller.php", "Request=Auth&Login=KEEPALIVE1&Password=00ff00ff00ff00ff");
    EXPECT_EQ(auth.status, 200) << auth.error;
    EXPECT_TRUE(auth.body.starts_with("Auth?")) << auth.body;
    // An answer the client reads as an error still travels as an ordinary 200 answer.
    const HttpReply unknown = client.Post("/drivetown/roomcontroller.php", "Request=Nothing");
    EXPECT_EQ(unknown.status, 200) << unknown.error;
    EXPECT_EQ(unknown.body.front(), '!');

    const HttpReply last = client.Post(kConfigPath, "Request=Config", false);
    EXPECT_EQ(last.body, "Config?2000%12%2");
    EXPECT_FALSE(last.keepAlive);
    EXPECT_TRUE(client.ClosedByServer()) << client.error();
}

TEST(HttpListener, BodyOverTheLimitIsRefusedAndTheServerGoesOn) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    LoopbackClient client(running.port());
    ASSERT_TRUE(client.Connect()) << client.error();
    const std::string body = "Request=Config&Padding=" + std::string(gameserver::kMaxBodyBytes, 'x');
    const HttpReply refused = client.Post(kConfigPath, body);
    EXPECT_EQ(refused.status, 413) << refused.error;
    EXPECT_EQ(refused.body.front(), '!');
    EXPECT_TRUE(client.ClosedByServer()) << client.error();

    LoopbackClient next(running.port());
    ASSERT_TRUE(next.Connect()) << next.error();
    const std::string justFits = "Request=Config&Padding=" + std::string(gameserver::kMaxBodyBytes - 23, 'x');
    ASSERT_EQ(justFits.size(), gameserver::kMaxBodyBytes);
    EXPECT_EQ(next.Post(kConfigPath, justFits).body, "Config?2000%12%2");
}

TEST(HttpListener, UnknownPathAndOtherMethodsAreRefused) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    LoopbackClient client(running.port());
    ASSERT_TRUE(client.Connect()) << client.error();
    EXPECT_EQ(client.Post("/drivetown/other.php", "Request=Config").status, 404);
    EXPECT_EQ(client.Post("/setuper.php", "Request=Config").status, 404);
    EXPECT_EQ(client.Get(kConfigPath).status, 405);
    EXPECT_EQ(client.Post(kConfigPath + "?x=1", "Request=Config").body, "Config?2000%12%2");
}

// Sends the bytes on a fresh connection and returns everything the server sends until it
// closes (or 5 s pass).
std::string RawExchange(unsigned short port, std::string_view request) {
    namespace asio = boost::asio;
    using boost::beast::error_code;
    asio::io_context io;
    boost::beast::tcp_stream stream(io);
    std::string received;
    const auto readAll = [&](const error_code& error, std::size_t) {
        if (!error) asio::async_read(stream, asio::dynamic_buffer(received), [](const error_code&, std::size_t) {});
    };
    stream.expires_after(5s);
    stream.async_connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                         [&](const error_code& error) {
                             if (!error) asio::async_write(stream, asio::buffer(request), readAll);
                         });
    io.run();
    return received;
}

// The answer header is written without Beast's serializer, so its bytes are pinned here: an
// HTTP/1.0 client that asks to keep the connection is told so, a refused method names the
// allowed one, and a closing answer says it closes.
TEST(HttpListener, AnswerHeadersSayWhatTheConnectionDoes) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    const std::string both = RawExchange(running.port(),
                                         "POST /drivetown/setuper.php HTTP/1.0\r\nConnection: keep-alive\r\n"
                                         "Content-Length: 14\r\n\r\nRequest=Config"
                                         "GET /drivetown/setuper.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "Connection: close\r\n\r\n");
    EXPECT_EQ(both,
              "HTTP/1.0 200 OK\r\nServer: drivetown-server\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Connection: keep-alive\r\nContent-Length: 16\r\n\r\nConfig?2000%12%2"
              "HTTP/1.1 405 Method Not Allowed\r\nServer: drivetown-server\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nAllow: POST\r\nConnection: close\r\n"
              "Content-Length: 10\r\n\r\n!Only POST");
    // HTTP/1.0 without keep-alive: the server closes after one answer and says nothing of it.
    EXPECT_EQ(RawExchange(running.port(),
                          "POST /drivetown/setuper.php HTTP/1.0\r\nContent-Length: 14\r\n\r\nRequest=Config"),
              "HTTP/1.0 200 OK\r\nServer: drivetown-server\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 16\r\n\r\nConfig?2000%12%2");
}

// A connection reads a request into a small buffer first and keeps nothing of it afterwards:
// a request longer than that first read, a large answer, and requests that arrive together
// with it must all still come out whole and in order.
TEST(HttpListener, LongRequestsAndThoseSentWithThemAreAnsweredInOrder) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    const std::string padding(20'000, 'x');
    const std::string longBody = "Request=Config&Padding=" + padding;
    const std::string longRequest = "POST /drivetown/setuper.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " +
                                    std::string(3000, 'y') + "\r\nContent-Length: " +
                                    std::to_string(longBody.size()) + "\r\n\r\n" + longBody;
    const std::string shortRequest =
        "POST /drivetown/setuper.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 14\r\n\r\nRequest=Config";
    const std::string lastRequest = "POST /drivetown/nothing.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Connection: close\r\nContent-Length: 14\r\n\r\nRequest=Config";
    const std::string received = RawExchange(running.port(), shortRequest + longRequest + shortRequest + lastRequest);
    const std::string config =
        "HTTP/1.1 200 OK\r\nServer: drivetown-server\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 16\r\n\r\nConfig?2000%12%2";
    EXPECT_EQ(received, config + config + config +
                            "HTTP/1.1 404 Not Found\r\nServer: drivetown-server\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                            "Content-Length: 10\r\n\r\n!Not found");
}

// Requests parsed straight from what was read are answered one after the other. A header
// longer than the first read makes the server read up to 64 KB at once, here thousands of short
// requests: all must be answered, in order.
TEST(HttpListener, ThousandsOfRequestsSentTogetherAreAllAnswered) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    std::string requests = "POST /drivetown/setuper.php HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(3000, 'p') +
                           "\r\nContent-Length: 14\r\n\r\nRequest=Config";
    constexpr int kShort = 4000;
    for (int i = 0; i < kShort; ++i) requests += "GET / HTTP/1.1\r\n\r\n";
    requests += "POST /drivetown/setuper.php HTTP/1.1\r\nConnection: close\r\nContent-Length: 14\r\n\r\nRequest=Config";
    const std::string received = RawExchange(running.port(), requests);
    std::size_t refused = 0;
    for (std::size_t at = 0; (at = received.find("\r\n\r\n!Not found", at)) != std::string::npos; ++at) ++refused;
    EXPECT_EQ(refused, static_cast<std::size_t>(kShort));
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(received.ends_with("Connection: close\r\nContent-Length: 16\r\n\r\nConfig?2000%12%2"));
}

// A blocking connection from a chosen loopback address, for the connection caps.
class RawConnection {
public:
    // A receive buffer of `receiveBuffer` bytes, when given, makes a slow reader.
    RawConnection(const char* from, unsigned short port, int receiveBuffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected = ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                    ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawConnection() { ::close(fd); }

    void Send(std::string_view bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Bytes received until `enough` holds, the server closes, or `wait` passes.
    std::string Receive(const std::function<bool(const std::string&)>& enough, std::chrono::milliseconds wait = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!enough(received) && !closed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left <= 0ms || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            received.append(chunk, static_cast<std::size_t>(got));
        }
        return received;
    }
    // One answer to a Config request.
    bool Configured() {
        Send("POST /drivetown/setuper.php HTTP/1.1\r\nHost: x\r\nContent-Length: 14\r\n\r\nRequest=Config");
        const std::string answer =
            Receive([](const std::string& r) { return r.ends_with("Config?2000%12%2"); });
        received.clear();
        return answer.starts_with("HTTP/1.1 200");
    }
    // Whether the server closes the connection within the time.
    bool ClosedWithin(std::chrono::milliseconds wait) {
        Receive([](const std::string&) { return false; }, wait);
        return closed;
    }

    bool connected = false;

private:
    int fd = -1;
    bool closed = false;
    std::string received;
};

// A connection that sent one request waits holding no buffer; one that sent several in a row
// waits holding its own. Either way it is served after a pause, and closed once idle too long.
constexpr int kRequestsInARow[] = {1, 6};

TEST(HttpListener, IdleConnectionIsClosedAfterTheKeepAliveTime) {
    for (const int inARow : kRequestsInARow) {
        gameserver::ListenerOptions options;
        options.idleTimeout = 300ms;
        RunningListener running(options);
        ASSERT_TRUE(running.started);
        LoopbackClient client(running.port());
        ASSERT_TRUE(client.Connect()) << client.error();
        for (int i = 0; i < inARow; ++i) EXPECT_EQ(client.Post(kConfigPath, "Request=Config").status, 200) << inARow;
        std::this_thread::sleep_for(100ms);
        for (int i = 0; i < inARow; ++i) EXPECT_EQ(client.Post(kConfigPath, "Request=Config").status, 200) << inARow;
        EXPECT_TRUE(client.ClosedByServer(5s)) << inARow << ": " << client.error();
    }
}

TEST(HttpListener, BusyConnectionsBeyondThoseThatKeepTheirBufferAreServedToo) {
    gameserver::ListenerOptions options;
    options.busyWaitersWithBuffer = 2;
    options.idleTimeout = 500ms;
    RunningListener running(options);
    ASSERT_TRUE(running.started);
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(running.port()));
        ASSERT_TRUE(clients.back()->Connect()) << clients.back()->error();
    }
    // Round by round, so that every connection is busy and waiting at the same time.
    for (int round = 0; round < 6; ++round) {
        for (auto& client : clients) EXPECT_EQ(client->Post(kConfigPath, "Request=Config").status, 200) << round;
    }
    std::this_thread::sleep_for(100ms);
    for (auto& client : clients) EXPECT_EQ(client->Post(kConfigPath, "Request=Config").status, 200);
    for (auto& client : clients) EXPECT_TRUE(client->ClosedByServer(5s)) << client->error();
}

TEST(HttpListener, AHeaderSentByteByByteRunsIntoTheHeaderDeadline) {
    gameserver::ListenerOptions options;
    options.headerTimeout = 300ms;
    RunningListener running(options);
    ASSERT_TRUE(running.started);
    RawConnection slow("127.0.0.1", running.port());
    ASSERT_TRUE(slow.connected);
    const std::string header = "POST /drivetown/setuper.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " +
                               std::string(200, 'p');
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // Each byte comes well inside the time a client may take for one, yet the header never ends.
    for (std::size_t i = 0; i < header.size() && !closed; ++i) {
        slow.Send(header.substr(i, 1));
        closed = slow.ClosedWithin(20ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Connections held open before a newcomer arrives: idle ones (one answered request, now
// waiting) or busy ones (half a header sent). All come from loopback addresses of their own.
struct Held {
    const char* from;
    bool idle;
};

struct CapCase {
    const char* what;
    std::size_t maxConnections;
    std::size_t maxPerAddress;
    std::vector<Held> held;
    const char* newcomer;
    bool newcomerServed;
    int closedHeld;  // index of the held connection closed to make room, or -1
};

// Behind a load balancer every request comes from its address: only a trusted one's
// X-Forwarded-For tells the senders apart, so one sender's failed sign-ins lock out only him.
TEST(HttpListener, ATrustedProxyNamesTheSenderOfEachRequest) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted proxy" : "no trusted proxy");
        gameserver::ListenerOptions options;
        if (trusted) options.trustedProxies = {"127.0.0.1"};
        RunningListener running(options);
        ASSERT_TRUE(running.started);
        const auto auth = [&](std::string_view forwardedFor, const std::string& login, std::string_view password) {
            const std::string body = "Request=Auth&Login=" + login + "&Password=" + std::string(password);
            const std::string received = RawExchange(
                running.port(), "POST /drivetown/usercontroller.php HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " +
                                    std::string(forwardedFor) + "\r\nConnection: close\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
            const std::size_t start = received.find("\r\n\r\n");
            return start == std::string::npos ? received : received.substr(start + 4);
        };
        const std::string password = "00ff00ff00ff00ff";
        // The client's own entry comes last from the proxy; what comes before it is anyone's.
        const std::string guesser = "198.51.100.1, 192.0.2.7";
        for (int i = 0; i <= gameserver::kFreeFailures; ++i) {
            const std::string login = "PLAYER" + std::to_string(100 + i);
            ASSERT_TRUE(auth("203.0.113.5", login, password).starts_with("Auth?"));
            EXPECT_EQ(auth(guesser, login, "11ff00ff00ff00ff"), "!Wrong login or password") << i;
        }
        const std::string locked = "!Too many failed sign-ins, try again later";
        EXPECT_EQ(auth(guesser, "NEWLOGIN1", password), locked);
        EXPECT_EQ(auth("192.0.2.7", "NEWLOGIN1", password), locked) << "the guesser, however he writes it";
        const std::string other = auth("203.0.113.5", "NEWLOGIN2", password);
        if (trusted) {
            EXPECT_TRUE(other.starts_with("Auth?")) << other;
        } else {
            EXPECT_EQ(other, locked) << "an untrusted peer's header names nobody";
        }
    }
}

TEST(HttpListener, ConnectionCapsMakeRoomByClosingTheOldestIdleConnection) {
    const CapCase kCases[] = {
        {"address full: its oldest idle connection goes", 100, 2,
         {{"127.0.0.2", true}, {"127.0.0.3", true}, {"127.0.0.2", true}}, "127.0.0.2", true, 0},
        {"address full of busy connections: the newcomer is refused", 100, 2,
         {{"127.0.0.2", false}, {"127.0.0.2", false}}, "127.0.0.2", false, -1},
        {"a full address locks no other out", 100, 2, {{"127.0.0.2", false}, {"127.0.0.2", false}}, "127.0.0.3",
         true, -1},
        {"server full: the oldest idle of anyone goes", 3, 100,
         {{"127.0.0.3", false}, {"127.0.0.4", true}, {"127.0.0.2", true}}, "127.0.0.5", true, 1},
        {"server full of busy connections: the newcomer is refused", 2, 100,
         {{"127.0.0.2", false}, {"127.0.0.3", false}}, "127.0.0.4", false, -1},
    };
    for (const auto& c : kCases) {
        gameserver::ListenerOptions options;
        options.maxConnections = c.maxConnections;
        options.maxConnectionsPerAddress = c.maxPerAddress;
        RunningListener running(options);
        ASSERT_TRUE(running.started);
        std::vector<std::unique_ptr<RawConnection>> held;
        for (const Held& h : c.held) {
            auto& connection = held.emplace_back(std::make_unique<RawConnection>(h.from, running.port()));
            ASSERT_TRUE(connection->connected) << c.what;
            if (h.idle) {
                ASSERT_TRUE(connection->Configured()) << c.what;
            } else {
                connection->Send("POST /drivetown/setuper.php HTTP/1.1\r\n");
            }
            std::this_thread::sleep_for(30ms);  // the server has read it and ordered the idle ones
        }
        RawConnection newcomer(c.newcomer, running.port());
        ASSERT_TRUE(newcomer.connected) << c.what;
        if (c.newcomerServed) {
            EXPECT_TRUE(newcomer.Configured()) << c.what;
        } else {
            EXPECT_TRUE(newcomer.ClosedWithin(2s)) << c.what;
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            const bool closed = held[i]->ClosedWithin(i == static_cast<std::size_t>(c.closedHeld) ? 2s : 50ms);
            EXPECT_EQ(closed, static_cast<int>(i) == c.closedHeld) << c.what << ": held connection " << i;
        }
    }
}

// Requests whose bytes the server cannot read as one body are refused before they are read:
// the chunked bytes under "chunked, gzip" must not be taken for a second request.
TEST(HttpListener, TransferCodingOtherThanPlainChunkedIsRefused) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    const std::string chunkedBody = "e\r\nRequest=Config\r\n0\r\n\r\n";
    const std::string head = "POST /drivetown/setuper.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::pair<std::string, int> kCases[] = {
        {"Transfer-Encoding: chunked\r\n", 200},
        {"Transfer-Encoding: Chunked \r\n", 200},
        {"Transfer-Encoding: chunked, gzip\r\n", 400},
        {"Transfer-Encoding: gzip, chunked\r\n", 400},
        {"Transfer-Encoding: gzip\r\n", 400},
        {"Transfer-Encoding: identity\r\n", 400},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 400},
    };
    for (const auto& [header, status] : kCases) {
        const std::string answer = RawExchange(running.port(), head + header + "Connection: close\r\n\r\n" + chunkedBody);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(status))) << header << answer;
        std::size_t answers = 0;
        for (std::size_t at = 0; (at = answer.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++answers;
        EXPECT_EQ(answers, 1u) << header << answer;
        if (status == 200) {
            EXPECT_TRUE(answer.ends_with("Config?2000%12%2")) << header;
        }
    }
}

// argon2id at its interactive cost takes tens of milliseconds. New sign-ins in flight must
// not hold up a request that needs none: its answer comes before any of theirs.
TEST(HttpListener, NewSignInsDoNotHoldUpOtherAnswers) {
    RunningListener running({}, gameserver::kPasswordCost);
    ASSERT_TRUE(running.started);
    using Moment = std::chrono::steady_clock::time_point;
    std::vector<std::future<Moment>> signIns;
    for (int i = 0; i < 4; ++i) {
        signIns.push_back(std::async(std::launch::async, [&running, i] {
            LoopbackClient client(running.port());
            client.Connect();
            client.Post("/drivetown/usercontroller.php",
                        "Request=Auth&Login=BURST" + std::to_string(i) + "&Password=00ff00ff00ff00ff");
            return std::chrono::steady_clock::now();
        }));
    }
    std::this_thread::sleep_for(50ms);  // the sign-ins have been read
    LoopbackClient other(running.port());
    ASSERT_TRUE(other.Connect());
    EXPECT_EQ(other.Post(kConfigPath, "Request=Config").body, "Config?2000%12%2");
    const Moment answered = std::chrono::steady_clock::now();
    for (auto& signIn : signIns) EXPECT_GT(signIn.get(), answered);
}

TEST(HttpListener, StopClosesIdleConnectionsAndEndsTheLoop) {
    for (const int inARow : kRequestsInARow) {
        RunningListener running;
        ASSERT_TRUE(running.started);
        LoopbackClient client(running.port());
        ASSERT_TRUE(client.Connect()) << client.error();
        for (int i = 0; i < inARow; ++i) ASSERT_EQ(client.Post(kConfigPath, "Request=Config").status, 200);
        const unsigned short port = running.port();
        EXPECT_TRUE(running.Stop()) << inARow;
        EXPECT_TRUE(client.ClosedByServer()) << inARow << ": " << client.error();
        LoopbackClient late(port);
        EXPECT_FALSE(late.Connect()) << inARow;
    }
}

TEST(HttpListener, PortInUseIsReportedNotThrown) {
    RunningListener first;
    ASSERT_TRUE(first.started);
    gameserver::ListenerOptions options;
    options.port = first.port();
    RunningListener second(options);
    EXPECT_FALSE(second.started);
}

// A player of a room with long reports, whose room data comes to far more than the socket
// buffers hold.
struct LongReporter {
    std::string login;
    std::string userId;
    std::string nickname;

    std::string Request(char tick) const {
        const std::string body = engine::EncodeForm({{"Request", "UpdateUserONLINE"},
                                                     {"Login", login},
                                                     {"UserID", userId},
                                                     {"Password", "00ff00ff00ff00ff"},
                                                     {"RoomID", "7"},
                                                     {"ONLINEDATA", nickname + "|0|-1|2%" + std::string(15'000, tick) + "%"}});
        return "POST /drivetown/roomcontroller.php HTTP/1.1\r\nHost: x\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

std::vector<LongReporter> FillRoomWithLongReports(unsigned short port, int players) {
    std::vector<LongReporter> reporters;
    LoopbackClient client(port);
    if (!client.Connect()) return reporters;
    for (int i = 0; i < players; ++i) {
        const std::string login = "LONGREPORT" + std::to_string(i);
        const HttpReply auth =
            client.Post("/drivetown/usercontroller.php", "Request=Auth&Login=" + login + "&Password=00ff00ff00ff00ff");
        const std::vector<std::string> parts = text::Split(auth.body, '|');
        if (parts.size() != 5 || !parts[0].starts_with("Auth?")) return {};
        LongReporter& reporter = reporters.emplace_back(LongReporter{login, parts[0].substr(5), parts[2]});
        RawConnection connection("127.0.0.1", port);
        connection.Send(reporter.Request('a'));
        if (connection.Receive([](const std::string& r) { return r.ends_with(std::string(100, 'a')); }).empty()) {
            return {};
        }
    }
    return reporters;
}

// The bodies of the whole answers among the bytes received, in order.
std::vector<std::string> BodiesOf(std::string_view received) {
    std::vector<std::string> bodies;
    for (;;) {
        const std::size_t end = received.find("\r\n\r\n");
        const std::size_t length = received.find("Content-Length: ");
        if (end == std::string::npos || length == std::string::npos || length > end) return bodies;
        const std::size_t size = std::stoul(std::string(received.substr(length + 16, 12)));
        if (received.size() < end + 4 + size) return bodies;
        bodies.emplace_back(received.substr(end + 4, size));
        received.remove_prefix(end + 4 + size);
    }
}

// Reports sent together, whose answers come to more than the socket buffers hold: the
// server waits for the peer to read one of them.
constexpr int kPipelined = 24;

std::string Pipelined(const LongReporter& reporter) {
    std::string requests;
    for (int i = 0; i < kPipelined; ++i) requests += reporter.Request('a');
    return requests;
}

// Most answers are written at once; one that does not fit the socket goes out as the peer
// reads, from the room data the store keeps ready. The room changes meanwhile: the answer
// must still come out as it was when it was made.
TEST(HttpListener, ARoomAnswerReadSlowlyComesOutAsItWasWhileTheRoomChanges) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    const std::vector<LongReporter> reporters = FillRoomWithLongReports(running.port(), 12);
    ASSERT_EQ(reporters.size(), 12u);
    LoopbackClient viewer(running.port());
    ASSERT_TRUE(viewer.Connect());
    const std::string roomData = "Request=GetRoomDataONLINE&RoomID=7";
    const std::string before = "GetRoomDataONLINE?" + viewer.Post("/drivetown/roomcontroller.php", roomData).body.substr(18);
    ASSERT_GT(before.size(), 12u * 15'000);

    // The same report again changes nothing: each answer is the room as it stands, until the
    // others report anew, which changes all of the room data but its end.
    RawConnection slow("127.0.0.1", running.port(), 4096);
    ASSERT_TRUE(slow.connected);
    slow.Send(Pipelined(reporters.back()));
    std::this_thread::sleep_for(200ms);  // the server waits for the slow reader
    RawConnection other("127.0.0.1", running.port());
    for (std::size_t i = 0; i + 1 < reporters.size(); ++i) other.Send(reporters[i].Request('b'));
    EXPECT_EQ(BodiesOf(other.Receive([&](const std::string& r) { return BodiesOf(r).size() + 1 == reporters.size(); }))
                  .size() + 1,
              reporters.size());
    const std::string after =
        "GetRoomDataONLINE?" + viewer.Post("/drivetown/roomcontroller.php", roomData).body.substr(18);
    ASSERT_NE(after, before);

    const std::vector<std::string> bodies = BodiesOf(
        slow.Receive([](const std::string& r) { return BodiesOf(r).size() == static_cast<std::size_t>(kPipelined); }));
    ASSERT_EQ(bodies.size(), static_cast<std::size_t>(kPipelined));
    std::size_t unchanged = 0;
    while (unchanged < bodies.size() && bodies[unchanged] == before) ++unchanged;
    EXPECT_GT(unchanged, 0u);
    EXPECT_LT(unchanged, bodies.size()) << "all answers were made before the change: the test proves nothing";
    for (std::size_t i = unchanged; i < bodies.size(); ++i) {
        EXPECT_TRUE(bodies[i] == after) << "answer " << i << " of " << bodies.size() << " is neither the room before "
                                        << "nor after the change";
    }
}

// A peer that stops reading answers holds its connection only for the read time.
TEST(HttpListener, APeerThatStopsReadingAnAnswerIsClosedAfterTheReadTime) {
    gameserver::ListenerOptions options;
    options.readTimeout = 300ms;
    RunningListener running(options);
    ASSERT_TRUE(running.started);
    const std::vector<LongReporter> reporters = FillRoomWithLongReports(running.port(), 12);
    ASSERT_EQ(reporters.size(), 12u);
    RawConnection stalled("127.0.0.1", running.port(), 4096);
    ASSERT_TRUE(stalled.connected);
    stalled.Send(Pipelined(reporters.front()));
    std::this_thread::sleep_for(1500ms);  // the read time, a sweep and some
    // Closed with requests unread, the connection may be reset: of the answers, some or none
    // arrive, never all.
    EXPECT_TRUE(stalled.ClosedWithin(5s));
    EXPECT_LT(BodiesOf(stalled.Receive([](const std::string&) { return true; })).size(),
              static_cast<std::size_t>(kPipelined));
}

class HttpsListener : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servertest::WriteSelfSignedCertificate(certificate, key));
        ASSERT_TRUE(servertest::WriteSelfSignedCertificate(otherCertificate, otherKey));
    }

    servertest::TempDir dir;
    std::string certificate = dir.File("server.pem");
    std::string key = dir.File("server.key");
    std::string otherCertificate = dir.File("other.pem");
    std::string otherKey = dir.File("other.key");
};

TEST_F(HttpsListener, ServesClientsThatTrustItsCertificate) {
    gameserver::ListenerOptions options;
    options.certificateFile = certificate;
    options.keyFile = key;
    RunningListener running(options);
    ASSERT_TRUE(running.started);

    LoopbackClient client(running.port(), certificate);
    ASSERT_TRUE(client.Connect()) << client.error();
    EXPECT_EQ(client.Post(kConfigPath, "Request=Config").body, "Config?2000%12%2");
    EXPECT_EQ(client.Post(kConfigPath, "Request=Config").body, "Config?2000%12%2");

    // The check is real: a client trusting another certificate gets no connection.
    LoopbackClient stranger(running.port(), otherCertificate);
    EXPECT_FALSE(stranger.Connect());
    LoopbackClient plain(running.port());
    ASSERT_TRUE(plain.Connect());
    EXPECT_EQ(plain.Post(kConfigPath, "Request=Config").status, 0);
}

TEST_F(HttpsListener, MismatchedOrMissingKeyIsReported) {
    gameserver::ListenerOptions mismatched;
    mismatched.certificateFile = certificate;
    mismatched.keyFile = otherKey;
    EXPECT_FALSE(RunningListener(mismatched).started);
    gameserver::ListenerOptions missing;
    missing.certificateFile = certificate;
    EXPECT_FALSE(RunningListener(missing).started);
}

}  // namespace
