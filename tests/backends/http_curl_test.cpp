#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backends/http_curl.h"
#include "engine/world.h"
#include "support/loopback_server.h"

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

struct FailureCase {
    const char* name;
    int status;
    HttpResult expected;
};
const FailureCase kStatusCases[] = {
    {"not found", 404, HttpResult::ProtocolError},
    {"server error", 500, HttpResult::ProtocolError},
    {"bad request", 400, HttpResult::ProtocolError},
    {"just below the error range", 399, HttpResult::Success},
};

TEST(CurlTransport, StatusFourHundredAndAboveIsAProtocolError) {
    for (const auto& c : kStatusCases) {
        LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::Response(c.status, "!no", "X"); });
        CurlWorld w;
        auto request = engine::Http::PostForm(server.Url(), {{"Request", "Auth"}}, 5);
        request->Send();
        w.StepUntilDone(*request);
        EXPECT_EQ(request->result(), c.expected) << c.name;
        EXPECT_EQ(request->responseCode(), c.status) << c.name;
        EXPECT_EQ(request->text(), "!no") << c.name;
    }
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

}  // namespace
