/*
 * Runs one set of expectations against the in-memory and the Redis-backed room stores through the
 * shared RoomStore interface, then compares the two on a random run of requests. OpenStore builds
 * the store for a parameter, and a null store becomes a skipped test with the reason. The shared
 * tests move a virtual `now` by hand, so timeouts are crossed to the millisecond without sleeping.
 * The later tests build Redis stores directly to check what the interface alone cannot show: two
 * stores sharing rooms, a killed server, a flushed script cache and passwords. Address parsing is
 * checked last and needs no server.
 */
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend_services.h"
#include "server/game_server.h"
#include "server/memory_room_store.h"
#include "server/redis_room_store.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;
using gameserver::RoomChange;
using gameserver::RoomOutcome;
using gameserver::RoomStore;
using gameserver::TimePoint;
using servertest::BackendEnvironment;

// Given to the memory store and to the Redis options alike, so steps of kTimeout and kTimeout +
// 1ms hit the same boundary in every backend.
constexpr auto kTimeout = 10s;

// RedisShards: the rooms spread over two databases, as over two Redis servers.
enum class Backend { Memory, Redis, RedisShards };

// Takes one address or several separated by commas, one per shard. Null means the list did not
// parse; no store is built then.
std::unique_ptr<gameserver::RedisRoomStore> RedisStore(const std::string& urls, gameserver::RedisRoomStoreOptions options) {
    auto addresses = gameserver::ParseRedisAddresses(urls);
    if (!addresses) return nullptr;
    return std::make_unique<gameserver::RedisRoomStore>(std::move(*addresses), std::move(options));
}

// Redis on a virtual clock, so silence is measured on the `now` the test passes.
std::unique_ptr<RoomStore> OpenStore(Backend backend, std::string& skipReason) {
    // Returns before the backend environment is asked for, so the Memory cases run on machines
    // without Redis too.
    if (backend == Backend::Memory) return std::make_unique<gameserver::MemoryRoomStore>(kTimeout);
    BackendEnvironment& backends = BackendEnvironment::Get();
    if (!backends.Ready(skipReason)) return nullptr;
    gameserver::RedisRoomStoreOptions options;
    options.playerTimeout = kTimeout;
    // The Redis server is shared between tests, while Rooms() and Online() list everything under
    // the prefix. Without a fresh prefix, rooms from an earlier test would show up in exact
    // comparisons.
    options.keyPrefix = servertest::FreshKeyPrefix();
    options.callerClock = true;
    // Two database numbers on one server; the same database twice would be refused by
    // ParseRedisAddresses.
    if (backend == Backend::RedisShards) return RedisStore(backends.redis->Url(1) + "," + backends.redis->Url(2), options);
    return RedisStore(backends.redis->Url(), options);
}

std::string BackendName(Backend backend) {
    switch (backend) {
        case Backend::Memory: return "Memory";
        case Backend::Redis: return "Redis";
        case Backend::RedisShards: return "RedisShards";
    }
    return "?";
}

// Each test gets a new store and its own clock. The helpers all pass `now`, so changing it between
// two calls is how a test lets time pass.
class RoomStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        std::string reason;
        store = OpenStore(GetParam(), reason);
        // Skipping here in SetUp keeps the test body from running, so the bodies use `store`
        // without a null check.
        if (!store) GTEST_SKIP() << reason;
    }

    // Reports the player's entry "<id>%p%t" with the changes; the room data, or the outcome.
    std::string Report(int userId, int roomId, std::vector<RoomChange> changes = {}) {
        std::string answer;
        // The nickname comes back in Online() and the entry in the room data, which lets a test
        // see which of the two a player is listed in.
        const RoomOutcome outcome = store->Report(userId, "nick" + std::to_string(userId), roomId,
                                                  std::to_string(userId) + "%p%t", changes, now, answer);
        // Refusals become words without a '%', which no entry written here lacks, so one
        // comparison checks both the outcome and the text.
        if (outcome == RoomOutcome::Full) return "full";
        if (outcome == RoomOutcome::TooManyParams) return "params";
        if (outcome == RoomOutcome::StoreError) return "error";
        return answer;
    }
    std::string Data(int roomId) {
        std::string answer;
        // The returned bool tells a failed read from an empty room, which succeeds and leaves the
        // answer empty.
        EXPECT_TRUE(store->AppendRoomData(roomId, now, answer));
        return answer;
    }
    std::string Online() {
        std::string answer;
        EXPECT_TRUE(store->AppendRoomsOnline(now, answer));
        return answer;
    }
    std::string Rooms() {
        std::string answer;
        EXPECT_TRUE(store->AppendRooms(now, answer));
        return answer;
    }

    std::unique_ptr<RoomStore> store;
    TimePoint now = TimePoint{} + 1000h;
};

