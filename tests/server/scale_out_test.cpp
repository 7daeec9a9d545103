/*
 * Runs two drivetown-server processes on the same accounts database and room stores and checks
 * that a player on each sees the other, before and after the first server is killed. StartServer
 * launches the processes, and Client speaks the game's form-over-HTTP protocol to whichever port
 * it is pointed at. Sign-in has to come first, because it fills in the id and nickname from which
 * later forms and expected answers are built. The test runs once with a single Redis address and
 * once with two.
 */
#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend_services.h"
#include "loopback_client.h"
#include "platform/http.h"
#include "platform/text.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Has to agree with the first number of kConfig, 300, so that the sleep in the reporting loop
// lasts one period of the servers.
constexpr auto kPeriod = 300ms;
const std::string kConfig = "300%12%2";

struct Player {
    std::string login;
    std::string password;
    std::string userId;
    std::string nickname;
};

// One game client: a kept-alive connection to one address, which it can be re-pointed at.
class Client {
public:
    explicit Client(int port) { PointAt(port); }

    // Replaces the whole connection, so nothing of the old socket is carried over. The player's
    // identity is not kept here but passed in with the calls, which is what lets a client change
    // servers without signing in.
    void PointAt(int port) {
        connection = std::make_unique<servertest::LoopbackClient>(static_cast<unsigned short>(port));
        connection->Connect();
    }

    // A reply other than 200 comes back as text with its status and error, so a failed comparison
    // with an expected answer shows what happened instead of an empty body.
    std::string Post(const std::string& script, const std::vector<engine::FormField>& form) {
        const servertest::HttpReply reply = connection->Post("/drivetown/" + script, engine::EncodeForm(form));
        return reply.status == 200 ? reply.body : "(HTTP " + std::to_string(reply.status) + " " + reply.error + ")";
    }

    std::string SignIn(Player& player) {
        const std::string answer =
            Post("usercontroller.php", {{"Request", "Auth"}, {"Login", player.login}, {"Password", player.password}});
        const std::vector<std::string> parts = text::Split(answer, '|');
        // From "Auth?7|1|Nick|0|-1" the five parts give userId "7", once the five characters of
        // "Auth?" are cut off, and nickname "Nick". Another answer leaves the player untouched and
        // is still returned for the caller to check.
        if (answer.starts_with("Auth?") && parts.size() == 5) {
            player.userId = parts[0].substr(5);
            player.nickname = parts[2];
        }
        return answer;
    }

    // Login, id and password go into each room request, so a server that has not seen this player
    // before can check him from the form alone.
    std::vector<engine::FormField> RoomForm(const std::string& request, const Player& player) {
        return {{"Request", request}, {"Login", player.login}, {"UserID", player.userId}, {"Password", player.password}};
    }

    std::string Join(const Player& player, const std::string& room) {
        auto form = RoomForm("JoinRoom", player);
        form.push_back({"RoomID", room});
        return Post("roomcontroller.php", form);
    }

    std::string Report(const Player& player, const std::string& room, const std::string& ticks) {
        auto form = RoomForm("UpdateUserONLINE", player);
        form.push_back({"RoomID", room});
        // With ticks "13|110" the field reads "Nick|0|-1|2%13|110%". Entry builds the same text
        // without the last "%" and with the user id in front, so the two must change together.
        form.push_back({"ONLINEDATA", player.nickname + "|0|-1|2%" + ticks + "%"});
        return Post("roomcontroller.php", form);
    }

private:
    std::unique_ptr<servertest::LoopbackClient> connection;
};

std::string Entry(const Player& player, const std::string& ticks) {
    return player.userId + "%" + player.nickname + "|0|-1|2%" + ticks;
}

std::unique_ptr<servertest::ChildProcess> StartServer(const std::string& database, const std::string& rooms, int port,
                                                      const TempDir& dir, const std::string& name) {
    auto server = std::make_unique<servertest::ChildProcess>(
        std::vector<std::string>{DRIVETOWN_SERVER_BINARY, "--host", "127.0.0.1", "--port", std::to_string(port),
                                 "--db", database, "--rooms", rooms, "--config", kConfig, "--password-threads", "1",
                                 "--trusted-proxy", "127.0.0.1"},
        dir.File(name + ".log"));
    // On a timeout the local pointer still owns the child and destroys it on return, so the caller
    // gets null and its log file remains to be read.
    return servertest::WaitForPort(port) ? std::move(server) : nullptr;
}

// Two servers on shared accounts and rooms (in one Redis, or spread over two), nginx in front:
// players on different servers share a room, and one server's death costs its players nothing
// once they come in through nginx.
class ScaleOut : public ::testing::TestWithParam<bool> {};

