/*
 * Drives requests against a scripted transport and checks which reply each one gets, when it
 * completes and what it reports. A test queues replies by request name or by predicate, or sets a
 * responder as the fallback, sends requests, and then steps the world, which is where they
 * complete. Sent requests are also captured for inspection, cancelled ones included. The last two
 * tests use several worlds to show that a request stays tied to the one that was current when it
 * was made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/http_scripted.h"
#include "platform/http.h"
#include "platform/time.h"
#include "support/test_world.h"

namespace {

using engine::FormField;
using engine::Http;
using engine::HttpRequest;
using engine::HttpResult;
using Reply = engine::ScriptedHttp::Reply;

// Builds the form with Request first and the extra fields after it in their order, which fixes the
// order in the encoded body. It sends at once, so the request belongs to the world current at the
// call. A timeout of 0 means it waits without limit.
std::shared_ptr<HttpRequest> Post(const std::string& requestName, int timeoutSeconds = 0,
                                  std::vector<FormField> extra = {}) {
    std::vector<FormField> form{{"Request", requestName}};
    form.insert(form.end(), extra.begin(), extra.end());
    auto request = Http::PostForm("https://game.test/usercontroller.php", form, timeoutSeconds);
    request->Send();
    return request;
}

TEST(ScriptedHttp, RepliesGoToTheirRequestByNameFirstQueuedFirst) {
    TestWorld w;
    w.http->ReplyTo("Auth", "Auth?first");
    w.http->ReplyTo("Config", "Config?2000%12%2");
    w.http->ReplyTo("Auth", "Auth?second");

    // Sent in another order than the replies were queued: Config must pass over the Auth reply at
    // the head of the queue, while the two Auth requests take theirs first come, first served.
    auto config = Post("Config");
    auto auth1 = Post("Auth");
    auto auth2 = Post("Auth");
    EXPECT_FALSE(config->isDone()) << "nothing completes inside Send";
    w.world.Step(0.016);

    ASSERT_TRUE(config->isDone() && auth1->isDone() && auth2->isDone());
    EXPECT_EQ(config->text(), "Config?2000%12%2");
    EXPECT_EQ(auth1->text(), "Auth?first");
    EXPECT_EQ(auth2->text(), "Auth?second");
    EXPECT_EQ(auth1->result(), HttpResult::Success);
    EXPECT_EQ(auth1->responseCode(), 200);
    EXPECT_EQ(w.http->queuedCount(), 0u);
    EXPECT_EQ(w.http->pendingCount(), 0u);
}

TEST(ScriptedHttp, DelayRunsOnRealTimeEvenWhenGameTimeStands) {
    TestWorld w;
    // With the scale at 0 game time does not advance, so a delay counted in game time would never
    // run out.
    engine::Time::SetTimeScale(0);
    w.http->ReplyTo("Auth", "Auth?1", 0.5);
    auto auth = Post("Auth");

    // 0.4 s is short of the 0.5 s delay; the next step brings the total to 0.6 s and passes it.
    w.world.Step(0.4);
    EXPECT_FALSE(auth->isDone());
    EXPECT_EQ(w.http->pendingCount(), 1u);
    w.world.Step(0.2);
    ASSERT_TRUE(auth->isDone());
    EXPECT_EQ(auth->text(), "Auth?1");
}

TEST(ScriptedHttp, ReplyQueuedAfterSendingAnswersThePendingRequest) {
    TestWorld w;
    auto rooms = Post("RoomsOnline");
    // A whole second passes with no reply queued, so the request has to stay pending across frames
    // rather than be failed as unmatched.
    w.world.Step(1.0);
    EXPECT_FALSE(rooms->isDone());

    w.http->ReplyTo("RoomsOnline", "RoomsOnline?3");
    w.world.Step(0.016);
    ASSERT_TRUE(rooms->isDone());
    EXPECT_EQ(rooms->text(), "RoomsOnline?3");
}

TEST(ScriptedHttp, UnansweredRequestTimesOutOnlyWithATimeout) {
    TestWorld w;
    auto limited = Post("JoinRoom", 2);
    auto unlimited = Post("JoinRoom", 0);
    // Due after the deadline: the timeout comes first.
    w.http->ReplyWhen([](const engine::CapturedRequest& r) { return r.timeoutSeconds == 2; }, Reply::Answer("late", 5));

    // 1.9 s is just inside the 2 s limit and 2.1 s just past it. The matching reply is due only at
    // 5 s, so its text must not show up in the result.
    w.world.Step(1.9);
    EXPECT_FALSE(limited->isDone());
    w.world.Step(0.2);
    ASSERT_TRUE(limited->isDone());
    EXPECT_EQ(limited->result(), HttpResult::ConnectionError);
    EXPECT_EQ(limited->error(), "Request timeout");
    EXPECT_EQ(limited->text(), "");

    // The second request has the same name but timeout 0, so the predicate passes it by and no
    // deadline ends it, even after another hundred seconds.
    w.world.RunFor(100, 1.0);
    EXPECT_FALSE(unlimited->isDone());
    EXPECT_EQ(w.http->pendingCount(), 1u);
}

// One scripted failure and what the request must report for it. The status is 0 and the status
// line empty when no response came at all.
struct FailureCase {
    Reply reply;
    HttpResult result;
    long status;
    const char* error;
    const char* statusLine;
};

TEST(ScriptedHttp, TransportFailuresCarryKindStatusAndError) {
    // 503 gets its standard reason phrase, 418 uses the one passed in, and 599 has none, so its
    // line is the bare number. A data processing error keeps 200 OK, because there the response
    // did arrive and only handling its body failed.
    const FailureCase cases[] = {
        {Reply::ConnectionError("Cannot resolve destination host"), HttpResult::ConnectionError, 0,
         "Cannot resolve destination host", ""},
        {Reply::ProtocolError(503), HttpResult::ProtocolError, 503, "503 Service Unavailable",
         "503 Service Unavailable"},
        {Reply::ProtocolError(418, "I'm a teapot"), HttpResult::ProtocolError, 418, "418 I'm a teapot",
         "418 I'm a teapot"},
        {Reply::ProtocolError(599), HttpResult::ProtocolError, 599, "599", "599"},
        {Reply::DataProcessingError("Invalid response body"), HttpResult::DataProcessingError, 200,
         "Invalid response body", "200 OK"},
    };
    for (const auto& c : cases) {
        // A fresh world for each case, so no reply or request carries over from the one before.
        TestWorld w;
        w.http->ReplyTo("Auth", c.reply);
        auto auth = Post("Auth");
        w.world.Step(0.016);
        ASSERT_TRUE(auth->isDone());
        EXPECT_EQ(auth->result(), c.result);
        EXPECT_EQ(auth->responseCode(), c.status);
        EXPECT_EQ(auth->error(), c.error);
        EXPECT_EQ(auth->statusLine(), c.statusLine);
    }
}

TEST(ScriptedHttp, ResponderAnswersWhatNoQueuedReplyMatches) {
    TestWorld w;
    std::vector<std::string> asked;
    // Returning nullopt leaves the request pending. The lambda holds asked by reference, so asked
    // has to outlive the steps that call it.
    w.http->SetResponder([&](const engine::CapturedRequest& r) -> std::optional<Reply> {
        asked.push_back(r.Field("Request"));
        if (r.Field("Request") == "Silent") return std::nullopt;
        return Reply::Answer(r.Field("Request") + "?echo " + r.Field("login"));
    });
    w.http->ReplyTo("Auth", "Auth?queued");

    auto queued = Post("Auth");
    // The single queued Auth reply goes to the request sent before this one, so this one falls
    // through to the responder.
    auto echoed = Post("Auth", 0, {{"login", "Игрок"}});
    auto silent = Post("Silent");
    w.world.Step(0.016);

    EXPECT_EQ(queued->text(), "Auth?queued");
    EXPECT_EQ(echoed->text(), "Auth?echo Игрок");
    EXPECT_FALSE(silent->isDone());
    // Auth stands here once although two were sent: the one answered from the queue never reached
    // the responder.
    EXPECT_EQ(asked, (std::vector<std::string>{"Auth", "Silent"}));
    w.world.Step(0.016);
    EXPECT_EQ(asked.size(), 2u) << "asked once per request";
}

TEST(ScriptedHttp, CancelledRequestIsNeverCompletedAndSpendsItsReply) {
    TestWorld w;
    // The two replies differ in delay as well as text. If cancelling gave the first one back, the
    // resent request would be matched with it and still be waiting out its 0.5 s after the 0.016 s
    // step.
    w.http->ReplyTo("UpdateUserONLINE", "GetRoomDataONLINE?a", 0.5);
    w.http->ReplyTo("UpdateUserONLINE", "GetRoomDataONLINE?b");
    auto dropped = Post("UpdateUserONLINE");
    w.http->Cancel(*dropped);
    w.world.RunFor(1.0);
    EXPECT_FALSE(dropped->isDone());
    EXPECT_EQ(w.http->pendingCount(), 0u);
    EXPECT_TRUE(w.http->requests().at(0).cancelled);

    auto resent = Post("UpdateUserONLINE");
    w.world.Step(0.016);
    EXPECT_EQ(resent->text(), "GetRoomDataONLINE?b");
}

TEST(ScriptedHttp, CapturesWhatWasSent) {
    TestWorld w;
    // Moves the clock off zero, so that sentAt shows a real reading and not a default value.
    w.world.Step(1.5);
    auto post = Post("JoinRoom", 10, {{"RoomID", "3"}, {"Data", "a b&c"}});
    // The query mixes percent-encoded UTF-8 with a plus sign for the space; the captured fields
    // must come out decoded, while url and body keep the encoded form.
    auto get = Http::Get("https://translate.test/single?q=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82+%21&tl=en", 4);
    get->Send();

    ASSERT_EQ(w.http->requests().size(), 2u);
    const engine::CapturedRequest& sentPost = w.http->requests()[0];
    EXPECT_EQ(sentPost.url, "https://game.test/usercontroller.php");
    EXPECT_EQ(sentPost.method, HttpRequest::Method::Post);
    EXPECT_EQ(sentPost.contentType, "application/x-www-form-urlencoded");
    // The space becomes a plus and the ampersand %26; left bare, the ampersand would split Data
    // into two fields.
    EXPECT_EQ(sentPost.body, "Request=JoinRoom&RoomID=3&Data=a+b%26c");
    EXPECT_EQ(sentPost.fields, (std::vector<FormField>{{"Request", "JoinRoom"}, {"RoomID", "3"}, {"Data", "a b&c"}}));
    EXPECT_EQ(sentPost.timeoutSeconds, 10);
    EXPECT_NEAR(sentPost.sentAt, 1.5, 1e-9);

    const engine::CapturedRequest& sentGet = w.http->requests()[1];
    EXPECT_EQ(sentGet.method, HttpRequest::Method::Get);
    EXPECT_EQ(sentGet.fields, (std::vector<FormField>{{"q", "Привет !"}, {"tl", "en"}}));
    EXPECT_EQ(sentGet.timeoutSeconds, 4);

    // An Auth between the two JoinRoom requests shows that RequestsNamed filters by name and keeps
    // the sending order.
    Post("Auth");
    Post("JoinRoom");
    const auto joins = w.http->RequestsNamed("JoinRoom");
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0].Field("RoomID"), "3");
    EXPECT_FALSE(joins[1].HasField("RoomID"));
}

// ---- the world a request belongs to ----

TEST(HttpRequestWorld, GoesOutOnTheTransportAndClockOfTheWorldItWasMadeIn) {
    TestWorld a;
    TestWorld b;
    // Two worlds exist, so the one that owns the requests is chosen explicitly before they are
    // made.
    a.world.MakeCurrent();
    a.world.Step(1.5);
    auto auth = Http::PostForm("https://game.test/usercontroller.php", {{"Request", "Auth"}}, 5);
    auto join = Http::PostForm("https://game.test/roomcontroller.php", {{"Request", "JoinRoom"}}, 5);
    b.world.MakeCurrent();
    // Puts the clocks at different times, 1.5 s in a and 0.25 s in b, so the stamp checked below
    // tells which one was read.
    b.world.Step(0.25);

    auth->Send();
    join->Send();
    EXPECT_EQ(engine::World::Current(), &b.world) << "the caller's world stays current";
    ASSERT_EQ(a.http->requests().size(), 2u);
    EXPECT_TRUE(b.http->requests().empty());
    EXPECT_DOUBLE_EQ(a.http->requests()[0].sentAt, 1.5) << "stamped by its own world's clock";

    join->Abort();
    EXPECT_EQ(engine::World::Current(), &b.world);
    EXPECT_TRUE(a.http->requests()[1].cancelled) << "cancelled on its own transport";
    EXPECT_EQ(a.http->pendingCount(), 1u);

    a.http->ReplyTo("Auth", "Auth?a");
    // A full second in the other world must not deliver the reply, although it is queued without
    // delay.
    b.world.Step(1.0);
    EXPECT_FALSE(auth->isDone()) << "only its own world's frame completes it";
    a.world.Step(0.25);
    ASSERT_TRUE(auth->isDone());
    EXPECT_EQ(auth->text(), "Auth?a");
}

TEST(HttpRequestWorld, ARequestOutlivingItsWorldIsNotSentAndItsAbortTouchesNoTransport) {
    // Declared outside the block so that both requests live on after their world is destroyed.
    std::shared_ptr<HttpRequest> unsent;
    std::shared_ptr<HttpRequest> pending;
    {
        TestWorld gone;
        unsent = Http::PostForm("https://game.test/usercontroller.php", {{"Request", "Auth"}}, 5);
        // Sent while its world still exists, unlike unsent, so both states are covered once the
        // world is gone.
        pending = Post("Config");
    }
    // A second current world with a working transport: a request that looked up the current world
    // on Send would land here.
    TestWorld other;
    unsent->Send();
    EXPECT_EQ(unsent->result(), HttpResult::ConnectionError);
    EXPECT_EQ(unsent->error(), "No HTTP transport");
    EXPECT_TRUE(other.http->requests().empty());
    pending->Abort();
    EXPECT_EQ(pending->error(), "Request aborted");
}

}  // namespace