TEST_P(RoomStoreTest, ReportsMergeStateInArrivalOrderAndListReportedPlayersInJoinOrder) {
    // Parameters are "name|value" joined by '&', then '^', then the entries joined by '#'. The
    // order is that of arrival, b before a, not alphabetical.
    EXPECT_EQ(Report(7, 3, {{"b", "1"}, {"a", "2"}}), "b|1&a|2^7%p%t");
    ASSERT_EQ(store->Join(5, "nick5", 3, now), RoomOutcome::Done);
    EXPECT_EQ(Data(3), "b|1&a|2^7%p%t") << "a joined player is listed after his first report";
    // A known name keeps its place and takes its last value: a goes from 2 over 3 to 4 and stays
    // second. An empty value is kept as "c|" and does not remove the name.
    EXPECT_EQ(Report(9, 3, {{"a", "3"}, {"c", ""}, {"a", "4"}}), "b|1&a|4&c|^7%p%t#9%p%t");
    // Player 5 joined before 9 but reported after him, and still stands before him: the place
    // comes from the join.
    EXPECT_EQ(Report(5, 3), "b|1&a|4&c|^7%p%t#5%p%t#9%p%t");
    // Without parameters the '^' is left out as well.
    EXPECT_EQ(Report(1, 8), "1%p%t");
    EXPECT_EQ(Online(), "3/nick7|nick5|nick9&8/nick1");
    EXPECT_EQ(Rooms(), "3/3&8/1");
    EXPECT_EQ(Data(4), "");
}

TEST_P(RoomStoreTest, MovingLeavingAndSilenceEmptyRoomsAndTheirState) {
    Report(1, 2, {{"x", "1"}});
    Report(2, 2);
    // The state x|1 belongs to room 2: it stays there with player 2 and does not follow player 1
    // to room 6.
    EXPECT_EQ(Report(1, 6), "1%p%t") << "reporting elsewhere moves him";
    EXPECT_EQ(Data(2), "x|1^2%p%t");
    EXPECT_EQ(store->Leave(2), 2);
    EXPECT_EQ(store->Leave(2), 0);
    EXPECT_EQ(Data(2), "") << "the room and its state went with its last player";
    EXPECT_EQ(Report(2, 2), "2%p%t");

    // Player 1 was last heard at the start and player 3 is heard now, so one more millisecond
    // makes 1 silent for 10.001 s and leaves 3 alone in room 6. Player 2 in room 2 falls silent
    // with 1.
    now += kTimeout;
    Report(3, 6);
    EXPECT_EQ(Data(6), "1%p%t#3%p%t") << "silent exactly for the timeout still counts as heard";
    now += 1ms;
    EXPECT_EQ(Data(6), "3%p%t");
    EXPECT_EQ(Online(), "6/nick3");
    now += kTimeout + 1ms;
    EXPECT_EQ(Rooms(), "");
    // Leave is given no time; the Rooms() call before it has already seen the moment at which
    // player 3 is silent.
    EXPECT_EQ(store->Leave(3), 0) << "a dropped player is in no room";
}

