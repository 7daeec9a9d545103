#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/game_server.h"
#include "server/memory_room_store.h"

namespace {

using namespace std::chrono_literals;
using gameserver::MemoryRoomStore;
using gameserver::RoomChange;
using gameserver::RoomOutcome;
using gameserver::TimePoint;

constexpr auto kTimeout = 20s;

struct Lists {
    std::string online;
    std::string rooms;
};

Lists ListsOf(MemoryRoomStore& store, TimePoint now) {
    Lists lists;
    EXPECT_TRUE(store.AppendRoomsOnline(now, lists.online));
    EXPECT_TRUE(store.AppendRooms(now, lists.rooms));
    return lists;
}

class MemoryRoomStoreTest : public ::testing::Test {
protected:
    RoomOutcome Report(int userId, std::string_view nickname, int roomId, std::vector<RoomChange> changes = {}) {
        std::string answer;
        const std::string entry = std::to_string(userId) + "%" + std::string(nickname) + "|0|-1|2%1|0|21|0|0_&";
        return store.Report(userId, nickname, roomId, entry, changes, now, answer);
    }

    void ExpectLists(const std::string& online, const std::string& rooms) {
        const Lists lists = ListsOf(store, now);
        EXPECT_EQ(lists.online, online);
        EXPECT_EQ(lists.rooms, rooms);
    }

    MemoryRoomStore store{kTimeout};
    TimePoint now = TimePoint{} + 1h;
};

// The ready lists are asked for after every step, so a step that forgets to mark them stale
// shows up as the previous step's text.
TEST_F(MemoryRoomStoreTest, ReadyListsFollowEveryChangeOfMembership) {
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* online;
        const char* rooms;
    };
    const std::vector<RoomChange> tooMany = [] {
        std::vector<RoomChange> changes;
        for (int i = 0; i <= static_cast<int>(gameserver::kMaxRoomParams); ++i) changes.emplace_back("p" + std::to_string(i), "1");
        return changes;
    }();
    const std::vector<Step> steps = {
        {"first join", [&] { EXPECT_EQ(store.Join(1, "ann", 5, now), RoomOutcome::Done); }, "5/ann", "5/1"},
        {"second join, not reported yet", [&] { store.Join(2, "bob", 5, now); }, "5/ann|bob", "5/2"},
        {"a lower room", [&] { store.Join(3, "cid", 2, now); }, "2/cid&5/ann|bob", "2/1&5/2"},
        {"a join where he already is", [&] { store.Join(1, "ann", 5, now); }, "2/cid&5/ann|bob", "2/1&5/2"},
        {"a report moves him", [&] { EXPECT_EQ(Report(2, "bob", 2), RoomOutcome::Done); }, "2/cid|bob&5/ann",
         "2/2&5/1"},
        {"a refused report moves nobody",
         [&] { EXPECT_EQ(Report(3, "cid", 5, tooMany), RoomOutcome::TooManyParams); }, "2/cid|bob&5/ann", "2/2&5/1"},
        {"the last player leaves", [&] { EXPECT_EQ(store.Leave(1), 5); }, "2/cid|bob", "2/2"},
        {"leaving twice", [&] { EXPECT_EQ(store.Leave(1), 0); }, "2/cid|bob", "2/2"},
        {"cid reports, time passes: bob is silent",
         [&] {
             now += 15s;
             Report(3, "cid", 2);
             now += 10s;
         },
         "2/cid", "2/1"},
        {"a join into a room of silent players only",
         [&] {
             now += kTimeout + 1s;
             store.Join(4, "dan", 2, now);
         },
         "2/dan", "2/1"},
        {"dropped by a room-data request",
         [&] {
             now += kTimeout + 1s;
             std::string answer;
             store.AppendRoomData(2, now, answer);
             EXPECT_EQ(answer, "");
         },
         "", ""},
        {"a room again after every room was gone", [&] { store.Join(1, "ann", 7, now); }, "7/ann", "7/1"},
    };
    ExpectLists("", "");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ExpectLists(step.online, step.rooms);
    }
}

