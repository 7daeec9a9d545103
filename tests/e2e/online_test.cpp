#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "e2e/online_fixture.h"
#include "loopback_client.h"
#include "multiplayer/network_settings.h"
#include "platform/time.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

bool Lists(const RecordingManager& m, const std::string& nick) {
    auto players = m.LastPlayers();
    return std::find(players.begin(), players.end(), nick) != players.end();
}

// Signs both in and joins them to room 3.
void SignInAndJoin(const std::vector<OnlineClient*>& clients) {
    ASSERT_TRUE(RunUntil(clients, [&] {
        return std::all_of(clients.begin(), clients.end(), [](OnlineClient* c) { return c->SignedIn(); });
    })) << "sign-in";
    for (OnlineClient* c : clients) {
        c->world.MakeCurrent();
        c->server->JoinRoom("3&" + c->server->Nickname, "3");
    }
    ASSERT_TRUE(RunUntil(clients, [&] {
        return std::all_of(clients.begin(), clients.end(), [](OnlineClient* c) { return c->manager->joins == 1; });
    })) << "join";
}

TEST(Online, TwoClientsSignInJoinReportAndSeeEachOther) {
    TempDir dir;
    LiveServer server(dir.File("accounts.db"));
    ASSERT_TRUE(server.ok());
    OnlineClient a(server.Url(), 1), b(server.Url(), 2);
    SignInAndJoin({&a, &b});

    EXPECT_EQ(a.manager->config, "2000%12%2");
    EXPECT_NE(a.server->UserID, b.server->UserID);
    EXPECT_NE(a.server->Nickname, b.server->Nickname);
    EXPECT_EQ(a.server->CurrentRoom(), "3");

    int tick = 0;
    ASSERT_TRUE(RunUntil({&a, &b}, [&] {
        // One report each per pass; a report still in flight is dropped as a duplicate.
        a.Report(a.server->Nickname, ++tick);
        b.Report(b.server->Nickname, tick);
        return Lists(*a.manager, b.server->Nickname) && Lists(*b.manager, a.server->Nickname);
    })) << "each sees the other";
    // The entry carries the user id, the profile and the tick list the other one sent.
    const std::string& data = a.manager->roomData.back();
    EXPECT_NE(data.find(std::to_string(b.server->UserID) + "%" + b.server->Nickname + "|0|-1|1%"), std::string::npos)
        << data;
}

TEST(Online, WrongPasswordAndSpoofedNicknameAreRefusedAndChangeNothing) {
    TempDir dir;
    LiveServer server(dir.File("accounts.db"));
    ASSERT_TRUE(server.ok());
    OnlineClient a(server.Url(), 1), b(server.Url(), 2);
    SignInAndJoin({&a, &b});
    const int idA = a.server->UserID;
    const std::string nickA = a.server->Nickname;

    // Someone with A's login but another password.
    OnlineClient impostor(server.Url(), 3);
    ASSERT_TRUE(RunUntil({&impostor}, [&] { return impostor.SignedIn(); }));
    impostor.world.MakeCurrent();
    impostor.log->Clear();
    impostor.server->Auth(a.server->UserLogin, "notright");
    ASSERT_TRUE(RunUntil({&impostor}, [&] { return impostor.LoggedStartingWith("Error: "); }));
    EXPECT_NE(impostor.server->UserID, idA);

    // B reports under A's nickname: refused, and A's view of the room does not change.
    b.log->Clear();
    b.Report(nickA, 1);
    ASSERT_TRUE(RunUntil({&b}, [&] { return b.LoggedStartingWith("Error: "); }));
    b.Report(b.server->Nickname, 2);
    a.Report(nickA, 3);
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return !a.manager->roomData.empty(); }));
    const std::string& data = a.manager->roomData.back();
    EXPECT_EQ(data.find(std::to_string(b.server->UserID) + "%" + nickA), std::string::npos) << data;

    // A signs in again on a new start: same account.
    OnlineClient again(server.Url(), 1);
    ASSERT_TRUE(RunUntil({&again}, [&] { return again.SignedIn(); }));
    EXPECT_EQ(again.server->UserID, idA);
    EXPECT_EQ(again.server->Nickname, nickA);
}

TEST(Online, RestartedServerKeepsTheAccounts) {
    TempDir dir;
    int id = 0;
    std::string nick;
    {
        LiveServer first(dir.File("accounts.db"));
        ASSERT_TRUE(first.ok());
        OnlineClient a(first.Url(), 7);
        ASSERT_TRUE(RunUntil({&a}, [&] { return a.SignedIn(); }));
        id = a.server->UserID;
        nick = a.server->Nickname;
    }
    LiveServer second(dir.File("accounts.db"));
    ASSERT_TRUE(second.ok());
    OnlineClient a(second.Url(), 7);  // same seed: same device identifier, same login
    ASSERT_TRUE(RunUntil({&a}, [&] { return a.SignedIn(); }));
    EXPECT_EQ(a.server->UserID, id);
    EXPECT_EQ(a.server->Nickname, nick);
}

TEST(Online, ASilentClientLeavesTheOthersRoomDataAfterTheTimeout) {
    TempDir dir;
    LiveServer server(dir.File("accounts.db"), std::chrono::milliseconds(1500));
    ASSERT_TRUE(server.ok());
    OnlineClient a(server.Url(), 1), b(server.Url(), 2);
    SignInAndJoin({&a, &b});
    int tick = 0;
    ASSERT_TRUE(RunUntil({&a, &b}, [&] {
        a.Report(a.server->Nickname, ++tick);
        b.Report(b.server->Nickname, tick);
        return Lists(*b.manager, a.server->Nickname);
    }));
    // A goes quiet; B keeps reporting.
    auto silentSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil(
        {&b},
        [&] {
            b.Report(b.server->Nickname, ++tick);
            return !b.manager->roomData.empty() && !Lists(*b.manager, a.server->Nickname);
        },
        10));
    EXPECT_GE(std::chrono::steady_clock::now() - silentSince, std::chrono::milliseconds(1400));
    EXPECT_TRUE(Lists(*b.manager, b.server->Nickname)) << "the sender is listed too";
}