TEST_P(RoomStoreTest, FullRoomAndParameterLimitRefuseAndChangeNothing) {
    for (int user = 1; user <= static_cast<int>(gameserver::kMaxPlayersPerRoom); ++user) {
        ASSERT_EQ(store->Join(user, "n", 1, now), RoomOutcome::Done) << user;
    }
    const int newcomer = 1000;
    EXPECT_EQ(store->Join(newcomer, "n", 1, now), RoomOutcome::Full);
    // A report also brings a player into a room, so it must meet the same limit as a join.
    EXPECT_EQ(Report(newcomer, 1), "full");
    EXPECT_EQ(Report(1, 1), "1%p%t") << "a player in the full room still reports";
    // Everybody is silent now. Player 1 reports again and stays, and the places of the others
    // become free for the newcomer.
    now += kTimeout + 1ms;
    Report(1, 1);
    EXPECT_EQ(store->Join(newcomer, "n", 1, now), RoomOutcome::Done) << "silent players made room";

    std::vector<RoomChange> many;
    // Fills all parameter places but one, p0 upwards, so the next reports test the limit exactly.
    for (std::size_t i = 0; i + 1 < gameserver::kMaxRoomParams; ++i) many.emplace_back("p" + std::to_string(i), "v");
    ASSERT_NE(Report(1, 1, many), "params");
    const std::string before = Data(1);
    // Two new names need two places and only one is left. The whole report is refused: new1, which
    // would have fitted alone, must not be stored either.
    EXPECT_EQ(Report(1, 1, {{"new1", "v"}, {"new2", "v"}, {"new1", "w"}}), "params");
    EXPECT_EQ(Data(1), before);
    // p0 already has its place, new1 takes the last one, and its second value only overwrites the
    // first.
    EXPECT_NE(Report(1, 1, {{"p0", "changed"}, {"new1", "v"}, {"new1", "w"}}), "params")
        << "a known name and one new one twice fit";
    EXPECT_EQ(Report(1, 1, {{"new2", "v"}}), "params");
}

TEST_P(RoomStoreTest, RoomsOfEveryShardAreListedByIdAndAPlayerIsInOneRoomOnly) {
    // Rooms are opened out of order so that a list in order of creation would differ from the list
    // by id.
    for (const int room : {6, 1, 4, 3, 2}) Report(room, room);
    EXPECT_EQ(Rooms(), "1/1&2/1&3/1&4/1&6/1");
    // Rooms 3 and 4 lie in different shards when there are two.
    EXPECT_EQ(Report(3, 4), "4%p%t#3%p%t");
    ASSERT_EQ(store->Join(4, "nick4", 3, now), RoomOutcome::Done);
    EXPECT_EQ(Online(), "1/nick1&2/nick2&3/nick4&4/nick3&6/nick6");
    EXPECT_EQ(Data(4), "3%p%t") << "joining elsewhere took him out of his room";
    EXPECT_EQ(store->Leave(4), 3);
    // Zero shows that no second membership was left behind in room 4 when player 4 moved between
    // the shards.
    EXPECT_EQ(store->Leave(4), 0);
    EXPECT_EQ(Rooms(), "1/1&2/1&4/1&6/1");
}

// The parameter's name ends the test's name, so a failure tells which backend it came from.
INSTANTIATE_TEST_SUITE_P(Stores, RoomStoreTest, ::testing::Values(Backend::Memory, Backend::Redis, Backend::RedisShards),
                         [](const auto& info) { return BackendName(info.param); });

// A random run of requests gives the same answers from both stores, byte for byte.
class RedisAgainstMemory : public ::testing::TestWithParam<Backend> {};

TEST_P(RedisAgainstMemory, AnswersAsTheMemoryStoreDoes) {
    std::string reason;
    auto memory = OpenStore(Backend::Memory, reason);
    auto redis = OpenStore(GetParam(), reason);
    if (!redis) GTEST_SKIP() << reason;
    // A fixed seed repeats the same requests in the same build, so the step printed on a failure
    // can be reached again.
    std::mt19937 random(18);
    TimePoint now = TimePoint{} + 1000h;
    for (int step = 0; step < 3000; ++step) {
        const int user = static_cast<int>(random() % 80);
        const int room = static_cast<int>(random() % 3);
        // Steps are about 200 ms apart and one of 80 users is drawn each time, so a user is heard
        // about every 16 s on average. That is longer than the timeout of 10 s, so players keep
        // falling silent and coming back during the run.
        now += std::chrono::milliseconds(random() % 400);
        std::string fromMemory;
        std::string fromRedis;
        switch (random() % 10) {
            case 0:
                EXPECT_EQ(memory->Join(user, "u" + std::to_string(user), room, now),
                          redis->Join(user, "u" + std::to_string(user), room, now));
                break;
            case 1: EXPECT_EQ(memory->Leave(user), redis->Leave(user)); break;
            case 2:
                memory->AppendRoomsOnline(now, fromMemory);
                redis->AppendRoomsOnline(now, fromRedis);
                break;
            case 3:
                memory->AppendRoomData(room, now, fromMemory);
                redis->AppendRoomData(room, now, fromRedis);
                break;
            // Cases 4 to 9: about six of ten requests are reports, each with zero to three
            // changes.
            default: {
                std::vector<RoomChange> changes;
                for (unsigned i = random() % 4; i > 0; --i) {
                    changes.emplace_back("k" + std::to_string(random() % 70), std::to_string(random() % 9));
                }
                // The step number makes every entry different, so an outdated entry in either
                // store shows in the comparison.
                const std::string entry = std::to_string(user) + "%" + std::to_string(step) + "%x";
                const std::string nickname = "u" + std::to_string(user);
                EXPECT_EQ(memory->Report(user, nickname, room, entry, changes, now, fromMemory),
                          redis->Report(user, nickname, room, entry, changes, now, fromRedis));
            }
        }
        // Joins and leaves leave both texts empty and are compared by their results above. The run
        // stops at the first difference, because later answers would differ only as a consequence.
        ASSERT_EQ(fromMemory, fromRedis) << "step " << step;
        // Both stores are swept at the same `now`, six times in the run, and must go on agreeing
        // afterwards.
        if (step % 500 == 0) {
            memory->DropSilentPlayers(now);
            redis->DropSilentPlayers(now);
        }
    }
}

