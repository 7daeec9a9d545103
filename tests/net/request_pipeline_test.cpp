/*
 * Drives the server component with scripted replies on a virtual clock and checks the life of a
 * request: duplicate check, posting, timeout, pick-up of the answer, dispatch by name and the
 * watchdog's retry. A typical test boots a ClientWorld, scripts a reply, sends a request with
 * Probe and steps frames until the client has seen the result. An answer is picked up one 0.25 s
 * frame after it arrives, so an immediate reply needs two frames to take effect. Each row of a
 * case table gets a fresh world, so that no flag, log line or pending name carries over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "multiplayer/network_settings.h"
#include "net/client_world.h"
#include "net/server_manager.h"
#include "platform/scene.h"

namespace {

using Reply = engine::ScriptedHttp::Reply;

// Sends a request whose first value is its name: the duplicate check, the scripted replies and the
// log lines all go by that name. The path is built from the current GameFolder, so a test that
// changes the folder changes the URL too.
void Probe(ServerManager& server, const std::string& name = "Probe") {
    server.NewRequest({"Request"}, {name}, server.GameFolder + "/probe.php");
}

int CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start, so a prefix that turns
    // up later in a line does not count.
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

TEST(RequestPipeline, SecondRequestOfANameInFlightIsDroppedOthersGo) {
    ClientWorld w;
    w.Boot();
    Probe(*w.server);
    Probe(*w.server);
    Probe(*w.server, "Other");
    EXPECT_EQ(w.Sent("Probe").size(), 1u);
    EXPECT_EQ(w.Sent("Other").size(), 1u);
    EXPECT_EQ(w.log->Count("Duplicate request prevented: Probe"), 1);
    EXPECT_EQ(w.log->Count("Duplicate request prevented: Other"), 0);

    // Scripted after the request went out, so this reply goes to the one already waiting.
    w.http->ReplyTo("Probe", "UpdateUser?ok");
    w.Frame();
    Probe(*w.server);
    EXPECT_EQ(w.log->Count("Duplicate request prevented: Probe"), 2) << "answered, but not yet picked up";
    w.Frame();
    Probe(*w.server);
    EXPECT_EQ(w.Sent("Probe").size(), 2u) << "once the answer is in, the name is free again";
}

TEST(RequestPipeline, PostsToServerUrlPlusPathAsUrlEncodedForm) {
    ClientWorld w;
    w.Boot();
    Probe(*w.server);
    const engine::CapturedRequest sent = w.Sent("Probe").at(0);
    // The URL is plain concatenation: the server URL brings its own trailing slash and the path
    // starts without one.
    EXPECT_EQ(sent.url, "https://game.test/drive/probe.php");
    EXPECT_EQ(sent.method, engine::HttpRequest::Method::Post);
    EXPECT_EQ(sent.contentType, "application/x-www-form-urlencoded");
}

struct TimeoutCase {
    float reportingDelay;
    int timeoutSeconds;
};
// The fraction is cut off, not rounded: 0.499 gives 1.998 and so 1 s, 1.75 gives 4.5 and so 4 s,
// and 0.05 gives 1.1 and so 1 s. The added one keeps short delays from ending in a timeout of 0.
const TimeoutCase kTimeouts[] = {
    {2.0f, 5}, {0.05f, 1}, {0.5f, 2}, {1.75f, 4}, {0.499f, 1}, {20.0f, 41},
};

TEST(RequestPipeline, TimeoutIsTwiceTheReportingDelayPlusOneCutToWholeSeconds) {
    for (const auto& c : kTimeouts) {
        ClientWorld w;
        w.Boot();
        // Set after Boot and before the send: the timeout is worked out from the delay in force
        // when the request is made.
        NetworkSettings::ReportingDelay = c.reportingDelay;
        Probe(*w.server);
        EXPECT_EQ(w.Sent("Probe").at(0).timeoutSeconds, c.timeoutSeconds) << c.reportingDelay;
    }
}

TEST(RequestPipeline, MismatchedListsAreLoggedAndPostedAnyway) {
    ClientWorld w;
    w.Boot();
    w.server->NewRequest({"Request", "Extra"}, {"Probe"}, "drive/probe.php");
    EXPECT_TRUE(w.LoggedError("Values and fields count doesnt match"));
    ASSERT_EQ(w.Sent("Probe").size(), 1u);
    // A field without a value is posted with an empty one, so the form keeps all its fields.
    EXPECT_EQ(w.Sent("Probe")[0].fields, (std::vector<engine::FormField>{{"Request", "Probe"}, {"Extra", ""}}));

    w.log->Clear();
    const std::size_t before = w.http->requests().size();
    w.server->NewRequest({"Request"}, {}, "drive/probe.php");
    EXPECT_TRUE(w.LoggedError("Values and fields count doesnt match"));
    // With no values there is no name to look the request up by, so the total number of requests
    // is compared instead.
    ASSERT_EQ(w.http->requests().size(), before + 1);
    // The previous request is still in flight under the name NONE, so a second one without values
    // is dropped as its duplicate.
    w.server->NewRequest({"Request"}, {}, "drive/probe.php");
    EXPECT_EQ(w.log->Count("Duplicate request prevented: NONE"), 1) << "an empty value list is named NONE";
}

TEST(RequestPipeline, GameFolderNonePostsNothingAndLogsNothing) {
    ClientWorld w;
    // Set before the first frame, so that configuration and sign-in are held back as well as the
    // calls below.
    w.server->GameFolder = "NONE";
    w.RunTo(1);
    w.server->JoinRoom("3&x", "3");
    w.server->SetUserData("report");
    w.server->GetRoomsOnline();
    w.RunTo(30);
    EXPECT_TRUE(w.http->requests().empty());
    // The message after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(w.Lines().empty()) << w.Lines().front();
    // A held-back request must not be recorded as sent either, or the watchdog would find it
    // waiting and try it again.
    EXPECT_TRUE(w.server->PostsSent.empty());
    EXPECT_TRUE(w.server->IsRunning(w.server->PostsFetcher)) << "the watchdog still runs";
}

TEST(RequestPipeline, PingAndCountersFollowEveryCompletedRequest) {
    ClientWorld w;
    w.Boot();
    std::vector<int> pings;
    ServerManager::PingUpdated->Subscribe([&](int ms) { pings.push_back(ms); });
    // Boot has already completed requests of its own, so the counters are compared as differences.
    const int requestsBefore = w.server->reqCount;
    const float timeBefore = w.server->totalTime;

    w.http->ReplyTo("Probe", "UpdateUser?ok", 0.5);
    // Other is sent second but completes first: it fails after 0.25 s and is picked up at 0.5 s,
    // while Probe arrives at 0.5 s and is picked up at 0.75 s. The failure gives a ping like any
    // answer.
    w.http->ReplyTo("Other", Reply::ConnectionError("Connection refused", 0.25));
    Probe(*w.server);
    Probe(*w.server, "Other");
    w.RunTo(w.Now() + 1);

    // Each answer is picked up in the frame after it arrives, 0.25 s later.
    EXPECT_EQ(pings, (std::vector<int>{500, 750}));
    EXPECT_EQ(w.server->reqCount, requestsBefore + 2);
    // The sum of both pings in seconds: 0.5 + 0.75.
    EXPECT_FLOAT_EQ(w.server->totalTime - timeBefore, 1.25f);
}

TEST(RequestPipeline, FirstLiveServerKeepsTheInstanceAndOnlyItHidesItsLabel) {
    ClientWorld w;
    EXPECT_EQ(ServerManager::Instance.get().get(), w.server);
    EXPECT_FALSE(w.badReqLabel->activeSelf());

    // The label is assigned inside Build, after AddComponent, and a server that hides its label
    // has done so by the time Build returns. Assigning it after Build would be too late for the
    // checks below, which step no frame.
    auto addServer = [&](engine::GameObject*& label) {
        ServerManager* server = nullptr;
        w.world.Build([&] {
            label = w.world.CreateObject("OtherLabel");
            server = w.world.CreateObject("OtherServer")->AddComponent<ServerManager>();
            server->_badReqLabel = label;
        });
        return server;
    };
    engine::GameObject* secondLabel = nullptr;
    addServer(secondLabel);
    EXPECT_EQ(ServerManager::Instance.get().get(), w.server);
    EXPECT_TRUE(secondLabel->activeSelf());

    engine::Destroy(&w.server->gameObject());
    w.Frame();
    engine::GameObject* thirdLabel = nullptr;
    ServerManager* third = addServer(thirdLabel);
    // The second server is still alive but has not moved up: the place stays free after the first
    // is destroyed until a newly created server takes it.
    EXPECT_EQ(ServerManager::Instance.get().get(), third);
    EXPECT_FALSE(thirdLabel->activeSelf());
}

// ---- answers ----

struct AnswerCase {
    const char* body;
    std::vector<std::string> lines;  // everything logged, in order
    std::vector<std::string> calls;  // what the multiplayer manager was told
};
// A body is tested in this order: empty, then a leading "!", then a missing question mark, and
// last the name before the question mark. Only the part up to a second question mark is the
// payload, so "DebugInfo?first?second" logs "first" and "GetRoomDataONLINE?a^b?ignored" passes on
// "a^b". RoomsOnline ends in a log line here because no room list has been created.
const AnswerCase kAnswers[] = {
    {"", {"Probe Empty answer from server"}, {}},
    {"!Wrong password", {"Error: Wrong password"}, {}},
    {"!", {"Error: "}, {}},
    {"no question mark", {"Error not enought data in answer: no question mark"}, {}},
    {"DebugInfo?first?second", {"DEBUG INFO:first"}, {}},
    {"DebugInfo?", {"DEBUG INFO:"}, {}},
    {"Mystery?x", {"Unsopported request:Mystery with asnwer:x"}, {}},
    {"GetRooms?1&2", {"Unsopported request:GetRooms with asnwer:1&2"}, {}},
    {"UpdateUser?x", {}, {}},
    {"UpdateUserONLINE?x", {}, {}},
    {"Config?500%10%3", {}, {"Setup:500%10%3"}},
    {"GetRoomDataONLINE?a^b?ignored", {}, {"UpdateFromServer:a^b"}},
    {"RoomsOnline?1.x/a|b", {"No RoomsOnline.Instance"}, {}},
};

// The request is called Probe in every row, so a Setup or UpdateFromServer call shows that the
// name in the answer decides, not the name of the request. Even an empty body or an error text
// counts as a successful request, because the transport delivered it.
TEST(AnswerDispatch, EveryBodyReachingTheServerCountsAsSuccessAndIsDispatchedByAnswerName) {
    for (const auto& c : kAnswers) {
        ClientWorld w;
        w.Boot();
        // A failed request first turns the success flag off; it is on after Boot, so without this
        // step the later check would hold even if the probe never touched it.
        w.http->ReplyTo("Warmup", Reply::ConnectionError("down"));
        Probe(*w.server, "Warmup");
        w.Frame();
        w.Frame();  // picked up in the frame after it arrived
        ASSERT_FALSE(w.server->lastRequestSuccessfull);
        // Drops the line logged for the failed warm-up, since the comparison below covers the
        // whole log.
        w.log->Clear();

        w.http->ReplyTo("Probe", c.body);
        Probe(*w.server);
        w.Frame();
        w.Frame();
        EXPECT_TRUE(w.server->lastRequestSuccessfull) << c.body;
        EXPECT_EQ(w.Lines(), c.lines) << c.body;
        EXPECT_EQ(w.multiplayer->calls, c.calls) << c.body;
    }
}

TEST(AnswerDispatch, ErrorTextsAreLoggedAtErrorLevel) {
    ClientWorld w;
    w.Boot();
    w.http->ReplyTo("Probe", "!Banned");
    Probe(*w.server);
    w.Frame();
    w.Frame();  // picked up in the frame after it arrived
    // Lines() gives the texts without their level, so the level needs a check of its own.
    EXPECT_TRUE(w.LoggedError("Error: Banned"));
}

TEST(AnswerDispatch, RoomListAnswerGoesToTheLiveRoomList) {
    ClientWorld w;
    w.Boot();
    FakeRoomList* rooms = w.world.CreateObject("Rooms")->AddComponent<FakeRoomList>();
    IRoomsOnline::Instance = rooms;
    w.http->ReplyTo("RoomsOnline", "RoomsOnline?1.x/a|b&2.x/");
    w.server->GetRoomsOnline();
    w.Frame();
    w.Frame();  // picked up in the frame after it arrived
    // The payload arrives whole, with its & and / separators; splitting it is left to the room
    // list.
    EXPECT_EQ(rooms->received, (std::vector<std::string>{"1.x/a|b&2.x/"}));
    EXPECT_FALSE(w.Logged("No RoomsOnline.Instance"));

    // Instance is not reset here: a destroyed list must count as absent by itself, and the next
    // answer is then logged instead of delivered.
    engine::Destroy(&rooms->gameObject());
    w.Frame();
    w.http->ReplyTo("RoomsOnline", "RoomsOnline?3.x/c");
    w.server->GetRoomsOnline();
    w.Frame();
    w.Frame();
    EXPECT_TRUE(w.Logged("No RoomsOnline.Instance"));
}

struct FailureCase {
    Reply reply;
    const char* line;
};
// The response body is part of the line for status and decoding failures, where a server did
// respond, but not for connection errors. A redirect is a failure as well: the 302 row carries a
// body that reads like a sign-in answer, and it ends up in the one logged line.
const FailureCase kFailures[] = {
    {Reply::ConnectionError("Could not connect"), "Probe result:ConnectionError  error:Could not connect"},
    {Reply::ProtocolError(503, "Service Unavailable", "busy"),
     "Probe Download handler:busy\n result:ProtocolError  error:503 Service Unavailable"},
    {Reply::ProtocolError(404), "Probe Download handler:\n result:ProtocolError  error:404 Not Found"},
    {Reply::ProtocolError(302, "Found", "Auth?1|x|Racer|0|-1"),
     "Probe Download handler:Auth?1|x|Racer|0|-1\n result:ProtocolError  error:302 Found"},
    {Reply::DataProcessingError("Cannot decode body"),
     "Probe Download handler:\n result:DataProcessingError  error:Cannot decode body"},
};

TEST(TransportFailure, IsLoggedWithItsKindAndNotRepeated) {
    for (const auto& c : kFailures) {
        ClientWorld w;
        w.Boot();
        // Makes sure the flag is on beforehand, so that finding it off later is the probe's doing.
        ASSERT_TRUE(w.server->lastRequestSuccessfull);
        w.http->ReplyTo("Probe", c.reply);
        Probe(*w.server);
        // Long enough for several watchdog checks, so a re-send would have had its chance to
        // appear.
        w.RunTo(20);
        EXPECT_FALSE(w.server->lastRequestSuccessfull) << c.line;
        EXPECT_EQ(w.Lines(), std::vector<std::string>{c.line});
        EXPECT_TRUE(w.LoggedError(c.line));
        EXPECT_EQ(w.Sent("Probe").size(), 1u) << "only sign-in and joins are re-sent";
        EXPECT_TRUE(w.server->BadPostsQue.empty());
    }
}

// A timeout of 5 s means a reporting delay of at least 2 s, and the watchdog retries only after
// four delays, here 8 s or more. An unanswered request has therefore failed and left the list
// before it is old enough to be retried.
TEST(TransportFailure, DeadServerTimesOutBeforeTheWatchdogRetries) {
    ClientWorld w;
    w.Boot();
    Probe(*w.server);  // never answered
    const double sentAt = w.Now();
    w.RunTo(sentAt + 5);
    EXPECT_FALSE(w.Logged("Probe result:ConnectionError  error:Request timeout"));
    w.RunTo(sentAt + 5.25);  // timed out at 5 s, picked up in the frame after
    EXPECT_TRUE(w.LoggedError("Probe result:ConnectionError  error:Request timeout"));
    w.RunTo(30);
    EXPECT_EQ(CountStartingWith(w.Lines(), "Retrying:"), 0);
    EXPECT_EQ(w.Sent("Probe").size(), 1u);
}

// ---- the server URL ----

struct UrlCase {
    const char* serverUrl;
    const char* gameFolder;
    // Whether sign-in is expected to go out to the server URL, folder and script name joined
    // together.
    bool posted;
};
const UrlCase kUrls[] = {
    {"https://game.test/", "drive", true},
    {"HTTPS://game.test/", "drive", true},
    {"http://127.0.0.1:8080/", "drive", true},
    {"http://127.1.2.3/", "drive", true},
    {"http://localhost/", "drive", true},
    {"http://LOCALHOST:9000/", "drive", true},
    {"http://[::1]:8080/", "drive", true},
    {"http://player@127.0.0.1/", "drive", true},
    {"http://game.test/", "drive", false},
    {"http://10.0.0.1/", "drive", false},
    {"http://127.0.0.1.game.test/", "drive", false},
    {"http://127.0.0.1@game.test/", "drive", false},
    {"http://0127.0.0.1/", "drive", false},
    {"http://localhost.game.test/", "drive", false},
    {"http://[::2]/", "drive", false},
    {"ftp://game.test/", "drive", false},
    {"", "drive", false},
    {"http://127.0.0.1", "@game.test", false},  // the folder must not move the host
    {"http://[0:0:0:0:0:0:0:1]/", "drive", true},
    // the host is the one the transport connects to, whatever another reading of the URL says
    {"http://127.0.0.1\\@game.test/", "drive", false},
    {"http://[::1]\\@game.test/", "drive", false},
    {"http://localhost\\@game.test/", "drive", false},
    {"http://127.0.0.1%2egame.test/", "drive", false},
    // a backslash, a control character or a space refuses the URL, over https too
    {"http://localhost/", "dr ive", false},
    {"http://localhost/", "drive\x01", false},
    {"http://localhost/", "drive\x7f", false},
    {"http://127.0.0.1\t@game.test/", "drive", false},
    {"https://game.test/", "dr\\ive", false},
    {"https://game.test/", "drive\n", false},
};

TEST(ServerUrl, CredentialsGoOnlyOverHttpsOrToALoopbackHost) {
    for (const auto& c : kUrls) {
        ClientWorld w;
        // Both are changed before the first frame, because that frame already sends the sign-in
        // request.
        w.server->ServerURL = c.serverUrl;
        w.server->GameFolder = c.gameFolder;
        w.Frame();
        // The whole joined URL is what gets judged and logged; looking at the server URL alone
        // would miss a folder that changes the host.
        const std::string url = std::string(c.serverUrl) + c.gameFolder + "/usercontroller.php";
        const std::vector<engine::CapturedRequest> auth = w.Sent("Auth");
        if (c.posted) {
            ASSERT_EQ(auth.size(), 1u) << url;
            EXPECT_EQ(auth[0].url, url);
            EXPECT_EQ(CountStartingWith(w.Lines(), "Insecure server URL refused: "), 0) << url;
        } else {
            EXPECT_TRUE(w.http->requests().empty()) << url;
            EXPECT_TRUE(w.LoggedError("Insecure server URL refused: " + url)) << url;
            // A refused request is not recorded as sent, so it does not block its name or wait for
            // the watchdog.
            EXPECT_TRUE(w.server->PostsSent.empty());
        }
    }
}

// ---- the watchdog ----

TEST(Watchdog, ChecksEveryFiveSecondsAndNamesRequestsWaitingOverASecond) {
    // Both probes are timed to be 4.5 s old at a check: sent at 1 s and checked at 5.5 s, then
    // sent at 6.25 s and checked at 10.75 s. That is over the one-second limit for being named but
    // short of the 5 s timeout.
    ClientWorld w;
    w.Boot();  // the watchdog started with sign-in; its checks fall at 5.5 s, 10.75 s, ...
    w.RunTo(1);
    Probe(*w.server);  // never answered: times out at 6 s, picked up at 6.25 s
    w.RunTo(5.25);
    EXPECT_EQ(CountStartingWith(w.Lines(), "Request:Probe wating for:"), 0);
    w.RunTo(5.5);
    EXPECT_TRUE(w.Logged("Request:Probe wating for:4500ms"));

    w.RunTo(6.25);
    // The first probe must be gone by now, or the next one would be dropped as a duplicate.
    ASSERT_TRUE(w.server->PostsSent.empty());
    Probe(*w.server);  // times out at 11.25 s
    w.RunTo(10.5);
    EXPECT_EQ(CountStartingWith(w.Lines(), "Request:Probe wating for:"), 1) << "no check between the two";
    w.RunTo(10.75);
    EXPECT_TRUE(w.Logged("Request:Probe wating for:4500ms"));
    EXPECT_EQ(CountStartingWith(w.Lines(), "Retrying:"), 0);
}

TEST(Watchdog, RetriesARequestOlderThanFourReportingDelaysAndIgnoresTheReplacedOne) {
    ClientWorld w;
    w.Boot();
    // Four delays make 0.5 s, which is shorter than the timeout of 1 s, so here a request can be
    // retried before it fails.
    NetworkSettings::ReportingDelay = 0.125f;  // timeout 1 s, retry after 0.5 s
    std::vector<int> pings;
    ServerManager::PingUpdated->Subscribe([&](int ms) { pings.push_back(ms); });
    const int requestsBefore = w.server->reqCount;

    w.RunTo(4.75);
    // Sent at 4.75 s with an answer due at 5.65 s, the request is 0.75 s old and still open at the
    // 5.5 s check.
    w.http->ReplyTo("GetRoomDataONLINE", "GetRoomDataONLINE?first", 0.9);
    w.server->GetRoomONLINEData("5");
    w.RunTo(5.25);
    // It is already 0.5 s old, but nothing is re-sent between checks.
    EXPECT_EQ(w.Sent("GetRoomDataONLINE").size(), 1u);

    // The waiting request already has its reply, so this one is kept for the copy.
    w.http->ReplyTo("GetRoomDataONLINE", "GetRoomDataONLINE?second", 0.5);
    w.RunTo(5.5);
    EXPECT_EQ(w.log->Count("Retrying:GetRoomDataONLINE"), 1);
    const std::vector<engine::CapturedRequest> sent = w.Sent("GetRoomDataONLINE");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].cancelled);
    EXPECT_EQ(sent[1].fields, sent[0].fields);
    EXPECT_DOUBLE_EQ(sent[1].sentAt, 5.5);

    w.RunTo(5.75);  // the replaced request has completed, the copy not yet
    EXPECT_EQ(w.server->reqCount, requestsBefore + 1);
    ASSERT_EQ(pings.size(), 1u);
    // Measured from the first send: 5.75 - 4.75 = 1 s. The replaced request still counts in the
    // ping and the request counter, but it is neither logged as an error nor marked as failed, and
    // its answer is not dispatched.
    EXPECT_EQ(pings[0], 1000) << "aborted at 5.5 s, picked up the frame after";
    EXPECT_TRUE(w.server->lastRequestSuccessfull);
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 0);
    EXPECT_TRUE(w.multiplayer->calls.empty());

    w.RunTo(6);
    EXPECT_TRUE(w.multiplayer->calls.empty()) << "the copy's answer arrives at 6 s, and is picked up the frame after";
    w.RunTo(6.25);
    EXPECT_EQ(w.multiplayer->calls, std::vector<std::string>{"UpdateFromServer:second"});
    // Measured from the re-send, not from the original: 6.25 - 5.5 = 0.75 s.
    EXPECT_EQ(pings.back(), 750);
    EXPECT_EQ(w.server->reqCount, requestsBefore + 2);
}

}  // namespace
