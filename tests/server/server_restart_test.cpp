/*
 * Kills drivetown-server under load and restarts it on the same port and database, then checks
 * that answered accounts survived and that running game clients recover without help. SignInLoad
 * creates accounts from its own thread, while three OnlineClient objects are driven by RunUntil,
 * whose predicates also send the reports. During the outage one client queues a room entry and
 * another a sign-in, and both have to be answered after the restart. The recorded sign-in answers
 * are finally compared with new ones from the second server.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/online_fixture.h"
#include "loopback_client.h"
#include "multiplayer/network_settings.h"
#include "platform/text.h"
#include "server_child.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "0123456789abcdef0123456789abcdef";

// Signs in new players one after another on their own connections, the load under which the
// server is killed; keeps every account whose sign-in answer arrived.
class SignInLoad {
public:
    explicit SignInLoad(unsigned short port)
        : worker([this, port] {
              // The counter gives each login a new name, so each answered request stands for a
              // different account.
              for (int n = 0; !stop; ++n) {
                  const std::string login = "RESTARTLOAD" + std::to_string(n);
                  servertest::LoopbackClient client(port);
                  if (!client.Connect()) return;
                  const servertest::HttpReply reply =
                      client.Post("/drivetown/usercontroller.php",
                                  "Request=Auth&Login=" + login + "&Password=" + kPassword, false);
                  // An account whose answer was lost may or may not exist on disk, so it is left
                  // out: the test holds the server to what it confirmed.
                  if (reply.status == 0) return;  // the server is gone
                  std::lock_guard lock(mutex);
                  answered.emplace_back(login, reply.body);
              }
          }) {}
    ~SignInLoad() { Stop(); }

    // May be called twice, as it is here by the test and then by the destructor; the second time
    // there is no thread left to join. After it returns the list no longer grows.
    void Stop() {
        stop = true;
        if (worker.joinable()) worker.join();
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return answered.size();
    }
    // Login and sign-in answer of every account made.
    std::vector<std::pair<std::string, std::string>> Answered() {
        std::lock_guard lock(mutex);
        return answered;
    }

private:
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> answered;
    // Declared last so that the flag, the mutex and the list exist before the thread that uses
    // them starts.
    std::thread worker;
};

// User id, nickname and whether this sign-in made the account, from "Auth?<id>|<made>|<nickname>|...".
std::string Identity(const std::string& answer) {
    // "Auth?7|1|Nick|0|-1" becomes "7|Nick". The made flag is left out because it differs between
    // the first sign-in and later ones.
    const std::vector<std::string> parts = text::Split(text::Split(answer, '?').back(), '|');
    if (!answer.starts_with("Auth?") || parts.size() < 5) return "no account: " + answer;
    return parts[0] + "|" + parts[2];
}
bool MadeAnew(const std::string& answer) {
    const std::vector<std::string> parts = text::Split(text::Split(answer, '?').back(), '|');
    // A malformed answer counts as made anew, so a failed sign-in cannot pass for a surviving
    // account.
    return parts.size() < 2 || parts[1] != "0";
}

bool Lists(const OnlineClient& client, const std::string& nick) {
    const std::vector<std::string> players = client.manager->LastPlayers();
    return std::find(players.begin(), players.end(), nick) != players.end();
}

// Checks both directions of each pair, six lookups for three clients, since one may already list
// the other before being listed itself.
bool SeeEachOther(const std::vector<OnlineClient*>& clients) {
    for (OnlineClient* viewer : clients) {
        for (OnlineClient* other : clients) {
            if (other != viewer && !Lists(*viewer, other->server->Nickname)) return false;
        }
    }
    return true;
}

void ShortPeriods(OnlineClient& client) {
    client.world.MakeCurrent();
    // Half-second periods: the re-send queue tries again every second.
    NetworkSettings::ReportingDelay = 0.5f;
}

std::vector<std::string> Args(unsigned short port, const std::string& database) {
    // The 500 ms here match the 0.5 seconds set in ShortPeriods. Port 0 lets the first server
    // choose, and the second is given the port that was chosen.
    return {"--port", std::to_string(port), "--db", database, "--config", "500%12%2"};
}

TEST(ServerRestart, KilledMidLoadLosesNoAccountAndClientsComeBackOnTheirOwn) {
    if (!servertest::ServerChild::Built()) GTEST_SKIP() << "drivetown-server is not built: " DRIVETOWN_SERVER_BINARY;
    servertest::TempDir dir;
    const std::string database = dir.File("accounts.db");
    auto first = std::make_unique<servertest::ServerChild>(dir.File("first.log"), Args(0, database));
    const unsigned short port = first->WaitUntilListening();
    ASSERT_NE(port, 0) << first->Output();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

    OnlineClient a(url, 1), b(url, 2);
    auto c = std::make_unique<OnlineClient>(url, 3);
    for (OnlineClient* client : {&a, &b, c.get()}) ShortPeriods(*client);
    std::vector<OnlineClient*> clients{&a, &b, c.get()};
    ASSERT_TRUE(RunUntil(clients, [&] {
        return std::all_of(clients.begin(), clients.end(), [](OnlineClient* x) { return x->SignedIn(); });
    }, 30)) << "sign-in";
    for (OnlineClient* client : clients) {
        client->world.MakeCurrent();
        client->server->JoinRoom("3&" + client->server->Nickname, "3");
    }
    int tick = 0;
    // One call raises the tick once, so its reporters send the same number. Clients that have not
    // entered a room yet are passed over, which lets the predicates call this at any stage.
    const auto reportAll = [&](const std::vector<OnlineClient*>& reporters) {
        ++tick;
        for (OnlineClient* client : reporters) {
            if (client->manager->joins > 0) client->Report(client->server->Nickname, tick);
        }
    };
    ASSERT_TRUE(RunUntil(clients, [&] {
        reportAll(clients);
        return SeeEachOther(clients);
    }, 30)) << "the three see each other before the kill";
    // Kept in locals because the client object they come from is replaced during the outage.
    const int userIdC = c->server->UserID;
    const std::string nicknameC = c->server->Nickname;

    // Killed while new players sign in and the three report.
    SignInLoad load(port);
    // Waits for four answered sign-ins, so the kill comes with the load running and the final loop
    // has accounts to check.
    ASSERT_TRUE(RunUntil(clients, [&] {
        reportAll(clients);
        return load.Count() >= 4;
    }, 60)) << "sign-ins under load";
    // 128 + 9 = 137 shows that the server was still running and died from this signal, not from an
    // earlier failure.
    EXPECT_EQ(first->Stop(SIGKILL), 128 + SIGKILL);
    load.Stop();
    const auto accountsMade = load.Answered();

    // While it is down B enters his room again and C's game starts anew: both requests fail
    // and wait in their re-send queues. A only goes on reporting.
    b.world.MakeCurrent();
    b.server->JoinRoom("3&" + b.server->Nickname, "3");
    c = std::make_unique<OnlineClient>(url, 3);
    ShortPeriods(*c);
    // The old pointer to C dangles once his client is replaced, so the list is rebuilt before
    // RunUntil uses it.
    clients = {&a, &b, c.get()};
    // The predicate stays false to let the full 2.5 seconds pass, time for the requests to fail
    // and be retried; the result is therefore not checked.
    RunUntil(clients, [&] {
        reportAll({&a, &b});
        return false;
    }, 2.5);
    b.world.MakeCurrent();
    // B went on reporting during the outage, so a single entry shows that neither his failed
    // reports nor repeated tries of the join pile up.
    ASSERT_EQ(b.server->BadPostsQue.size(), 1u);
    EXPECT_EQ(b.server->BadPostsQue.front()->Name, "JoinRoom");
    c->world.MakeCurrent();
    ASSERT_EQ(c->server->BadPostsQue.size(), 1u);
    EXPECT_EQ(c->server->BadPostsQue.front()->Name, "Auth");
    EXPECT_FALSE(c->SignedIn());

    servertest::ServerChild second(dir.File("second.log"), Args(port, database));
    // Any other port would leave the clients calling the old address, since their url is fixed.
    ASSERT_EQ(second.WaitUntilListening(), port) << second.Output();

    // C joins once signed in, as the multiplayer manager does on the sign-in answer.
    ASSERT_TRUE(RunUntil(clients, [&] {
        // The predicate runs many times, so a join is sent only with none counted and no request
        // under way; otherwise C would enter repeatedly.
        if (c->SignedIn() && c->manager->joins == 0 && c->server->PostsSent.empty()) {
            c->server->JoinRoom("3&" + c->server->Nickname, "3");
        }
        reportAll(clients);
        // B's count of 2 is his entry before the kill plus the queued one. C's new client starts
        // from zero and needs one.
        return SeeEachOther(clients) && b.manager->joins == 2 && c->manager->joins == 1 &&
               b.server->BadPostsQue.empty() && c->server->BadPostsQue.empty();
    }, 60)) << "back in each other's room data, the queued requests answered";

    EXPECT_EQ(c->server->UserID, userIdC) << "C's account survived the kill";
    EXPECT_EQ(c->server->Nickname, nicknameC);
    EXPECT_TRUE(c->LoggedStartingWith("lastRequestSuccessfull:False resending: Auth"));
    EXPECT_TRUE(b.LoggedStartingWith("lastRequestSuccessfull:"));

    // Every account whose sign-in was answered before the kill is still there, unchanged.
    ASSERT_GE(accountsMade.size(), 4u);
    for (const auto& [login, answer] : accountsMade) {
        servertest::LoopbackClient client(port);
        ASSERT_TRUE(client.Connect()) << client.error();
        const servertest::HttpReply again = client.Post(
            "/drivetown/usercontroller.php", "Request=Auth&Login=" + login + "&Password=" + kPassword, false);
        // Same id and nickname alone would not rule out an account that was lost and created
        // again, so the made flag is checked as well.
        EXPECT_EQ(Identity(again.body), Identity(answer)) << login;
        EXPECT_FALSE(MadeAnew(again.body)) << login << ": " << again.body;
    }
}

}  // namespace