// Memory is the reference here, so it is not a parameter.
INSTANTIATE_TEST_SUITE_P(Stores, RedisAgainstMemory, ::testing::Values(Backend::Redis, Backend::RedisShards),
                         [](const auto& info) { return BackendName(info.param); });

TEST(RedisRoomStore, TwoServersShareTheRoomsAndSilenceIsMeasuredOnRedisClock) {
    std::string reason;
    if (!BackendEnvironment::Get().Ready(reason)) GTEST_SKIP() << reason;
    gameserver::RedisRoomStoreOptions options;
    options.playerTimeout = 300ms;
    // Both stores get the same prefix and database, which is what makes them see the same rooms.
    // callerClock is not set, unlike in OpenStore.
    options.keyPrefix = servertest::FreshKeyPrefix();
    auto first = RedisStore(BackendEnvironment::Get().redis->Url(), options);
    auto second = RedisStore(BackendEnvironment::Get().redis->Url(), options);
    // The servers' own clocks are far apart; only Redis's counts.
    const TimePoint firstNow = TimePoint{} + 10h;
    const TimePoint secondNow = TimePoint{} + 5000h;
    std::string answer;
    ASSERT_EQ(first->Report(1, "one", 4, "1%a%b", {}, firstNow, answer), RoomOutcome::Done);
    answer.clear();
    const std::vector<RoomChange> changes{{"s", "1"}};
    ASSERT_EQ(second->Report(2, "two", 4, "2%a%b", changes, secondNow, answer), RoomOutcome::Done);
    EXPECT_EQ(answer, "s|1^1%a%b#2%a%b");
    answer.clear();
    ASSERT_TRUE(first->AppendRoomsOnline(firstNow, answer));
    EXPECT_EQ(answer, "4/one|two");

    std::this_thread::sleep_for(200ms);
    answer.clear();
    ASSERT_EQ(second->Report(2, "two", 4, "2%a%c", {}, secondNow, answer), RoomOutcome::Done);
    EXPECT_EQ(answer, "s|1^1%a%b#2%a%c");
    // Player 2 was heard again after the first pause, so at the read he has been silent for about
    // 200 ms, under the timeout of 300 ms.
    std::this_thread::sleep_for(200ms);
    answer.clear();
    ASSERT_TRUE(first->AppendRoomData(4, firstNow, answer));
    EXPECT_EQ(answer, "s|1^2%a%c") << "the first player fell silent 400 ms ago";
    std::this_thread::sleep_for(350ms);
    // The sweep runs through one store and the result is read through the other; player 2 has been
    // silent for about 550 ms by now.
    first->DropSilentPlayers(firstNow);
    answer.clear();
    ASSERT_TRUE(second->AppendRooms(secondNow, answer));
    EXPECT_EQ(answer, "");
}

