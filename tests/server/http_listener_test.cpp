#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <gtest/gtest.h>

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
    explicit RunningListener(gameserver::ListenerOptions options = {})
        : store(gameserver::AccountStore::Open(dir.File("accounts.db"), servertest::kTestCost)),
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

TEST(HttpListener, IdleConnectionIsClosedAfterTheReadTimeout) {
    gameserver::ListenerOptions options;
    options.readTimeout = 300ms;
    RunningListener running(options);
    ASSERT_TRUE(running.started);
    LoopbackClient client(running.port());
    ASSERT_TRUE(client.Connect()) << client.error();
    EXPECT_EQ(client.Post(kConfigPath, "Request=Config").status, 200);
    EXPECT_TRUE(client.ClosedByServer(5s)) << client.error();
}

TEST(HttpListener, StopClosesIdleConnectionsAndEndsTheLoop) {
    RunningListener running;
    ASSERT_TRUE(running.started);
    LoopbackClient client(running.port());
    ASSERT_TRUE(client.Connect()) << client.error();
    ASSERT_EQ(client.Post(kConfigPath, "Request=Config").status, 200);
    const unsigned short port = running.port();
    EXPECT_TRUE(running.Stop());
    EXPECT_TRUE(client.ClosedByServer()) << client.error();
    LoopbackClient late(port);
    EXPECT_FALSE(late.Connect());
}

TEST(HttpListener, PortInUseIsReportedNotThrown) {
    RunningListener first;
    ASSERT_TRUE(first.started);
    gameserver::ListenerOptions options;
    options.port = first.port();
    RunningListener second(options);
    EXPECT_FALSE(second.started);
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
