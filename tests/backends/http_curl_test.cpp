#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "backends/http_curl.h"
#include "engine/world.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using engine::HttpResult;

// A world on the machine's clock with the curl transport.
struct CurlWorld {
    engine::World world{Services()};

    static engine::WorldServices Services() {
        engine::WorldServices s;
        s.clock = std::make_unique<engine::RealClock>();
        s.http = std::make_unique<engine::CurlHttp>();
        return s;
    }
    // Steps frames until the request completes or `limit` real seconds pass.
    void StepUntilDone(const engine::HttpRequest& request, double limit = 10) {
        auto start = std::chrono::steady_clock::now();
        while (!request.isDone() && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(limit)) {
            world.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TEST(CurlTransport, PostsTheFormAndReadsTheAnswer) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::Response(200, "Auth?1|x|nick|0|-1"); });
    CurlWorld w;
    auto request = engine::Http::PostForm(server.Url("/drivetown/usercontroller.php"),
                                          {{"Request", "Auth"}, {"Login", "ab c&d"}, {"Nick", "жук"}}, 5);
    request->Send();
    w.StepUntilDone(*request);
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), HttpResult::Success);
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), "Auth?1|x|nick|0|-1");
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].head.find("POST /drivetown/usercontroller.php HTTP/1.1"), std::string::npos);
    EXPECT_NE(seen[0].head.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_EQ(seen[0].body, engine::EncodeForm({{"Request", "Auth"}, {"Login", "ab c&d"}, {"Nick", "жук"}}));
}

TEST(CurlTransport, GetsTheQueryAsEscapedWithoutABody) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::Response(200, "[[[\"Привет\""); });
    CurlWorld w;
    const std::string query =
        engine::EncodeQuery({{"client", "gtx"}, {"sl", "auto"}, {"tl", "ru"}, {"dt", "t"}, {"q", "Hi (all)*, 'you'"}});
    auto request = engine::Http::Get(server.Url("/translate_a/single?" + query), 5);
    request->Send();
    w.StepUntilDone(*request);
    ASSERT_EQ(request->result(), HttpResult::Success);
    EXPECT_EQ(request->text(), "[[[\"Привет\"");
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].head.substr(0, seen[0].head.find("\r\n")),
              "GET /translate_a/single?client=gtx&sl=auto&tl=ru&dt=t&q=Hi+(all)*%2c+%27you%27 HTTP/1.1");
    EXPECT_EQ(seen[0].head.find("Content-Length"), std::string::npos);
    EXPECT_EQ(seen[0].body, "");
}

TEST(CurlTransport, ReusesTheConnectionAcrossRequests) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::Response(200, "Config?2000%12%2"); });
    CurlWorld w;
    for (int i = 0; i < 3; ++i) {
        auto request = engine::Http::PostForm(server.Url("/drivetown/setuper.php"), {{"Request", "Config"}}, 5);
        request->Send();
        w.StepUntilDone(*request);
        ASSERT_EQ(request->result(), HttpResult::Success);
    }
    EXPECT_EQ(server.accepted(), 1);
}

struct StatusCase {
    int status;
    const char* reason;  // as the server sends it
    HttpResult expected;
    const char* statusText;
    const char* error;
};
const StatusCase kStatusCases[] = {
    {200, "OK", HttpResult::Success, "OK", ""},
    {299, "Fine", HttpResult::Success, "Fine", ""},
    {300, "Multiple Choices", HttpResult::ProtocolError, "Multiple Choices", "300 Multiple Choices"},
    {301, "Moved Permanently", HttpResult::ProtocolError, "Moved Permanently", "301 Moved Permanently"},
    {302, "Found", HttpResult::ProtocolError, "Found", "302 Found"},
    {307, "Temporary Redirect", HttpResult::ProtocolError, "Temporary Redirect", "307 Temporary Redirect"},
    {399, "Odd", HttpResult::ProtocolError, "Odd", "399 Odd"},
    {400, "Bad Request", HttpResult::ProtocolError, "Bad Request", "400 Bad Request"},
    {404, "Not Found", HttpResult::ProtocolError, "Not Found", "404 Not Found"},
    {418, "I'm a teapot", HttpResult::ProtocolError, "I'm a teapot", "418 I'm a teapot"},
    {500, "Internal Server Error", HttpResult::ProtocolError, "Internal Server Error", "500 Internal Server Error"},
    // no reason phrase on the wire: the standard one
    {503, "", HttpResult::ProtocolError, "Service Unavailable", "503 Service Unavailable"},
    {599, "", HttpResult::ProtocolError, "", "599"},
};