TEST(RedisRoomStore, LostRedisGivesStoreErrorsQuicklyAndIsReconnected) {
    std::string reason;
    // A server of its own, because killing the shared one would break the other tests.
    auto redis = servertest::RedisService::Start(reason);
    if (!redis) GTEST_SKIP() << reason;
    servertest::LogCapture log;
    gameserver::RedisRoomStoreOptions options;
    options.keyPrefix = servertest::FreshKeyPrefix();
    options.reconnectPause = 100ms;
    const int port = redis->port;
    auto store = RedisStore(redis->Url(), options);
    std::string answer;
    const TimePoint now = TimePoint{} + 1h;
    ASSERT_EQ(store->Report(1, "one", 1, "1%a%b", {}, now, answer), RoomOutcome::Done);

    redis->Kill();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        answer.clear();
        EXPECT_EQ(store->Report(1, "one", 1, "1%a%b", {}, now, answer), RoomOutcome::StoreError);
        EXPECT_FALSE(store->AppendRooms(now, answer));
        // -1 means the store could not answer; 0 would claim that the player is in no room.
        EXPECT_EQ(store->Leave(1), -1);
    }
    // 60 requests in 3 s leave 50 ms for each. Waiting out the reconnect pause of 100 ms on every
    // request would take 6 s and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(log.TakeProblems().empty());

    // The same port again, empty: the script is loaded anew and rooms start over.
    TempDir dir;
    servertest::ChildProcess again({"/usr/bin/redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1",
                                    "--save", "", "--dir", dir.path.string()},
                                   dir.File("redis.log"));
    ASSERT_TRUE(servertest::WaitForPort(port));
    // Longer than the reconnect pause of 100 ms, so the next request may try to connect again.
    std::this_thread::sleep_for(150ms);
    answer.clear();
    EXPECT_EQ(store->Report(1, "one", 1, "1%a%b", {}, now, answer), RoomOutcome::Done);
    EXPECT_EQ(answer, "1%a%b");
}

// Sends one command to Redis in its wire form; its first answer line.
std::string SendToRedis(int port, const std::vector<std::string>& words) {
    // An array of strings, each preceded by its length in bytes: SCRIPT FLUSH becomes "*2", "$6",
    // "SCRIPT", "$5", "FLUSH", each ended by CR LF.
    std::string command = "*" + std::to_string(words.size()) + "\r\n";
    for (const std::string& word : words) command += "$" + std::to_string(word.size()) + "\r\n" + word + "\r\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) answer.assign(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // If connecting, writing or reading fails, the answer stays empty; find then returns npos and
    // substr gives back the empty text, so a comparison with "+OK" fails.
    return answer.substr(0, answer.find('\r'));
}

TEST(RedisRoomStore, FlushedScriptIsLoadedAgainForReportsAndLists) {
    std::string reason;
    // SCRIPT FLUSH works on the whole server whatever the key prefix, so this test needs a server
    // of its own.
    auto redis = servertest::RedisService::Start(reason);
    if (!redis) GTEST_SKIP() << reason;
    gameserver::RedisRoomStoreOptions options;
    options.keyPrefix = servertest::FreshKeyPrefix();
    auto store = RedisStore(redis->Url(), options);
    std::string answer;
    const TimePoint now = TimePoint{} + 1h;
    ASSERT_EQ(store->Report(1, "one", 1, "1%a%b", {}, now, answer), RoomOutcome::Done);
    ASSERT_EQ(SendToRedis(redis->port, {"SCRIPT", "FLUSH"}), "+OK");
    answer.clear();
    const std::vector<RoomChange> changes{{"s", "1"}};
    EXPECT_EQ(store->Report(1, "one", 1, "1%a%c", changes, now, answer), RoomOutcome::Done)
        << "in the transaction that reads the room's data";
    EXPECT_EQ(answer, "s|1^1%a%c");
    // Flushed a second time because the report above has loaded the script again, and the list
    // request must manage the same by itself.
    ASSERT_EQ(SendToRedis(redis->port, {"SCRIPT", "FLUSH"}), "+OK");
    answer.clear();
    EXPECT_TRUE(store->AppendRoomsOnline(now, answer)) << "in a call without the room's data";
    EXPECT_EQ(answer, "1/one");
}

