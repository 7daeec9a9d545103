/*
 * Drives a game server through its request interface and checks the exact answer texts for
 * sign-in, rooms, shared room state, lock-outs and logging. A parameterised fixture builds the
 * server over an account store and, in the shared set-up, a separate room store, so the same cases
 * run against both kinds of storage. Requests go in as forms or raw bodies together with a clock
 * value the fixture owns, and tests move that clock by hand to reach timeouts. Rebuilding the
 * server on the same accounts stands for a process restart. A last, separate test covers parsing
 * of the network configuration and the player timeout derived from it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <variant>

#include "platform/text.h"
#include "backend_services.h"
#include "server/game_server.h"
#include "server/postgres_account_store.h"
#include "server/redis_room_store.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;
using gameserver::AccountStore;
using gameserver::Form;
using gameserver::GameServer;
using gameserver::TimePoint;
using servertest::LogCapture;
using servertest::TempDir;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// What a test needs to speak for one account. The login and password are what the test chose; the
// user id and nickname are taken from the server's Auth answer. Tests build impostors by copying
// one and changing a single field.
struct Player {
    std::string login;
    std::string password;
    std::string userId;
    std::string nickname;
};

// Every case runs on the embedded stores and on the shared ones a scaled-out set-up uses.
enum class Backends { SqliteAndMemory, PostgresAndRedis };

// The members are tied together by order. SetUp fills the database and key names before Restart
// reads them, and Restart reads options anew, so a test that changes options must call Restart for
// them to count.
class GameServerTest : public ::testing::TestWithParam<Backends> {
protected:
    // A fresh database and a fresh key prefix keep the rows and rooms of one test out of the next,
    // although the backends are shared. The skip returns from SetUp, and GoogleTest then leaves
    // out the test body too, so nothing runs on a server that was not built.
    void SetUp() override {
        if (GetParam() == Backends::PostgresAndRedis) {
            std::string reason;
            servertest::BackendEnvironment& backends = servertest::BackendEnvironment::Get();
            if (!backends.Ready(reason)) GTEST_SKIP() << reason;
            database = backends.postgres->CreateDatabase();
            ASSERT_FALSE(database.empty());
            roomsUrl = backends.redis->Url();
            roomKeys = servertest::FreshKeyPrefix();
        }
        Restart();
    }

    // Runs SQL on the accounts behind the server's back.
    void ExecuteOnAccounts(const char* sql) {
        // The change goes in over a second connection, so the running server gets no notice of it.
        // The PostgreSQL branch expects PGRES_COMMAND_OK, which fits statements that return no
        // rows; a SELECT would report another status and fail here. The checks after connecting
        // are EXPECTs, so the result and the connection are still released when the SQL fails.
        if (GetParam() == Backends::PostgresAndRedis) {
            PGconn* connection = PQconnectdb(database.c_str());
            PGresult* result = PQexec(connection, sql);
            EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
            PQclear(result);
            PQfinish(connection);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.File("accounts.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Like Auth, but with a client address, which the lock-out per address needs. Post passes
    // none.
    std::string AuthFrom(const std::string& address, const std::string& login, const std::string& password) {
        return server->Handle("/drivetown/usercontroller.php",
                              {{"Request", "Auth"}, {"Login", login}, {"Password", password}}, now, address);
    }

    // Whether an Auth of these credentials can be answered without argon2id.
    bool AnsweredWithoutArgon2id(const std::string& login, const std::string& password) {
        // The text is joined without escaping, so login and password must hold no "&", "=", "%" or
        // "+". Begin gives either a finished Answer or a request that still needs Verify; the
        // second kind is simply dropped here, so this probe does not run the slow check.
        const std::string body = "Request=Auth&Login=" + login + "&Password=" + password;
        return std::holds_alternative<gameserver::Answer>(server->Begin("/drivetown/usercontroller.php", body, now, ""));
    }

    // Adding 1000 keeps the ending at four digits for i from 0 to 8999, so the passwords differ
    // from one another but have the same length: i = 7 ends in "1007".
    static std::string WrongPassword(int i) { return "ffffffffffffffffffffffffffff" + std::to_string(1000 + i); }

    // A new server process on the same accounts: verified sessions are gone, and so are the
    // rooms when they lived in memory. Shared rooms are measured on the test's clock.
    void Restart() {
        // The server is handed the store by reference and the rooms by raw pointer, while the
        // fixture owns both. It must go first, or it would be left pointing at destroyed objects.
        server.reset();
        rooms.reset();
        store.reset();
        if (GetParam() == Backends::PostgresAndRedis) {
            store = gameserver::PostgresAccountStore::Open(database, servertest::kTestCost);
            // The room store gets the timeout and the clock choice itself, since it outlives the
            // server process it serves. The key prefix stays the same over restarts, which is how
            // a new server finds the rooms of the old one.
            gameserver::RedisRoomStoreOptions roomOptions;
            roomOptions.playerTimeout = options.playerTimeout;
            roomOptions.keyPrefix = roomKeys;
            roomOptions.callerClock = true;
            rooms = std::make_unique<gameserver::RedisRoomStore>(*gameserver::ParseRedisAddress(roomsUrl), roomOptions);
        } else {
            store = gameserver::SqliteAccountStore::Open(dir.File("accounts.db"), servertest::kTestCost);
        }
        ASSERT_TRUE(store);
        // On the embedded set-up rooms is null here, and the rooms then last no longer than this
        // server object.
        server = std::make_unique<GameServer>(*store, options, rooms.get());
    }

    // Used as the initial value of the options member, so each test starts from these settings and
    // can change its own copy before calling Restart.
    static gameserver::GameServerOptions DefaultOptions() {
        gameserver::GameServerOptions options;
        options.networkConfig = "2000%12%2";
        options.playerTimeout = kTimeout;
        // Tests of single refusals look at every line; the limit has its own test.
        options.refusalLinesPerInterval = 1000;
        return options;
    }

    // Hands over fields that are already decoded, so values with "%", "&" or control bytes reach
    // the request checks as they are. The decoding of bodies is tested through HandleBody.
    std::string Post(const std::string& script, const Form& form) {
        return server->Handle("/drivetown/" + script, form, now);
    }

    std::string Auth(const std::string& login, const std::string& password) {
        return Post("usercontroller.php", {{"Request", "Auth"}, {"Login", login}, {"Password", password}});
    }

    // Splits an answer such as "Auth?17|1|name|0|-1" at the bars. The first part is "Auth?17",
    // from which substr(5) leaves the id "17"; the third is the nickname. With another number of
    // parts it returns an empty Player, which avoids reading past the end of the list after the
    // failed expectation.
    Player SignIn(const std::string& login, const std::string& password = kPassword) {
        const std::string answer = Auth(login, password);
        const std::vector<std::string> parts = text::Split(answer, '|');
        EXPECT_EQ(parts.size(), 5u) << answer;
        EXPECT_TRUE(answer.starts_with("Auth?")) << answer;
        if (parts.size() != 5) return {};
        return {login, password, parts[0].substr(5), parts[2]};
    }

    // The fields by which a player proves who he is, with Request in front, because the server
    // refuses a form whose first field is something else. Callers append RoomID and ONLINEDATA.
    Form RoomForm(const std::string& request, const Player& player) {
        return {{"Request", request}, {"Login", player.login}, {"UserID", player.userId},
                {"Password", player.password}};
    }

    std::string Join(const Player& player, const std::string& room) {
        Form form = RoomForm("JoinRoom", player);
        form.push_back({"RoomID", room});
        return Post("roomcontroller.php", form);
    }

    // Takes the report text as it is, so that a test can send a profile that does not belong to
    // the player or is badly formed.
    std::string ReportRaw(const Player& player, const std::string& room, const std::string& onlineData) {
        Form form = RoomForm("UpdateUserONLINE", player);
        form.push_back({"RoomID", room});
        form.push_back({"ONLINEDATA", onlineData});
        return Post("roomcontroller.php", form);
    }

    // Nickname, skin, pet and a fourth number, joined by bars. Skin 0 and pet -1 are also what a
    // new account gets in its Auth answer.
    static std::string Profile(const Player& player, int skin = 0) {
        return player.nickname + "|" + std::to_string(skin) + "|-1|2";
    }

    // A report is profile, ticks and changes with "%" between them. The second "%" is sent even
    // without changes, since a report of two parts is refused.
    std::string Report(const Player& player, const std::string& room, const std::string& ticks,
                       const std::string& changes = "") {
        return ReportRaw(player, room, Profile(player) + "%" + ticks + "%" + changes);
    }

    // One player's part of a room answer: user id, profile and ticks. The server puts "#" between
    // players, and the room state with a "^" in front of the first one when there is state.
    static std::string Entry(const Player& player, const std::string& ticks) {
        return player.userId + "%" + Profile(player) + "%" + ticks;
    }

    std::string RoomData(const std::string& room) {
        return Post("roomcontroller.php", {{"Request", "GetRoomDataONLINE"}, {"RoomID", room}});
    }

    std::string RoomsOnline() { return Post("roomcontroller.php", {{"Request", "RoomsOnline"}}); }

    static constexpr auto kTimeout = 8000ms;
    static inline const std::string kPassword = "0123456789abcdef0123456789abcdef";
    static inline const std::string kTicksA = "12|100|0|-250|9000_&/13|110|0|-250|9000_&2|3";
    static inline const std::string kTicksB = "40|-5|10|7|18000_&1|";

    // Members are destroyed from the last to the first, so the server goes before the rooms and
    // the store it uses, and the directory with the SQLite file goes after the store has let go of
    // it.
    TempDir dir;
    gameserver::GameServerOptions options = DefaultOptions();
    std::string database;
    std::string roomsUrl;
    std::string roomKeys;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<gameserver::RoomStore> rooms;
    std::unique_ptr<GameServer> server;
    // The clock of the test. It moves when a test adds to it, so timeouts and lock-outs can be
    // checked to the millisecond without sleeping.
    TimePoint now = TimePoint{} + 1000h;
};

TEST_P(GameServerTest, ConfigAnswersTheConfiguredText) {
    EXPECT_EQ(Post("setuper.php", {{"Request", "Config"}}), "Config?2000%12%2");
}

TEST_P(GameServerTest, FirstSignInCreatesTheAccountLaterOnesReturnIt) {
    const std::string first = Auth("QWERTYUIOP123456", kPassword);
    // The answer holds the id, a flag that is 1 when this sign-in created the account, the
    // nickname, the skin and the pet. The same sign-in repeated below differs in the flag alone.
    EXPECT_THAT(first, MatchesRegex("Auth\\?[1-9][0-9]*\\|1\\|[a-z]+\\|0\\|-1"));
    const std::vector<std::string> parts = text::Split(first, '|');
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_GE(parts[2].size(), 2u);  // a one-letter name would be replaced by the client
    const std::string again = Auth("QWERTYUIOP123456", kPassword);
    EXPECT_EQ(again, parts[0] + "|0|" + parts[2] + "|0|-1");

    const Player other = SignIn("ASDFGHJKL0987654");
    EXPECT_NE(other.userId, parts[0].substr(5));
    EXPECT_NE(other.nickname, parts[2]);
}

TEST_P(GameServerTest, WrongPasswordIsRefusedAndChangesNothing) {
    const Player player = SignIn("QWERTYUIOP123456");
    EXPECT_TRUE(Auth("QWERTYUIOP123456", "ffffffffffffffffffffffffffffffff").starts_with("!"));
    EXPECT_EQ(SignIn("QWERTYUIOP123456").userId, player.userId);

    // The same after a restart, where the first check of a login goes to its verifier.
    Restart();
    EXPECT_TRUE(Auth("QWERTYUIOP123456", "ffffffffffffffffffffffffffffffff").starts_with("!"));
    // The second try with the same wrong password can be settled from the rejected digests the
    // server remembers, so both ways of refusing are covered. Two failures stay below the
    // lock-out, which lets the right password through next.
    EXPECT_TRUE(Auth("QWERTYUIOP123456", "ffffffffffffffffffffffffffffffff").starts_with("!"));
    const Player again = SignIn("QWERTYUIOP123456");
    EXPECT_EQ(again.userId, player.userId);
    EXPECT_EQ(again.nickname, player.nickname);
}

TEST_P(GameServerTest, RestartKeepsAccountsAndRoomRequestsNeedNoNewSignIn) {
    const Player player = SignIn("QWERTYUIOP123456");
    // The new process has not seen this password, so the report itself has to prove it against the
    // stored verifier.
    Restart();
    // Clients keep reporting after a server restart without signing in again.
    EXPECT_EQ(Report(player, "3", kTicksA), "GetRoomDataONLINE?" + Entry(player, kTicksA));
    Player impostor = player;
    impostor.password = "ffffffffffffffffffffffffffffffff";
    // Restarting again makes the impostor's join the first check of this login in the new process.
    // Without it the password just verified would be remembered, and the refusal would not show
    // that room requests consult the store.
    Restart();
    EXPECT_TRUE(Join(impostor, "3").starts_with("!"));
    EXPECT_EQ(Join(player, "3"), "JoinRoom?3");
    const Player again = SignIn("QWERTYUIOP123456");
    EXPECT_EQ(again.userId, player.userId);
    EXPECT_EQ(again.nickname, player.nickname);
}

TEST_P(GameServerTest, VerifiedPasswordIsNotCheckedAgainstTheStoreOnEveryRequest) {
    // Signing in leaves a digest of the password in the server's memory. The join and the report
    // below are settled by that digest, as the stored verifier no longer matches anything.
    const Player player = SignIn("QWERTYUIOP123456");
    // Spoil the stored verifier behind the server's back: only a fresh process would notice.
    ExecuteOnAccounts("UPDATE accounts SET verifier = 'spoiled'");

    EXPECT_EQ(Join(player, "3"), "JoinRoom?3");
    EXPECT_EQ(Report(player, "3", kTicksA), "GetRoomDataONLINE?" + Entry(player, kTicksA));
    Player impostor = player;
    impostor.password = "ffffffffffffffffffffffffffffffff";
    // The remembered digest must also turn away a wrong password, not just let the right one pass.
    EXPECT_TRUE(Report(impostor, "3", kTicksB).starts_with("!"));
    Restart();
    // The right password fails now, which proves that the verifier really was spoiled and that the
    // earlier answers came from memory.
    EXPECT_TRUE(Join(player, "3").starts_with("!"));
}

TEST_P(GameServerTest, BrokenStoreGivesAnErrorAnswerAndOneLogLine) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    ExecuteOnAccounts("DROP TABLE accounts");
    // Starts after the sign-in of a, so that the count below covers the failing request alone.
    LogCapture log;
    // A login the server has not seen needs the accounts table, so this is the request that meets
    // the missing table.
    EXPECT_TRUE(Auth("PLAYERBBBBBBBBBB", kPassword).starts_with("!"));
    const std::vector<std::string> problems = log.TakeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], ::testing::StartsWith("error "));
    // Already verified players play on; the rooms live in their own store.
    EXPECT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(a, kTicksA));
}

TEST_P(GameServerTest, TwoPlayersReportAndEachSeesTheOther) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    const Player b = SignIn("PLAYERBBBBBBBBBB");
    EXPECT_EQ(Join(a, "3"), "JoinRoom?3");
    EXPECT_EQ(Join(b, "3"), "JoinRoom?3");
    // b has joined but not reported: he has no profile or ticks to show yet.
    EXPECT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(a, kTicksA));
    EXPECT_EQ(Report(b, "3", kTicksB), "GetRoomDataONLINE?" + Entry(a, kTicksA) + "#" + Entry(b, kTicksB));
    const std::string newer = "14|120|0|-250|9000_&";
    // A new report replaces the player's ticks but keeps his place: a joined first and stays in
    // front of b.
    EXPECT_EQ(Report(a, "3", newer), "GetRoomDataONLINE?" + Entry(a, newer) + "#" + Entry(b, kTicksB));
    EXPECT_EQ(RoomData("3"), "GetRoomDataONLINE?" + Entry(a, newer) + "#" + Entry(b, kTicksB));
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?3/" + a.nickname + "|" + b.nickname);
    EXPECT_EQ(RoomData("4"), "GetRoomDataONLINE?");
}

TEST_P(GameServerTest, JoinedPlayerWithoutReportCountsInTheRoomList) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    EXPECT_EQ(Join(a, "5"), "JoinRoom?5");
    // Room data lists players who have reported, while the room list counts those who have joined
    // as well. That is why the two answers differ for the same player.
    EXPECT_EQ(RoomData("5"), "GetRoomDataONLINE?");
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?5/" + a.nickname);
}

TEST_P(GameServerTest, ReportSpeakingForAnotherPlayerIsRefusedAndChangesNothing) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    const Player b = SignIn("PLAYERBBBBBBBBBB");
    ASSERT_EQ(Report(a, "3", kTicksA, "door|open"), "GetRoomDataONLINE?door|open^" + Entry(a, kTicksA));
    // b's own login and password, a's nickname in the profile.
    EXPECT_TRUE(ReportRaw(b, "3", Profile(a) + "%" + kTicksB + "%door|shut").starts_with("!"));
    // a's login with b's user id.
    Player mixed = a;
    mixed.userId = b.userId;
    EXPECT_TRUE(Report(mixed, "3", kTicksB).starts_with("!"));
    EXPECT_EQ(RoomData("3"), "GetRoomDataONLINE?door|open^" + Entry(a, kTicksA));
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?3/" + a.nickname);
}

TEST_P(GameServerTest, RoomStateMergesChangesInArrivalOrder) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    const Player b = SignIn("PLAYERBBBBBBBBBB");
    ASSERT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(a, kTicksA));  // no state: no "^"
    ASSERT_EQ(Report(a, "3", kTicksA, "door|open&light|on"),
              "GetRoomDataONLINE?door|open&light|on^" + Entry(a, kTicksA));
    // Later values win, new names go to the end, an empty value is a value.
    EXPECT_EQ(Report(b, "3", kTicksB, "gate|up&door|shut&door|ajar&light|"),
              "GetRoomDataONLINE?door|ajar&light|&gate|up^" + Entry(a, kTicksA) + "#" + Entry(b, kTicksB));
    EXPECT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?door|ajar&light|&gate|up^" + Entry(a, kTicksA) + "#" +
                                           Entry(b, kTicksB));
}

TEST_P(GameServerTest, RoomStateTakesAnyUtf8TextWithoutSeparators) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    const std::pair<const char*, const char*> kAccepted[] = {
        {"sign", "\xD0\x9F\xD1\x80\xD0\xB8"},                    // "При"
        {"\xD0\xB7\xD0\xBD\xD0\xB0\xD0\xBA", "yes"},            // a Cyrillic name
        {"flag", "\xE2\x82\xAC 5 \xF0\x9F\x9A\x97"},             // three- and four-byte letters
        {"note", "a b.c-d_e(f)!~@$"},
    };
    // Collects the changes in the order they were sent. The names are all different, so the room
    // state should be exactly this text after each report.
    std::string state;
    for (const auto& [name, value] : kAccepted) {
        const std::string change = std::string(name) + "|" + value;
        state += (state.empty() ? "" : "&") + change;
        EXPECT_EQ(Report(a, "3", kTicksA, change), "GetRoomDataONLINE?" + state + "^" + Entry(a, kTicksA)) << name;
    }
}

TEST_P(GameServerTest, SilentPlayerIsDroppedAfterTheTimeout) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    const Player b = SignIn("PLAYERBBBBBBBBBB");
    const TimePoint start = now;
    ASSERT_EQ(Report(b, "3", kTicksB), "GetRoomDataONLINE?" + Entry(b, kTicksB));
    ASSERT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(b, kTicksB) + "#" + Entry(a, kTicksA));
    // Exactly 8000 ms of silence is still within the timeout, and one millisecond more is not. The
    // report of a at this moment renews his own time, so that b alone is dropped at 8001 ms.
    now = start + kTimeout;
    EXPECT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(b, kTicksB) + "#" + Entry(a, kTicksA));
    now = start + kTimeout + 1ms;
    EXPECT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(a, kTicksA));
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?3/" + a.nickname);
    // A dropped player who reports again is back, behind those who stayed.
    EXPECT_EQ(Report(b, "3", kTicksB), "GetRoomDataONLINE?" + Entry(a, kTicksA) + "#" + Entry(b, kTicksB));
}

TEST_P(GameServerTest, RoomAndItsStateGoWhenEveryoneIsSilent) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    ASSERT_EQ(Join(a, "7"), "JoinRoom?7");  // a join counts as hearing from him
    now += kTimeout + 1ms;
    // The silent player is already left out of the answer before any explicit sweep. The second
    // half of the test goes through DropSilentPlayers.
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?");
    ASSERT_EQ(Report(a, "3", kTicksA, "door|open"), "GetRoomDataONLINE?door|open^" + Entry(a, kTicksA));
    now += kTimeout + 1ms;
    server->DropSilentPlayers(now);
    EXPECT_EQ(RoomData("3"), "GetRoomDataONLINE?");
    // Going back into the same room shows no "door|open^" part: the state went with the room
    // rather than waiting for the next visitor.
    EXPECT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(a, kTicksA));
}

TEST_P(GameServerTest, JoiningOrReportingElsewhereMovesThePlayerAndLeaveRemovesHim) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    const Player b = SignIn("PLAYERBBBBBBBBBB");
    ASSERT_EQ(Report(a, "3", kTicksA), "GetRoomDataONLINE?" + Entry(a, kTicksA));
    ASSERT_EQ(Report(b, "3", kTicksB), "GetRoomDataONLINE?" + Entry(a, kTicksA) + "#" + Entry(b, kTicksB));
    EXPECT_EQ(Join(a, "4"), "JoinRoom?4");
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?3/" + b.nickname + "&4/" + a.nickname);
    // A report names its room; reporting into another room joins it.
    EXPECT_EQ(Report(b, "4", kTicksB), "GetRoomDataONLINE?" + Entry(b, kTicksB));
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?4/" + a.nickname + "|" + b.nickname);
    EXPECT_EQ(Post("roomcontroller.php", RoomForm("LeaveRoom", b)), "LeaveRoom?4");
    // Leaving names the room that was left. A second leave is answered with an empty room number
    // rather than an error.
    EXPECT_EQ(Post("roomcontroller.php", RoomForm("LeaveRoom", b)), "LeaveRoom?");
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?4/" + a.nickname);
    EXPECT_EQ(Post("roomcontroller.php", {{"Request", "GetRooms"}}), "GetRooms?4/1");
}

TEST_P(GameServerTest, ReportedLookIsWhatTheNextSignInReturns) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    // Skin 5 and pet 2 are to come back in the next Auth answer; the fourth number of the profile
    // is not part of it. The restart below shows that the look is kept with the account and not
    // just in the server's memory.
    ASSERT_TRUE(ReportRaw(a, "3", a.nickname + "|5|2|2%" + kTicksA + "%").starts_with("GetRoomDataONLINE?"));
    EXPECT_EQ(Auth(a.login, a.password), "Auth?" + a.userId + "|0|" + a.nickname + "|5|2");
    Restart();
    EXPECT_EQ(Auth(a.login, a.password), "Auth?" + a.userId + "|0|" + a.nickname + "|5|2");
}

TEST_P(GameServerTest, FullRoomRefusesNewcomers) {
    std::vector<Player> players;
    for (std::size_t i = 0; i < gameserver::kMaxPlayersPerRoom; ++i) {
        players.push_back(SignIn("PLAYER" + std::to_string(1000 + i)));
        ASSERT_EQ(Join(players.back(), "9"), "JoinRoom?9");
    }
    const Player late = SignIn("LATECOMER");
    // A refusal inside the join answer is how the client learns it was not let in.
    EXPECT_THAT(Join(late, "9"), ::testing::StartsWith("JoinRoom?!"));
    // Reporting into a room also joins it, so the limit has to hold on this way in as well. Here
    // the refusal is a plain error answer, without the request name in front.
    EXPECT_TRUE(Report(late, "9", kTicksA).starts_with("!"));
    EXPECT_EQ(Join(players.front(), "9"), "JoinRoom?9");  // those inside stay welcome
    EXPECT_THAT(RoomsOnline(), ::testing::Not(HasSubstr(late.nickname)));
    // All who were inside were last heard from before this step, so they time out together and the
    // newcomer finds space.
    now += kTimeout + 1ms;
    EXPECT_EQ(Join(late, "9"), "JoinRoom?9");
}

TEST_P(GameServerTest, RoomParameterCountIsBounded) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    std::string changes;
    for (std::size_t i = 0; i < gameserver::kMaxRoomParams; ++i) {
        changes += (i ? "&p" : "p") + std::to_string(i) + "|1";
    }
    ASSERT_TRUE(Report(a, "3", kTicksA, changes).starts_with("GetRoomDataONLINE?"));
    const std::string before = RoomData("3");
    // The change of p0 alone would be fine, but "extra" is one name too many. The whole report
    // must fall: p0 stays 1 and the old ticks stay too, which the comparison with the earlier room
    // data shows.
    EXPECT_TRUE(Report(a, "3", kTicksB, "p0|2&extra|1").starts_with("!"));
    EXPECT_EQ(RoomData("3"), before);
    // A full room still takes new values for names it already has.
    EXPECT_TRUE(Report(a, "3", kTicksB, "p0|2&p1|3").starts_with("GetRoomDataONLINE?p0|2&p1|3&p2|1"));
}

// Each case breaks one thing in an otherwise good report (or join) of player a into room 3.
struct BadRequestCase {
    const char* what;
    std::string field;
    std::string value;
};

// Returns pairs of a field and the value to put in it. The text in good ends with its second "%",
// so a case can append its changes directly, and one more "%" makes four parts. The nickname has
// to be that of the reporting player, or the cases would be refused for the name instead of the
// fault they are about.
std::vector<BadRequestCase> BadReports(const std::string& nick) {
    const std::string good = nick + "|0|-1|2%1|0|0|0|0_&%";
    return {
        {"no report", "ONLINEDATA", ""},
        {"two parts", "ONLINEDATA", nick + "|0|-1|2%1|0|0|0|0_&"},
        {"four parts", "ONLINEDATA", good + "%"},
        {"profile of three fields", "ONLINEDATA", nick + "|0|-1%1|0_&%"},
        {"profile of five fields", "ONLINEDATA", nick + "|0|-1|2|9%1|0_&%"},
        {"skin not a number", "ONLINEDATA", nick + "|x|-1|2%1|0_&%"},
        {"skin with a plus", "ONLINEDATA", nick + "|+1|-1|2%1|0_&%"},
        {"pet beyond 16 bits", "ONLINEDATA", nick + "|0|40000|2%1|0_&%"},
        {"nickname with a suffix", "ONLINEDATA", nick + "x|0|-1|2%1|0_&%"},
        {"player separator in ticks", "ONLINEDATA", nick + "|0|-1|2%1|0#2|0%"},
        {"state separator in ticks", "ONLINEDATA", nick + "|0|-1|2%1|0^2%"},
        {"answer separator in ticks", "ONLINEDATA", nick + "|0|-1|2%1|0?%"},
        {"control character in ticks", "ONLINEDATA", nick + "|0|-1|2%1|0\n2|0%"},
        {"change without value bar", "ONLINEDATA", good + "door"},
        {"change without name", "ONLINEDATA", good + "|open"},
        {"change with trailing &", "ONLINEDATA", good + "door|open&"},
        {"change with a second bar", "ONLINEDATA", good + "door|open|wide"},
        {"change name with *", "ONLINEDATA", good + "do*or|open"},
        {"change value with /", "ONLINEDATA", good + "door|op/en"},
        {"change value cut inside a letter", "ONLINEDATA", good + "sign|\xD0\x9F\xD1"},
        {"change value with a stray continuation byte", "ONLINEDATA", good + "sign|\x9F"},
        {"change value with an overlong slash", "ONLINEDATA", good + "sign|\xC0\xAF"},
        {"change value with a surrogate", "ONLINEDATA", good + "sign|\xED\xA0\x80"},
        {"change value past U+10FFFF", "ONLINEDATA", good + "sign|\xF4\x90\x80\x80"},
        {"change value with a C1 control", "ONLINEDATA", good + "sign|\xC2\x85"},
        {"change value with DEL", "ONLINEDATA", good + "sign|a\x7F"},
        {"change value with a tab", "ONLINEDATA", good + "sign|a\tb"},
        {"over-long change value", "ONLINEDATA",
         good + "door|" + std::string(gameserver::kMaxParamValueBytes + 1, 'v')},
        {"over-long report", "ONLINEDATA", good + "door|" + std::string(gameserver::kMaxOnlineDataBytes, 'v')},
        {"room 0", "RoomID", "0"},
        {"room 10000", "RoomID", "10000"},
        {"room with leading zero", "RoomID", "03"},
        {"room not a number", "RoomID", "three"},
        {"user id not a number", "UserID", "one"},
        {"negative user id", "UserID", "-1"},
        {"over-long login", "Login", std::string(gameserver::kMaxLoginBytes + 1, 'L')},
        {"login with a separator", "Login", "PLAYER|AAAAAAAAA"},
        {"empty password", "Password", ""},
        {"password with a space", "Password", "0123456789abcdef 123456789abcdef"},
        {"over-long password", "Password", std::string(gameserver::kMaxPasswordBytes + 1, 'p')},
    };
}

TEST_P(GameServerTest, MalformedReportIsRefusedWithOneLogLineAndChangesNothing) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    const Player b = SignIn("PLAYERBBBBBBBBBB");
    ASSERT_EQ(Report(a, "3", kTicksA, "door|open"), "GetRoomDataONLINE?door|open^" + Entry(a, kTicksA));
    ASSERT_EQ(Join(b, "4"), "JoinRoom?4");
    const std::string before3 = RoomData("3");
    const std::string beforeList = RoomsOnline();
    // One line is expected per refusal, which relies on the high refusal limit in DefaultOptions.
    // TakeProblems empties the capture, so each round counts its own lines.
    LogCapture log;
    for (const auto& c : BadReports(a.nickname)) {
        Form form = RoomForm("UpdateUserONLINE", a);
        form.push_back({"RoomID", "3"});
        // The starting form is good and would shut the door. Since it is built anew for each case,
        // one field is wrong at a time, and a case that slipped through would show in the room
        // data after the loop.
        form.push_back({"ONLINEDATA", a.nickname + "|0|-1|2%1|0|0|0|0_&%door|shut"});
        for (auto& [name, value] : form) {
            if (name == c.field) value = c.value;
        }
        const std::string answer = Post("roomcontroller.php", form);
        EXPECT_TRUE(answer.starts_with("!")) << c.what << ": " << answer;
        const std::vector<std::string> problems = log.TakeProblems();
        ASSERT_EQ(problems.size(), 1u) << c.what;
        EXPECT_THAT(problems[0], ::testing::Not(HasSubstr(a.password))) << c.what;
        EXPECT_THAT(problems[0], ::testing::Not(HasSubstr(a.login))) << c.what;
    }
    EXPECT_EQ(RoomData("3"), before3);
    EXPECT_EQ(RoomsOnline(), beforeList);

    // Joins go through the same field checks.
    for (const auto& c : BadReports(a.nickname)) {
        if (c.field == "ONLINEDATA") continue;
        // Player b is in room 4, so a join that was wrongly accepted would move him to room 3 and
        // change the room list.
        Form form = RoomForm("JoinRoom", b);
        form.push_back({"RoomID", "3"});
        for (auto& [name, value] : form) {
            if (name == c.field) value = c.value;
        }
        EXPECT_TRUE(Post("roomcontroller.php", form).starts_with("!")) << c.what;
    }
    EXPECT_EQ(RoomsOnline(), beforeList);
}

TEST_P(GameServerTest, EveryByteIsJudgedWhereverItStandsInALongTickList) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    // Ticks are 62 bytes long here. The places tried are the first and the last byte, 15 and 16 on
    // both sides of a sixteen-byte boundary, and one further in, so a check that works in blocks
    // is tested at its edges and in its remainder.
    const std::string ticks = "12|100|0|-250|9000_&/13|110|0|-250|9000_&/14|120|0|-250|9000_&";
    const std::string_view forbidden = "?^#%";
    const std::size_t places[] = {0, 15, 16, 33, ticks.size() - 1};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // Works on the int, because a char may be signed and bytes from 128 up would turn
        // negative. Of the 95 characters from space to "~", four are separators of reports and
        // answers, which leaves 91 that must pass.
        const bool allowed = byte >= ' ' && byte <= '~' && forbidden.find(c) == std::string_view::npos;
        for (const std::size_t at : places) {
            std::string changed = ticks;
            changed[at] = c;
            const std::string answer = Report(a, "3", changed);
            EXPECT_EQ(answer.starts_with("GetRoomDataONLINE?"), allowed) << "byte " << byte << " at " << at;
        }
    }
}

TEST_P(GameServerTest, MalformedSignInCreatesNoAccount) {
    const std::pair<std::string, std::string> kBad[] = {
        {"", kPassword},
        {std::string(gameserver::kMaxLoginBytes + 1, 'L'), kPassword},
        {"LOGIN WITH SPACE", kPassword},
        {"LOGIN&AMP", kPassword},
        {"LOGIN\x01", kPassword},
        {"GOODLOGIN", ""},
        {"GOODLOGIN", std::string(gameserver::kMaxPasswordBytes + 1, 'p')},
    };
    for (const auto& [login, password] : kBad) {
        EXPECT_TRUE(Auth(login, password).starts_with("!")) << login;
        // Asks the store directly. With false as the last argument an unknown login is reported
        // and not created, as the repeated lookups of GOODLOGIN show, so the check does not
        // disturb what it checks.
        EXPECT_EQ(store->SignIn(login, password, false).outcome, gameserver::SignInOutcome::UnknownLogin) << login;
    }
    // A missing password field must be refused just as an empty one is.
    EXPECT_TRUE(Post("usercontroller.php", {{"Request", "Auth"}, {"Login", "GOODLOGIN"}}).starts_with("!"));
    EXPECT_EQ(store->SignIn("GOODLOGIN", kPassword, false).outcome, gameserver::SignInOutcome::UnknownLogin);
}

TEST_P(GameServerTest, UnknownOrMisplacedRequestsGetAnErrorAnswer) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    // Besides unknown names, the cases show that request names are case-sensitive, that a request
    // is accepted only on its own script, and that Request must be the first field. The JoinRoom
    // case has good credentials, so the script is its one fault, and the empty room list at the
    // end shows that nobody was let in.
    const std::pair<std::string, Form> kCases[] = {
        {"roomcontroller.php", {{"Request", "DeleteEverything"}}},
        {"roomcontroller.php", {{"Request", "joinroom"}, {"RoomID", "3"}}},
        {"roomcontroller.php", {{"Request", "Config"}}},
        {"setuper.php", {{"Request", "RoomsOnline"}}},
        {"usercontroller.php", {{"Request", "JoinRoom"}, {"Login", a.login}, {"UserID", a.userId},
                                {"Password", a.password}, {"RoomID", "3"}}},
        {"roomcontroller.php", {}},
        {"roomcontroller.php", {{"RoomID", "3"}, {"Request", "GetRoomDataONLINE"}}},
        {"other.php", {{"Request", "Config"}}},
    };
    for (const auto& [script, form] : kCases) {
        const std::string answer = Post(script, form);
        EXPECT_TRUE(answer.starts_with("!")) << script << ": " << answer;
    }
    EXPECT_EQ(server->Handle("/elsewhere/setuper.php", {{"Request", "Config"}}, now).front(), '!');
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?");
}

TEST_P(GameServerTest, BodyIsDecodedBeforeItIsHandled) {
    const std::string path = "/drivetown/roomcontroller.php";
    EXPECT_EQ(server->HandleBody("/drivetown/setuper.php", "Request=Config", now), "Config?2000%12%2");
    EXPECT_EQ(server->HandleBody(path, "Request=GetRoomDataONLINE&RoomID=3", now), "GetRoomDataONLINE?");
    // The escape is cut short after one digit. The next body names the same field twice; both must
    // be refused by the decoder rather than handled with a guessed value.
    EXPECT_TRUE(server->HandleBody(path, "Request=GetRoomDataONLINE&RoomID=%3", now).starts_with("!"));
    EXPECT_TRUE(server->HandleBody(path, "Request=RoomsOnline&Request=RoomsOnline", now).starts_with("!"));
}


TEST_P(GameServerTest, RepeatedWrongPasswordsLockTheLoginOutForAGrowingTime) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    for (int i = 0; i < gameserver::kFreeFailures; ++i) {
        EXPECT_EQ(Auth(a.login, WrongPassword(i)), "!Wrong login or password") << i;
    }
    EXPECT_EQ(Auth(a.login, a.password).substr(0, 5), "Auth?") << "a success before the lock-out";
    // A success clears the count; five more failures are free, the sixth locks for 1 s.
    for (int i = 0; i <= gameserver::kFreeFailures; ++i) EXPECT_TRUE(Auth(a.login, WrongPassword(i)).starts_with("!"));
    const std::string locked = "!Too many failed sign-ins, try again later";
    EXPECT_EQ(Auth(a.login, WrongPassword(9)), locked);
    EXPECT_EQ(Auth(a.login, a.password), locked) << "even the right password waits";
    EXPECT_EQ(Join(a, "3"), locked) << "and so do his room requests";
    // One second after the sixth failure the login is open again, so the three refused requests in
    // between did not lengthen the lock-out.
    now += 1s;
    EXPECT_EQ(Auth(a.login, WrongPassword(10)), "!Wrong login or password");  // now locked for 2 s
    now += 1500ms;
    EXPECT_EQ(Auth(a.login, a.password), locked);
    // Together with the 1500 ms this makes exactly 2 s: the lock-out ends at its last moment, not
    // after it.
    now += 500ms;
    EXPECT_EQ(Auth(a.login, a.password).substr(0, 5), "Auth?");
    const Player b = SignIn("PLAYERBBBBBBBBBB");
    EXPECT_EQ(Join(b, "3"), "JoinRoom?3") << "other logins are not touched";
}

TEST_P(GameServerTest, FailuresFromOneAddressLockThatAddressOut) {
    // One wrong guess at each of many logins: no login is locked, the address is.
    std::vector<Player> players;
    // These sign-ins carry no address, so they do not count for or against the address tested
    // below.
    for (int i = 0; i <= gameserver::kFreeFailures; ++i) players.push_back(SignIn("PLAYER" + std::to_string(100 + i)));
    for (int i = 0; i <= gameserver::kFreeFailures; ++i) {
        // Sent before each real guess to show that a malformed sign-in is not counted. If it were,
        // three rounds would make six failures, and the guess in the fourth round would meet the
        // lock-out instead of the expected answer.
        EXPECT_TRUE(AuthFrom("192.0.2.7", "GUESS" + std::to_string(i), "").starts_with("!")) << "malformed: free";
        EXPECT_EQ(AuthFrom("192.0.2.7", players[static_cast<std::size_t>(i)].login, WrongPassword(i)),
                  "!Wrong login or password");
    }
    // The address is refused even for a login that has no failures of its own.
    EXPECT_EQ(AuthFrom("192.0.2.7", "NEWLOGIN", kPassword), "!Too many failed sign-ins, try again later");
    EXPECT_TRUE(AuthFrom("198.51.100.1", "NEWLOGIN", kPassword).starts_with("Auth?")) << "another address";
    EXPECT_TRUE(AuthFrom("198.51.100.1", players[0].login, players[0].password).starts_with("Auth?"));
}

TEST_P(GameServerTest, KnownWrongPasswordsCostNoArgon2id) {
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    Restart();  // a fresh process knows no password of a yet
    // Signing in had left a digest behind; after the restart even the right password needs the
    // slow check again.
    EXPECT_FALSE(AnsweredWithoutArgon2id(a.login, a.password));
    for (std::size_t i = 0; i < gameserver::kRejectedPerLogin; ++i) {
        EXPECT_FALSE(AnsweredWithoutArgon2id(a.login, WrongPassword(static_cast<int>(i)))) << i;
        EXPECT_TRUE(Auth(a.login, WrongPassword(static_cast<int>(i))).starts_with("!"));
        now += gameserver::kLongestLockout;  // out of the lock-out, which has its own test
    }
    // The server remembers this many rejected passwords per login, so the first one tried must
    // still be known after the last.
    for (std::size_t i = 0; i < gameserver::kRejectedPerLogin; ++i) {
        EXPECT_TRUE(AnsweredWithoutArgon2id(a.login, WrongPassword(static_cast<int>(i)))) << i;
    }
    // Once verified, every password of the login is settled by its digest.
    now += gameserver::kForgetFailures + 1s;
    EXPECT_TRUE(Auth(a.login, a.password).starts_with("Auth?"));
    EXPECT_TRUE(AnsweredWithoutArgon2id(a.login, a.password));
    // This password was not among those tried above. With the right digest known, a different one
    // is enough to refuse it without the slow check.
    EXPECT_TRUE(AnsweredWithoutArgon2id(a.login, WrongPassword(77)));
}

TEST_P(GameServerTest, SlowCheckRunsBetweenBeginAndFinish) {
    const std::string body = "Request=Auth&Login=PLAYERAAAAAAAAAA&Password=" + kPassword;
    auto begun = server->Begin("/drivetown/usercontroller.php", body, now, "192.0.2.7");
    ASSERT_TRUE(std::holds_alternative<gameserver::PendingRequest>(begun));
    // A reference into the variant, so begun has to stay alive and unchanged until Finish has used
    // it.
    auto& pending = std::get<gameserver::PendingRequest>(begun);
    EXPECT_EQ(RoomsOnline(), "RoomsOnline?") << "the server answers others meanwhile";
    // Verify is the one step run on another thread; Begin and Finish stay on the thread of the
    // test. Joining first makes the result of the check visible to Finish.
    std::thread([&] { server->Verify(pending); }).join();
    EXPECT_THAT(server->Finish(pending, now, "192.0.2.7"), MatchesRegex("Auth\\?[0-9]+\\|1\\|[a-z]+\\|0\\|-1"));
    // Two sign-ins of a new login in flight at once: one creates, the other finds the account.
    auto first = server->Begin("/drivetown/usercontroller.php", "Request=Auth&Login=TWICE&Password=" + kPassword, now, "");
    auto second = server->Begin("/drivetown/usercontroller.php", "Request=Auth&Login=TWICE&Password=" + kPassword, now, "");
    ASSERT_TRUE(std::holds_alternative<gameserver::PendingRequest>(first));
    ASSERT_TRUE(std::holds_alternative<gameserver::PendingRequest>(second));
    std::thread one([&] { server->Verify(std::get<gameserver::PendingRequest>(first)); });
    std::thread two([&] { server->Verify(std::get<gameserver::PendingRequest>(second)); });
    one.join();
    two.join();
    const std::string answerOne = server->Finish(std::get<gameserver::PendingRequest>(first), now, "");
    const std::string answerTwo = server->Finish(std::get<gameserver::PendingRequest>(second), now, "");
    // Both answers must start with the same user id, while the created flag is 1 in one and 0 in
    // the other. The test compares the two instead of expecting a fixed winner.
    EXPECT_EQ(text::Split(answerOne, '|')[0], text::Split(answerTwo, '|')[0]);
    EXPECT_NE(text::Split(answerOne, '|')[1], text::Split(answerTwo, '|')[1]) << answerOne << " " << answerTwo;
}

TEST_P(GameServerTest, RefusalFloodWritesAFewLinesAndOneSummaryPerInterval) {
    // These limits are set before Restart because the running server was built with the old
    // options.
    options.refusalLinesPerInterval = 3;
    options.refusalLogInterval = 10s;
    Restart();
    const Player a = SignIn("PLAYERAAAAAAAAAA");
    LogCapture log;
    // The clock stands still, so the 50 refusals fall into one interval: 3 are written and 47 are
    // held back for the summary. Most of them are lock-out refusals, which count like wrong
    // passwords.
    for (int i = 0; i < 50; ++i) Auth(a.login, WrongPassword(i));
    std::vector<std::string> problems = log.TakeProblems();
    EXPECT_EQ(problems.size(), 3u) << ::testing::PrintToString(problems);
    now += 10s;
    server->DropSilentPlayers(now);  // the sweep writes the summary of the interval gone by
    problems = log.TakeProblems();
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_EQ(problems[0], "warning 47 more refusals in 10 s were not logged");
    server->DropSilentPlayers(now + 10s);
    EXPECT_TRUE(log.TakeProblems().empty()) << "nothing held back, no summary";
    for (int i = 0; i < 50; ++i) Auth(a.login, WrongPassword(i));
    for (const std::string& line : log.TakeProblems()) {
        // A refusal line may name neither the login nor a password. The run of "f" checked last is
        // part of each WrongPassword text.
        EXPECT_THAT(line, ::testing::Not(HasSubstr(a.login)));
        EXPECT_THAT(line, ::testing::Not(HasSubstr(a.password)));
        EXPECT_THAT(line, ::testing::Not(HasSubstr("ffffffff")));
    }
}

// Runs each TEST_P once per backend. The lambda gives the ending of the test name, for which
// GoogleTest accepts letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(Backends, GameServerTest,
                         ::testing::Values(Backends::SqliteAndMemory, Backends::PostgresAndRedis),
                         [](const auto& info) {
                             return info.param == Backends::SqliteAndMemory ? "SqliteAndMemory" : "PostgresAndRedis";
                         });

// One configuration text with the expected outcome. The timeout is compared only for texts that
// parse, so the refused ones leave it empty.
struct ConfigCase {
    const char* text;
    bool valid;
    std::chrono::milliseconds timeout;
};

TEST(NetworkConfig, ParsesThreeNumbersAndDerivesThePlayerTimeout) {
    // The valid rows fit nine report periods plus 2 s, with the period clamped first. So 2000
    // gives 9 * 2000 + 2000 = 20000 ms, while 10 is raised to 50 and gives 450 + 2000 = 2450 ms.
    const ConfigCase kCases[] = {
        // Longer than the eight periods between the reports of a client whose answers are lost.
        {"2000%12%2", true, 20000ms},
        {"500%10%3", true, 6500ms},
        {"10%40%1", true, 2450ms},       // clients clamp the period to 0.05 s
        {"60000%12%2", true, 182000ms},  // and to 20 s
        {"2000%12", false, {}},
        {"2000%12%2%1", false, {}},
        {"2000%x%2", false, {}},
        {"0%12%2", false, {}},
        {"-5%12%2", false, {}},
        {"", false, {}},
    };
    for (const auto& c : kCases) {
        const auto config = gameserver::ParseNetworkConfig(c.text);
        // An ASSERT, so that a wrong parse result ends the test before the timeout is looked at.
        ASSERT_EQ(config.has_value(), c.valid) << c.text;
        if (config) {
            EXPECT_EQ(gameserver::DefaultPlayerTimeout(*config), c.timeout) << c.text;
        }
    }
}

}  // namespace