TEST(CurlTransport, StatusOutside2xxIsAProtocolErrorNamedByItsStatusLineAndRedirectsAreNotFollowed) {
    for (const auto& c : kStatusCases) {
        LoopbackServer server([&](const LoopbackServer::Request& request) -> std::optional<std::string> {
            if (request.head.find("POST /elsewhere ") != std::string::npos) return LoopbackServer::Response(200, "moved");
            return LoopbackServer::Response(c.status, "!no", c.reason, "Location: /elsewhere\r\n");
        });
        CurlWorld w;
        auto request = engine::Http::PostForm(server.Url("/drivetown/usercontroller.php"), {{"Request", "Auth"}}, 5);
        request->Send();
        w.StepUntilDone(*request);
        EXPECT_EQ(request->result(), c.expected) << c.status;
        EXPECT_EQ(request->responseCode(), c.status);
        EXPECT_EQ(request->statusText(), c.statusText) << c.status;
        EXPECT_EQ(request->error(), c.error) << c.status;
        EXPECT_EQ(request->text(), "!no") << c.status;
        EXPECT_EQ(server.received().size(), 1u) << c.status << ": the Location is never followed";
    }
}

TEST(CurlTransport, PlainHttpIgnoresAProxyFromTheEnvironment) {
    LoopbackServer proxy([](const LoopbackServer::Request&) { return LoopbackServer::Response(200, "proxied"); });
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::Response(200, "direct"); });
    ScopedEnv httpProxy("http_proxy", proxy.Url().c_str());
    ScopedEnv allProxy("ALL_PROXY", proxy.Url().c_str());
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    CurlWorld w;
    auto request = engine::Http::PostForm(server.Url("/drivetown/usercontroller.php"), {{"Request", "Auth"}}, 5);
    request->Send();
    w.StepUntilDone(*request);
    EXPECT_EQ(request->text(), "direct");
    EXPECT_EQ(proxy.accepted(), 0);
}