TEST(RedisRoomStore, PasswordIsSentAndNeverLogged) {
    const std::string program = servertest::FindProgram({"/usr/bin/redis-server", "/usr/local/bin/redis-server"});
    if (program.empty()) GTEST_SKIP() << "redis-server is not installed (./dev installs it)";
    TempDir dir;
    const int port = servertest::FreeLoopbackPort();
    servertest::ChildProcess redis({program, "--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "",
                                    "--requirepass", "open-sesame-42", "--dir", dir.path.string()},
                                   dir.File("redis.log"));
    ASSERT_TRUE(servertest::WaitForPort(port));
    const std::string at = "@127.0.0.1:" + std::to_string(port) + "/1";
    // Capturing starts before the first store is built, so what is logged while connecting with
    // the right password is checked too.
    servertest::LogCapture log;
    gameserver::RedisRoomStoreOptions options;
    options.keyPrefix = servertest::FreshKeyPrefix();
    std::string answer;
    auto right = RedisStore("redis://:open-sesame-42" + at, options);
    // Success here proves that the server is up and takes the password, so the two failures below
    // come from the credentials.
    EXPECT_EQ(right->Report(1, "one", 1, "1%a%b", {}, TimePoint{}, answer), RoomOutcome::Done);
    EXPECT_EQ(answer, "1%a%b");
    auto wrong = RedisStore("redis://:not-the-password" + at, options);
    EXPECT_FALSE(wrong->AppendRooms(TimePoint{}, answer));
    auto none = RedisStore("redis://127.0.0.1:" + std::to_string(port) + "/1", options);
    EXPECT_FALSE(none->AppendRooms(TimePoint{}, answer));
    const std::vector<std::string> problems = log.TakeProblems();
    // Without any logged line the loop below would check nothing and still pass.
    ASSERT_FALSE(problems.empty());
    for (const std::string& line : problems) {
        // Only a part of the right password is searched for, so a line that shows it cut short is
        // caught as well.
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("sesame")));
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("not-the-password")));
    }
}

TEST(RedisAddress, ParsesHostPortDatabaseAndPasswordAndNeverShowsThePassword) {
    const auto full = gameserver::ParseRedisAddress("redis://:s3cret@10.0.0.5:6380/2");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->host, "10.0.0.5");
    EXPECT_EQ(full->port, 6380);
    EXPECT_EQ(full->database, 2);
    EXPECT_EQ(full->password, "s3cret");
    EXPECT_EQ(full->Shown(), "redis://:***@10.0.0.5:6380/2");
    EXPECT_EQ(full->user, "");
    const auto named = gameserver::ParseRedisAddress("redis://game:pw@cache:6379");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->user, "game");
    EXPECT_EQ(named->password, "pw");
    // The user name is left out of the shown form, and the missing database is filled in as 0.
    EXPECT_EQ(named->Shown(), "redis://:***@cache:6379/0");
    const auto plain = gameserver::ParseRedisAddress("redis://cache");
    ASSERT_TRUE(plain);
    // Port 6379 and database 0 are the defaults. Without a password there is no mask either.
    EXPECT_EQ(plain->Shown(), "redis://cache:6379/0");
    // Among these are ports just below and well above the valid range of 1 to 65535, a negative
    // database, and a user without a password.
    for (const char* bad : {"http://cache:6379", "redis://", "redis://cache:0", "redis://cache:70000",
                            "redis://cache:6379/x", "redis://cache:6379/-1", "redis://nopass@cache"}) {
        EXPECT_FALSE(gameserver::ParseRedisAddress(bad)) << bad;
    }

    const auto shards = gameserver::ParseRedisAddresses("redis://a:1/0,redis://a:1/1,redis://:pw@b");
    ASSERT_TRUE(shards);
    // The first two differ only in the database number and count as two separate shards.
    ASSERT_EQ(shards->size(), 3u);
    EXPECT_EQ((*shards)[1].Shown(), "redis://a:1/1");
    EXPECT_EQ((*shards)[2].password, "pw");
    // One bad part refuses the whole list. The last list names the same database in two spellings,
    // since port and database default to 6379 and 0, so duplicates must be compared after parsing
    // and not as text.
    for (const char* bad : {"redis://a:1/0,", ",redis://a:1/0", "redis://a:1/0,,redis://b", "redis://a:1/0,http://b",
                            "redis://a/0,redis://a:6379"}) {
        EXPECT_FALSE(gameserver::ParseRedisAddresses(bad)) << bad << ": empty, not Redis, or the same database twice";
    }
}

}  // namespace