// A report hands back the room data the store keeps ready. After every step the next report
// must show that step, and a text handed out before (still being sent) must stay as it was.
TEST_F(MemoryRoomStoreTest, SharedRoomDataFollowsEveryChangeAndStaysAsSentOnceHandedOut) {
    const auto report = [&](int userId, const char* ticks, std::vector<RoomChange> changes = {}) {
        std::string answer;
        std::shared_ptr<const std::string> shared;
        const std::string entry = std::to_string(userId) + "%p" + std::to_string(userId) + "|0|-1|2%" + ticks;
        EXPECT_EQ(store.ReportShared(userId, "p" + std::to_string(userId), 5, entry, changes, now, answer, shared),
                  RoomOutcome::Done);
        EXPECT_EQ(answer, "") << "the data comes shared, not copied";
        return shared;
    };
    const auto roomData = [&] {
        std::string answer;
        store.AppendRoomData(5, now, answer);
        return answer;
    };
    std::vector<std::pair<std::shared_ptr<const std::string>, std::string>> handedOut;
    const auto expect = [&](const std::shared_ptr<const std::string>& shared, const std::string& data) {
        ASSERT_TRUE(shared);
        EXPECT_EQ(*shared, data);
        EXPECT_EQ(roomData(), data);
        handedOut.emplace_back(shared, data);
        for (const auto& [text, asSent] : handedOut) EXPECT_EQ(*text, asSent);
    };

    expect(report(1, "t1"), "1%p1|0|-1|2%t1");
    const auto same = report(1, "t1");
    EXPECT_EQ(same.get(), handedOut.back().first.get()) << "an unchanged room is not built again";
    expect(same, "1%p1|0|-1|2%t1");
    expect(report(2, "u1"), "1%p1|0|-1|2%t1#2%p2|0|-1|2%u1");
    expect(report(1, "t2"), "1%p1|0|-1|2%t2#2%p2|0|-1|2%u1");
    expect(report(2, "u1", {{"door", "open"}}), "door|open^1%p1|0|-1|2%t2#2%p2|0|-1|2%u1");
    expect(report(2, "u1", {{"door", "shut"}}), "door|shut^1%p1|0|-1|2%t2#2%p2|0|-1|2%u1");
    store.Join(3, "p3", 5, now);  // listed only once he reports
    expect(report(3, "v1"), "door|shut^1%p1|0|-1|2%t2#2%p2|0|-1|2%u1#3%p3|0|-1|2%v1");
    EXPECT_EQ(store.Leave(2), 5);
    expect(report(1, "t2"), "door|shut^1%p1|0|-1|2%t2#3%p3|0|-1|2%v1");
    now += kTimeout - 1s;
    report(3, "v1");
    now += 2s;  // 1 is silent now
    expect(report(3, "v1"), "door|shut^3%p3|0|-1|2%v1");

    // Once nobody holds it, the text is built again in the same memory, and an entry of the
    // same length is written over the old one, wherever it stands.
    handedOut.clear();
    const std::string* kept = report(3, "v1").get();
    EXPECT_EQ(*report(3, "v2"), "door|shut^3%p3|0|-1|2%v2");
    EXPECT_EQ(*report(4, "w1"), "door|shut^3%p3|0|-1|2%v2#4%p4|0|-1|2%w1");
    EXPECT_EQ(*report(3, "v3"), "door|shut^3%p3|0|-1|2%v3#4%p4|0|-1|2%w1");
    EXPECT_EQ(*report(4, "w2"), "door|shut^3%p3|0|-1|2%v3#4%p4|0|-1|2%w2");
    EXPECT_EQ(*report(3, "v33"), "door|shut^3%p3|0|-1|2%v33#4%p4|0|-1|2%w2");
    EXPECT_EQ(*report(4, "w3"), "door|shut^3%p3|0|-1|2%v33#4%p4|0|-1|2%w3");
    EXPECT_EQ(report(4, "w4").get(), kept);
    EXPECT_EQ(roomData(), "door|shut^3%p3|0|-1|2%v33#4%p4|0|-1|2%w4");
}

// Silence is found by the list request itself, with no sweep in between, whether the silent
// player is the one heard first or one heard later.
TEST_F(MemoryRoomStoreTest, ListsDropEachPlayerWhenHisOwnTimeoutPasses) {
    const TimePoint start = now;
    Report(1, "ann", 3);
    now = start + 5s;
    Report(2, "bob", 3);
    now = start + 10s;
    Report(3, "cid", 4);
    ExpectLists("3/ann|bob&4/cid", "3/2&4/1");
    now = start + 12s;
    Report(1, "ann", 3);  // heard again: his timeout starts anew
    now = start + 5s + kTimeout;
    ExpectLists("3/ann|bob&4/cid", "3/2&4/1");
    now += 1ms;
    ExpectLists("3/ann&4/cid", "3/1&4/1");
    now = start + 10s + kTimeout;
    ExpectLists("3/ann&4/cid", "3/1&4/1");
    now += 1ms;
    ExpectLists("3/ann", "3/1");
    now = start + 12s + kTimeout;
    ExpectLists("3/ann", "3/1");
    now += 1ms;
    ExpectLists("", "");
    now += 1h;
    ExpectLists("", "");
}

// The sweep and the lists agree on who is silent, and a player heard out of order (a request
// whose password check finished late) is not forgotten by the shortcut that skips the walk.
TEST_F(MemoryRoomStoreTest, SweepAndOutOfOrderTimesKeepTheListsRight) {
    Report(1, "ann", 1);
    Report(2, "bob", 1, {{"door", "open"}});
    store.Join(3, "cid", 2, now);
    now -= 5s;
    Report(3, "cid", 2);
    now += 5s + kTimeout;
    store.DropSilentPlayers(now);
    ExpectLists("1/ann|bob", "1/2");
    std::string data;
    store.AppendRoomData(1, now, data);
    EXPECT_EQ(data, "door|open^1%ann|0|-1|2%1|0|21|0|0_&#2%bob|0|-1|2%1|0|21|0|0_&");
    now += 1ms;
    store.DropSilentPlayers(now);
    ExpectLists("", "");
    data.clear();
    store.AppendRoomData(1, now, data);
    EXPECT_EQ(data, "");
}

}  // namespace