TEST_P(ScaleOut, PlayersOnTwoServersShareARoomAndOutliveTheDeathOfOne) {
    if (::access(DRIVETOWN_SERVER_BINARY, X_OK) != 0) GTEST_SKIP() << "drivetown-server is not built";
    std::string reason;
    servertest::BackendEnvironment& backends = servertest::BackendEnvironment::Get();
    // Missing backends skip the test rather than fail it, with the reason Ready filled in.
    if (!backends.Ready(reason)) GTEST_SKIP() << reason;
    const std::string database = backends.postgres->CreateDatabase();
    ASSERT_FALSE(database.empty());
    const bool spread = GetParam();
    // The spread run passes both addresses in one --rooms value, joined by a comma. Both servers
    // get the identical string, as they must to share the rooms.
    const std::string rooms = spread ? backends.redis->Url(4) + "," + backends.redis->Url(5) : backends.redis->Url(3);

    TempDir dir;
    const int firstPort = servertest::FreeLoopbackPort();
    const int secondPort = servertest::FreeLoopbackPort();
    auto first = StartServer(database, rooms, firstPort, dir, "first");
    ASSERT_TRUE(first) << "see " << dir.File("first.log");
    auto second = StartServer(database, rooms, secondPort, dir, "second");
    ASSERT_TRUE(second) << "see " << dir.File("second.log");
    // The ports were picked beforehand and both servers already answer on them, so nginx starts
    // with two live upstreams.
    auto nginx = servertest::NginxService::Start({firstPort, secondPort}, reason);
    if (!nginx) GTEST_SKIP() << reason;

    Player a{"SCALEOUTPLAYERA1", "0123456789abcdef0123456789abcdef", "", ""};
    Player b{"SCALEOUTPLAYERB2", "fedcba9876543210fedcba9876543210", "", ""};
    Client clientA(firstPort);
    Client clientB(secondPort);
    ASSERT_THAT(clientA.SignIn(a), ::testing::StartsWith("Auth?"));
    ASSERT_THAT(clientB.SignIn(b), ::testing::StartsWith("Auth?"));
    // Equal ids or nicknames would make the two entries in the expected room data impossible to
    // tell apart.
    ASSERT_NE(a.userId, b.userId);
    ASSERT_NE(a.nickname, b.nickname);
    EXPECT_EQ(clientA.Join(a, "5"), "JoinRoom?5");
    EXPECT_EQ(clientB.Join(b, "5"), "JoinRoom?5");

    const std::string ticksA = "12|100|0|-250|9000_&2|3";
    const std::string ticksB = "40|-5|10|7|18000_&1|";
    const std::string bothSeen = "GetRoomDataONLINE?" + Entry(a, ticksA) + "#" + Entry(b, ticksB);
    std::string answerA;
    std::string answerB;
    // One round cannot be enough: in the first, A reports before B has sent any ticks, so A's
    // answer cannot hold them yet. Up to three rounds are allowed, ending early once both answers
    // are complete.
    for (int period = 0; period < 3 && (answerA != bothSeen || answerB != bothSeen); ++period) {
        answerA = clientA.Report(a, "5", ticksA);
        answerB = clientB.Report(b, "5", ticksB);
        std::this_thread::sleep_for(kPeriod);
    }
    EXPECT_EQ(answerB, bothSeen) << "B, on the second server, sees A";
    EXPECT_EQ(clientA.Report(a, "5", ticksA), bothSeen) << "A, on the first server, sees B";

    // SIGKILL gives the server no chance to save or hand over anything, so whatever B still sees
    // of A was already in the shared stores.
    first->Stop(SIGKILL);
    clientA.PointAt(nginx->port);
    // No new sign-in: the surviving server checks A's password against the shared accounts.
    const std::string newTicksA = "13|110|0|-250|9000_&2|3";
    // The ticks now start with 13|110 instead of 12|100, so an answer built from A's report before
    // the kill would not match.
    EXPECT_EQ(clientA.Report(a, "5", newTicksA), "GetRoomDataONLINE?" + Entry(a, newTicksA) + "#" + Entry(b, ticksB));
    EXPECT_EQ(clientB.Report(b, "5", ticksB), "GetRoomDataONLINE?" + Entry(a, newTicksA) + "#" + Entry(b, ticksB))
        << "A keeps his place in B's room data";
    EXPECT_EQ(clientA.Post("roomcontroller.php", {{"Request", "RoomsOnline"}}),
              "RoomsOnline?5/" + a.nickname + "|" + b.nickname);
    // A fresh Player with an empty id and nickname, so the expected values come from the first
    // sign-in. The 0 after the id says that this sign-in did not create the account.
    Player again{a.login, a.password, "", ""};
    EXPECT_EQ(clientA.SignIn(again), "Auth?" + a.userId + "|0|" + a.nickname + "|0|-1") << "A keeps his account";

    // The servers logged the database address without a password and nothing of the players'.
    second->Stop(SIGTERM);
    // Read after Stop has waited for the process to end, so the log is complete.
    std::ifstream log(dir.File("second.log"));
    const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_THAT(output, HasSubstr("Room store: redis://127.0.0.1"));
    EXPECT_THAT(output, ::testing::Not(HasSubstr(a.password)));
}

INSTANTIATE_TEST_SUITE_P(Rooms, ScaleOut, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InTwoRedis" : "InOneRedis"; });

}  // namespace
