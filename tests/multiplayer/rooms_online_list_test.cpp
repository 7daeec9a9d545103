/*
 * Checks the list of player counts per room and the labels that show them. An answer holds rooms
 * joined by "&", each a name, "/" and players joined by "|"; the list turns it into one count per
 * room name, kept class-wide, and then raises OnDataUpdated, on which active labels read their
 * room's count. The tests either call RoomsOnlineRecieved directly or go through a scripted server
 * and the current Instance. An empty room and an unknown one both read as "-".
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "multiplayer/online_displayer.h"
#include "multiplayer/rooms_online.h"
#include "net/client_world.h"
#include "net/i_rooms_online.h"

namespace {

using Counts = std::vector<std::pair<std::string, std::string>>;

// Every room the list holds with its PlayersData, in the order they were first received.
Counts Rooms() {
    Counts rooms;
    // The rooms are read from the class and not from a component, so the result is the same
    // whichever list received the answer.
    for (const RoomsOnline::RoomData& room : RoomsOnline::roomDatas.get()) rooms.emplace_back(room.RoomName, room.PlayersData);
    return rooms;
}

// A signed-in client with a room list component added after sign-in.
struct RoomListClient : ClientWorld {
    RoomsOnline* list = nullptr;
    int updates = 0;

    RoomListClient() {
        // Signing in comes first so that a server client exists when the list has its first frame
        // and asks; without one it asks nothing.
        Boot();
        world.Build([&] { list = world.CreateObject("RoomList")->AddComponent<RoomsOnline>(); });
        RoomsOnline::OnDataUpdated->Subscribe([this] { ++updates; });
    }
};

TEST(RoomList, AsksOnceOnItsFirstFrameAndTheAnswerSetsEachRoomsCount) {
    RoomListClient w;
    w.http->ReplyTo("RoomsOnline", "RoomsOnline?1.x/a|b&2.x/");
    // Three seconds later there is still a single request, so later frames do not ask again.
    w.RunTo(w.Now() + 3);
    EXPECT_EQ(w.Sent("RoomsOnline").size(), 1u);
    EXPECT_TRUE(w.Logged("RoomsOnlineRecieved:1.x/a|b&2.x/"));
    EXPECT_EQ(w.updates, 1);
    EXPECT_EQ(RoomsOnline::GetRoomPlayersData("1"), "2");
    EXPECT_EQ(RoomsOnline::GetRoomPlayersData("2"), "-");
    EXPECT_EQ(RoomsOnline::GetRoomPlayersData("3"), "-") << "a room that never appeared";
    EXPECT_FALSE(w.Logged("No RoomsOnline.Instance"));

    // No frame runs between this call and the count of 2, so the request goes out within the call.
    w.list->RequestOnline();
    EXPECT_EQ(w.Sent("RoomsOnline").size(), 2u) << "a control may ask again";
}

struct ListCase {
    const char* payload;
    Counts rooms;
};
const ListCase kAnswers[] = {
    {"1.x/a|b&2.x/", {{"1", "2"}, {"2", "-"}}},
    {"3", {}},                                     // no "/": ignored
    {"3&4/a", {{"4", "1"}}},
    {"5/a|b/c|d|e", {{"5", "2"}}},                 // text after a second "/" is not read
    {"6.lobby.eu/a|b|c", {{"6", "3"}}},             // the name ends at its first "."
    {"7/||", {{"7", "3"}}},                         // players are counted, not read
    {"", {}},
    {"&&&", {}},
    {"8/a&8/a|b", {{"8", "2"}}},                    // one entry per name, the later count wins
};

TEST(RoomList, AnswersGiveOneEntryPerNamedRoomWithItsCount) {
    for (const ListCase& c : kAnswers) {
        SCOPED_TRACE(c.payload);
        // The counts are class-wide, yet each case expects its own rooms alone, so a new TestWorld
        // has to start with none.
        TestWorld w;
        RoomsOnline* list = nullptr;
        w.world.Build([&] { list = w.world.CreateObject("RoomList")->AddComponent<RoomsOnline>(); });
        int updates = 0;
        RoomsOnline::OnDataUpdated->Subscribe([&] { ++updates; });
        list->RoomsOnlineRecieved(c.payload);
        EXPECT_EQ(Rooms(), c.rooms);
        EXPECT_EQ(updates, 1) << "raised after every answer, also one that changes nothing";
    }
}

TEST(RoomList, RoomsMissingFromALaterAnswerKeepTheirCounts) {
    TestWorld w;
    RoomsOnline* list = nullptr;
    w.world.Build([&] { list = w.world.CreateObject("RoomList")->AddComponent<RoomsOnline>(); });
    list->RoomsOnlineRecieved("1/a|b&2/c");
    list->RoomsOnlineRecieved("2/&3/x");
    // Room 1 is absent from the second answer and keeps 2, room 2 drops from 1 to "-" where it
    // stands, and room 3 is added at the end.
    EXPECT_EQ(Rooms(), (Counts{{"1", "2"}, {"2", "-"}, {"3", "1"}}));
}

TEST(RoomList, TheUpdateEventComesAfterTheCountsAreApplied) {
    TestWorld w;
    RoomsOnline* list = nullptr;
    w.world.Build([&] { list = w.world.CreateObject("RoomList")->AddComponent<RoomsOnline>(); });
    std::string seen;
    // Room 4 is the last of the answer, so reading its count inside the event shows that the whole
    // answer was applied before the event was raised.
    RoomsOnline::OnDataUpdated->Subscribe([&] { seen = RoomsOnline::GetRoomPlayersData("4"); });
    list->RoomsOnlineRecieved("3/a&4/a|b|c");
    EXPECT_EQ(seen, "3");
}

TEST(RoomList, TheNewestListReceivesTheAnswersAndTheCountsAreShared) {
    RoomListClient w;
    RoomsOnline* newer = nullptr;
    w.world.Build([&] { newer = w.world.CreateObject("NewerList")->AddComponent<RoomsOnline>(); });
    // The class and the interface each have an Instance, and both must move to the newer list.
    EXPECT_EQ(RoomsOnline::Instance.get().get(), newer);
    EXPECT_EQ(IRoomsOnline::Instance.get().get(), newer);

    w.http->ReplyTo("RoomsOnline", "RoomsOnline?5/a");
    w.server->GetRoomsOnline();
    w.RunTo(w.Now() + 3);
    EXPECT_EQ(RoomsOnline::GetRoomPlayersData("5"), "1");

    // the answer reaches the list through the server client as long as one list lives
    engine::Destroy(&newer->gameObject());
    // The destroyed list is gone only after a frame. The answer that follows then finds no
    // Instance, so the count stays 1 where "a|b" would have made it 2.
    w.Frame();
    w.http->ReplyTo("RoomsOnline", "RoomsOnline?5/a|b");
    w.server->GetRoomsOnline();
    w.RunTo(w.Now() + 3);
    EXPECT_TRUE(w.Logged("No RoomsOnline.Instance")) << "the older list does not take it back";
    EXPECT_EQ(RoomsOnline::GetRoomPlayersData("5"), "1");
}

TEST(RoomList, WithoutAServerClientTheFirstFrameAsksNothing) {
    TestWorld w;
    w.world.Build([&] { w.world.CreateObject("RoomList")->AddComponent<RoomsOnline>(); });
    // Two steps, so the list's first frame has passed for certain when the requests are counted.
    w.world.Step(0.25);
    w.world.Step(0.25);
    EXPECT_TRUE(w.http->requests().empty());
}

// Labels for rooms 1 and 7 and an inactive one for room 1.
struct LabelWorld : TestWorld {
    RoomsOnline* list = nullptr;
    OnlineDisplayer* room1 = nullptr;
    OnlineDisplayer* room7 = nullptr;
    OnlineDisplayer* hidden = nullptr;

    LabelWorld() {
        world.Build([&] {
            list = world.CreateObject("RoomList")->AddComponent<RoomsOnline>();
            room1 = Label("Room1", "1");
            room7 = Label("Room7", "7");
            hidden = Label("Hidden", "1");
            // Switched off while the world is being built, so this label gets none of the first
            // answers.
            hidden->gameObject().SetActive(false);
        });
    }
    OnlineDisplayer* Label(const char* name, const char* roomName) {
        engine::GameObject* o = world.CreateObject(name);
        auto* label = o->AddComponent<OnlineDisplayer>();
        label->RoomName = roomName;
        label->_onlineT = o->AddComponent<engine::RichTextLabel>();
        return label;
    }
    // No value means the label was never written to, which differs from "-", the text for a room
    // without players.
    static std::optional<std::string> Text(const OnlineDisplayer* label) { return label->_onlineT->text; }
};

TEST(OnlineLabels, ActiveLabelsFollowEachAnswerAndInactiveOnesWaitForTheNext) {
    LabelWorld w;
    w.list->RoomsOnlineRecieved("1/a|b");
    EXPECT_EQ(LabelWorld::Text(w.room1), "2");
    EXPECT_EQ(LabelWorld::Text(w.room7), "-") << "a room that never appeared";
    EXPECT_EQ(LabelWorld::Text(w.hidden), std::nullopt);

    w.hidden->gameObject().SetActive(true);
    EXPECT_EQ(LabelWorld::Text(w.hidden), std::nullopt) << "current only with the next answer";
    // Room 7 now gets three players, but its label keeps "-", since switching it off ended its
    // listening.
    w.room7->gameObject().SetActive(false);
    w.list->RoomsOnlineRecieved("1/a&7/x|y|z");
    EXPECT_EQ(LabelWorld::Text(w.hidden), "1");
    EXPECT_EQ(LabelWorld::Text(w.room1), "1");
    EXPECT_EQ(LabelWorld::Text(w.room7), "-") << "an inactive label stops listening";
}

TEST(OnlineLabels, DestroyedLabelsLeaveNoListenerBehind) {
    LabelWorld w;
    engine::Destroy(&w.room1->gameObject());
    engine::Destroy(&w.room7->gameObject());
    w.world.Step(0.25);
    // The third label is inactive and does not listen, so with the other two destroyed the event
    // must have no listener left. The answer after this must then find nobody to call.
    EXPECT_FALSE(RoomsOnline::OnDataUpdated->HasListeners());
    w.list->RoomsOnlineRecieved("1/a");
}

TEST(OnlineLabels, SetNewTextShowsTheTextAsGiven) {
    LabelWorld w;
    w.room7->SetNewText("12");
    EXPECT_EQ(LabelWorld::Text(w.room7), "12");
    w.room7->_onlineT = nullptr;
    w.room7->SetNewText("13");  // a label without its text is a no-op
}

}  // namespace
