/*
 * Exercises how failed requests are queued and sent again, on a client stepped in frames of 0.25
 * s. A failure is picked up one frame later and its record goes into BadPostsQue, from which the
 * cycle held in BadPostsProcessing sends at intervals of 4 s. lastRequestSuccessfull decides how
 * much goes out: the first record alone after a failure, the whole queue after a success. Send
 * times can be compared exactly, because multiples of 0.25 have no rounding error in a double.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/client_world.h"
#include "net/server_manager.h"

namespace {

using Reply = engine::ScriptedHttp::Reply;

std::vector<double> SentTimes(const ClientWorld& w, const std::string& name) {
    std::vector<double> times;
    for (const auto& request : w.Sent(name)) times.push_back(request.sentAt);
    return times;
}

std::vector<std::string> QueuedNames(const ServerManager& server) {
    std::vector<std::string> names;
    for (const auto& record : server.BadPostsQue) names.push_back(record->Name);
    return names;
}

// A server that refuses every connection until it is brought up.
struct FlakyServerClient : ClientWorld {
    // Read by the responder at each request, so flipping it in mid-test changes the very next
    // answer.
    bool up = false;
    FlakyServerClient() : ClientWorld(false) {
        http->SetResponder([this](const engine::CapturedRequest& r) -> std::optional<Reply> {
            if (!up) return Reply::ConnectionError("Connection refused");
            const std::string name = r.Field("Request");
            if (name == "Auth") return Reply::Answer(kAuthAnswer);
            if (name == "JoinRoom") return Reply::Answer("JoinRoom?3");
            if (name == "RoomsOnline") return Reply::Answer("RoomsOnline?");
            return Reply::Answer("UpdateUser?ok");
        });
    }
};

TEST(ResendQueue, FailedAuthGoesAloneWhileOfflineThenEveryQueuedRecordOnceARequestSucceeds) {
    FlakyServerClient w;
    w.Frame();  // 0.25 s: Config and Auth fail
    w.RunTo(0.5);  // the failures are picked up: Auth is queued and the re-send cycle starts
    // Fails in the frame that ends at 0.75 s and is picked up at 1 s, which puts it behind Auth in
    // the queue.
    w.server->JoinRoom("3&x", "3");
    w.Frame();
    w.Frame();
    EXPECT_EQ(QueuedNames(*w.server), (std::vector<std::string>{"Auth", "JoinRoom"}));
    EXPECT_TRUE(w.server->IsRunning(w.server->BadPostsProcessing));

    w.RunTo(4);
    EXPECT_EQ(w.Sent("Auth").size(), 1u);
    w.RunTo(4.5);  // 2 x ReportingDelay after the first failure was picked up
    EXPECT_TRUE(w.Logged("lastRequestSuccessfull:False resending: Auth"));
    w.RunTo(9);
    EXPECT_EQ(SentTimes(w, "Auth"), (std::vector<double>{0.25, 4.5, 8.5}));
    EXPECT_EQ(w.Sent("JoinRoom").size(), 1u) << "only the first queued record while offline";
    EXPECT_EQ(QueuedNames(*w.server), (std::vector<std::string>{"Auth", "JoinRoom"})) << "never queued twice";

    w.up = true;
    // Any success sets the flag, even of a request that was never queued. This one falls between
    // the cycle's turns at 8.5 s and 12.5 s, so the queue still waits for the later turn.
    w.server->GetRoomsOnline();
    w.Frame();
    w.Frame();
    ASSERT_TRUE(w.server->lastRequestSuccessfull);
    w.RunTo(12.5);
    EXPECT_TRUE(w.Logged("lastRequestSuccessfull:True resending all"));
    w.RunTo(14);
    const std::vector<double> auth = SentTimes(w, "Auth");
    const std::vector<double> join = SentTimes(w, "JoinRoom");
    ASSERT_EQ(auth.size(), 4u);
    ASSERT_EQ(join.size(), 2u);
    EXPECT_GE(auth[3] - 12.5, 0.4);
    EXPECT_GE(join[1] - auth[3], 0.4);
    // On a grid of 0.25 s, a gap of at least 0.4 and below 0.65 can only be 0.5: the 0.4 s pause
    // is rounded up to the next frame.
    EXPECT_LT(join[1] - auth[3], 0.4 + ClientWorld::kFrame);
    EXPECT_TRUE(w.server->BadPostsQue.empty()) << "answered names leave the queue";
    EXPECT_TRUE(ServerManager::LoggedIn.get());
    EXPECT_EQ(w.server->CurrentRoom(), "3");

    w.RunTo(30);
    EXPECT_FALSE(w.server->BadPostsProcessing) << "the cycle ends on an empty queue";
    EXPECT_EQ(w.Sent("Auth").size(), 4u);
    EXPECT_EQ(w.Sent("JoinRoom").size(), 2u);
    EXPECT_EQ(w.Sent("Config").size(), 1u) << "a failed configuration is not repeated";

    w.up = false;  // a later failure starts the cycle again
    w.server->JoinRoom("3&x", "3");
    w.Frame();
    w.Frame();
    EXPECT_EQ(QueuedNames(*w.server), std::vector<std::string>{"JoinRoom"});
    EXPECT_TRUE(w.server->IsRunning(w.server->BadPostsProcessing));
}

// The Auth sent at 4.5 s gets no answer and is still in flight at 8.5 s, so that turn is dropped
// as a duplicate. By 12.5 s it has timed out and the name is free again.
TEST(ResendQueue, ReSendIsSkippedWhileTheSameNameIsInFlight) {
    ClientWorld w(false);
    w.http->ReplyTo("Auth", Reply::ConnectionError("Connection refused"));  // later ones stall until timeout
    w.Frame();
    w.RunTo(4.5);
    EXPECT_EQ(SentTimes(w, "Auth"), (std::vector<double>{0.25, 4.5}));
    w.RunTo(8.5);
    EXPECT_EQ(w.log->Count("Duplicate request prevented: Auth"), 1);
    EXPECT_EQ(w.Sent("Auth").size(), 2u);
    w.RunTo(12.5);
    EXPECT_EQ(SentTimes(w, "Auth"), (std::vector<double>{0.25, 4.5, 12.5}));
}

TEST(ResendQueue, QueuesOnlyOneRecordPerName) {
    ClientWorld w(false);
    w.Boot();
    auto record = std::make_shared<ServerManager::RequestProcessing>(std::vector<std::string>{"Request"},
                                                                      std::vector<std::string>{"Probe"}, "p");
    w.server->ResendRequest(record);
    w.server->ResendRequest(ServerManager::RequestProcessing::CopyOf(*record));
    ASSERT_EQ(w.server->BadPostsQue.size(), 1u);
    // Compares pointers, not contents: the first record must be the one kept, and the copy under
    // the same name discarded.
    EXPECT_EQ(w.server->BadPostsQue[0], record);
}

}  // namespace