TEST(CurlTransport, RefusedConnectionAndSilentServerAreConnectionErrors) {
    int closedPort;
    {
        LoopbackServer gone([](const LoopbackServer::Request&) { return std::nullopt; });
        closedPort = std::stoi(gone.Url().substr(17));
    }
    CurlWorld w;
    auto refused = engine::Http::PostForm("http://127.0.0.1:" + std::to_string(closedPort) + "/", {{"Request", "Auth"}}, 5);
    refused->Send();
    w.StepUntilDone(*refused);
    EXPECT_EQ(refused->result(), HttpResult::ConnectionError);
    EXPECT_FALSE(refused->error().empty());

    LoopbackServer silent([](const LoopbackServer::Request&) { return std::nullopt; });
    auto stalled = engine::Http::PostForm(silent.Url(), {{"Request", "Auth"}}, 1);
    auto start = std::chrono::steady_clock::now();
    stalled->Send();
    w.StepUntilDone(*stalled);
    EXPECT_EQ(stalled->result(), HttpResult::ConnectionError);
    EXPECT_EQ(stalled->error(), "Request timeout");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(CurlTransport, AnAbortedRequestIsNotCompletedByTheTransportLater) {
    LoopbackServer slow([](const LoopbackServer::Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return LoopbackServer::Response(200, "late");
    });
    CurlWorld w;
    auto request = engine::Http::PostForm(slow.Url(), {{"Request", "Auth"}}, 5);
    request->Send();
    w.world.Step();
    request->Abort();
    EXPECT_EQ(request->result(), HttpResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");
    for (int i = 0; i < 50; ++i) {
        w.world.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(request->text(), "") << "the late answer does not reach an aborted request";
}

struct DestinationCase {
    const char* url;
    std::optional<engine::HttpDestination> destination;
};
const DestinationCase kDestinations[] = {
    {"http://127.0.0.1:8080/drive/setuper.php", engine::HttpDestination{"http", "127.0.0.1"}},
    {"HTTPS://Game.Test/drive", engine::HttpDestination{"https", "game.test"}},
    {"http://player:secret@127.0.0.1/", engine::HttpDestination{"http", "127.0.0.1"}},
    {"http://[::1]:8080/", engine::HttpDestination{"http", "[::1]"}},
    {"http://127.0.0.1@game.test/", engine::HttpDestination{"http", "game.test"}},
    {"http://0127.0.0.1/", engine::HttpDestination{"http", "87.0.0.1"}},  // curl reads octal
    {"game.test/drive", engine::HttpDestination{"http", "game.test"}},    // a transfer guesses http
    {"http://127.0.0.1\\@game.test/", std::nullopt},
    {"http://127.0.0.1 @game.test/", std::nullopt},
    {"http://127.0.0.1/\x01", std::nullopt},
    {"http://127.0.0.1/\x7f", std::nullopt},
    {"http://127.0.0.1/\n", std::nullopt},
    {"http://[::1/", std::nullopt},
    {"", std::nullopt},
};

bool operator==(const engine::HttpDestination& a, const engine::HttpDestination& b) {
    return a.scheme == b.scheme && a.host == b.host;
}

TEST(CurlTransport, NamesTheHostItWouldConnectToAndRefusesAmbiguousUrls) {
    CurlWorld w;
    for (const auto& c : kDestinations) {
        const std::optional<engine::HttpDestination> read = engine::Http::DestinationOf(c.url);
        ASSERT_EQ(read.has_value(), c.destination.has_value()) << c.url;
        if (read) {
            EXPECT_TRUE(*read == *c.destination) << c.url << " -> " << read->scheme << " " << read->host;
        }
    }
}

TEST(CurlTransport, RequestWithAnAmbiguousUrlIsNotSent) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::Response(200, "ok"); });
    CurlWorld w;
    auto request = engine::Http::PostForm(server.Url("/a b"), {{"Request", "Auth"}}, 5);
    request->Send();
    w.StepUntilDone(*request);
    EXPECT_EQ(request->result(), HttpResult::ConnectionError);
    EXPECT_EQ(request->error(), "Malformed request URL");
    EXPECT_EQ(server.accepted(), 0);
}

TEST(CurlTransport, SaysWhatIsWrongWithACaFile) {
    TempDir dir;
    const std::string readable = dir.File("ca.pem");
    std::ofstream(readable) << "-----BEGIN CERTIFICATE-----\n";
    EXPECT_EQ(engine::CurlHttp::CaFileProblem(readable), "");
    EXPECT_EQ(engine::CurlHttp::CaFileProblem(dir.File("missing.pem")), "CA file not found: " + dir.File("missing.pem"));
    EXPECT_EQ(engine::CurlHttp::CaFileProblem(dir.path.string()), "CA file is not a file: " + dir.path.string());
}

TEST(CurlTransport, HttpsRequestsWithAMissingCaFileFailWithThatLine) {
    TempDir dir;
    const std::string missing = dir.File("missing.pem");
    engine::CurlHttp::Options options;
    options.caFile = missing;
    engine::WorldServices services;
    services.clock = std::make_unique<engine::RealClock>();
    services.http = std::make_unique<engine::CurlHttp>(options);
    engine::World world(std::move(services));
    // Nothing listens on port 1: without the check the failure would be the connection's.
    auto request = engine::Http::PostForm("https://127.0.0.1:1/drive/usercontroller.php", {{"Request", "Auth"}}, 5);
    request->Send();
    for (int i = 0; i < 500 && !request->isDone(); ++i) {
        world.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(request->result(), HttpResult::ConnectionError);
    EXPECT_EQ(request->error(), "CA file not found: " + missing);
}

}  // namespace