// With every answer lost the client sends only every eighth report; the server must keep him
// listed between two of them, or the others see him vanish and come back.
TEST(Online, AClientWhoseAnswersAreLostStaysInTheOthersRoomData) {
    TempDir dir;
    // Half-second periods: A's throttled reports come 4 s apart, the server's default
    // timeout for this configuration is 6.5 s.
    LiveServer server(dir.File("accounts.db"), std::nullopt, "", "", "500%12%2");
    ASSERT_TRUE(server.ok());
    LossyProxy proxy(server.Port());
    OnlineClient a(proxy.Url(), 1), b(server.Url(), 2);
    for (OnlineClient* c : {&a, &b}) {
        c->world.MakeCurrent();
        NetworkSettings::ReportingDelay = 0.5f;
    }
    SignInAndJoin({&a, &b});
    const std::string nickA = a.server->Nickname;

    int tick = 0;
    auto nextReport = std::chrono::steady_clock::now();
    // Reports every period, as the reporting loop makes them; true once `done` holds.
    const auto reportUntil = [&](const std::function<bool()>& done, double seconds) {
        return RunUntil(
            {&a, &b},
            [&] {
                if (std::chrono::steady_clock::now() >= nextReport) {
                    nextReport += std::chrono::milliseconds(500);
                    a.Report(nickA, ++tick);
                    b.Report(b.server->Nickname, tick);
                }
                return done();
            },
            seconds);
    };
    ASSERT_TRUE(reportUntil([&] { return Lists(*b.manager, nickA); }, 10)) << "B sees A";

    proxy.loseAnswers = true;
    const std::size_t answersBefore = b.manager->roomData.size();
    std::size_t checked = answersBefore;
    bool alwaysListed = true;
    reportUntil(
        [&] {
            for (; checked < b.manager->roomData.size(); ++checked) {
                if (b.manager->roomData[checked].find("%" + nickA + "|") == std::string::npos) alwaysListed = false;
            }
            return !alwaysListed;
        },
        10);
    EXPECT_TRUE(alwaysListed) << "A vanished from B's room data after " << (checked - answersBefore) << " answers";
    EXPECT_GE(b.manager->roomData.size() - answersBefore, 15u) << "B kept reporting";
    EXPECT_TRUE(a.Logged("Trying to restore connection")) << "A's answers were lost and it throttled";
}

TEST(Online, AStalledServerRunsIntoTheTimeoutAndTheWatchdog) {
    LoopbackServer stalled([](const LoopbackServer::Request&) { return std::nullopt; });
    OnlineClient a(stalled.Url(), 1);
    a.world.MakeCurrent();
    // Timeout 2 x 0.05 + 1 = 1 s; the watchdog replaces requests older than 4 x 0.05 s.
    NetworkSettings::ReportingDelay = 0.05f;
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

    ASSERT_TRUE(RunUntil({&a}, [&] { return a.Logged("Config result:ConnectionError  error:Request timeout"); }, 5))
        << testing::PrintToString(a.log->Texts());
    EXPECT_GE(elapsed(), 0.9);
    ASSERT_TRUE(RunUntil({&a}, [&] { return a.Logged("Auth result:ConnectionError  error:Request timeout"); }, 1));

    // A request sent 0.6 s before the watchdog's first check (5 s after the first request)
    // is still in flight then, and older than its limit.
    ASSERT_TRUE(RunUntil({&a}, [&] { return elapsed() > 4.4; }, 6));
    a.world.MakeCurrent();
    a.server->GetRoomsOnline();
    ASSERT_TRUE(RunUntil({&a}, [&] { return a.Logged("Retrying:RoomsOnline"); }, 3));
    ASSERT_TRUE(RunUntil({&a}, [&] { return a.Logged("RoomsOnline result:ConnectionError  error:Request timeout"); }, 3))
        << "the copy times out in turn";
    auto posts = stalled.received();
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(),
                            [](const auto& r) { return r.body == "Request=RoomsOnline"; }),
              2)
        << "the original and the watchdog's copy";
}

class OnlineHttps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servertest::WriteSelfSignedCertificate(certificate, key));
    }
    TempDir dir;
    std::string certificate = dir.File("server.pem");
    std::string key = dir.File("server.key");
};

TEST_F(OnlineHttps, SignsInWithTheCertificatesCAAndIsRefusedWithoutIt) {
    LiveServer server(dir.File("accounts.db"), std::nullopt, certificate, key);
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(server.Url().rfind("https://", 0), 0u);

    OnlineClient trusting(server.Url(), 1, certificate);
    ASSERT_TRUE(RunUntil({&trusting}, [&] { return trusting.SignedIn(); }));
    EXPECT_GT(trusting.server->UserID, 0);

    OnlineClient stranger(server.Url(), 2);  // the system's store does not know this certificate
    ASSERT_TRUE(RunUntil({&stranger}, [&] { return stranger.LoggedStartingWith("Auth result:ConnectionError"); }));
    EXPECT_FALSE(stranger.SignedIn());
    EXPECT_EQ(stranger.server->UserID, 0);
}

}  // namespace
