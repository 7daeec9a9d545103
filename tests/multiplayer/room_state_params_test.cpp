/*
 * Exercises a room's named text values from both sides: texts from the server, made of Name|value
 * entries joined by "&", and changes made locally, which are also queued as text for the next
 * report. Both ways set the value, log it and raise the parameter's event, but only local changes
 * set the flag and the queued text. RoomStateWorld supplies two parameters and records their
 * events by name, and most tests compare values, log lines, events and the queue together. The
 * last test covers which manager holds the shared instance.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "multiplayer/room_state_manager.h"
#include "support/test_world.h"

namespace {

using Param = RoomStateManager::StateParam;

// A room state component with two parameters, "Door" (closed) and "Light" (off), and a
// listener on each that records the values it is told.
struct RoomStateWorld : TestWorld {
    RoomStateManager* rooms = nullptr;
    std::map<std::string, std::vector<std::string>> events;
    engine::GameObject* listener = nullptr;

    RoomStateWorld() {
        world.Build([&] {
            rooms = world.CreateObject("RoomState")->AddComponent<RoomStateManager>();
            rooms->roomParams.emplace_back().Name = "Door";
            rooms->roomParams.back().Data = "closed";
            rooms->roomParams.emplace_back().Name = "Light";
            rooms->roomParams.back().Data = "off";
            listener = world.CreateObject("Listener");
        });
        for (Param& param : rooms->roomParams) Listen(param);
    }
    void Listen(Param& param) {
        // The name is copied into the listener, so recording does not depend on where the
        // parameter itself is stored.
        param.OnChange.Subscribe(*listener, [this, name = param.Name](const std::string& value) {
            events[name].push_back(value);
        });
    }
    std::string Data(const std::string& name) const {
        for (const Param& param : rooms->roomParams) {
            if (param.Name == name) return param.Data;
        }
        return "<none>";
    }
    std::vector<std::string> Lines() const { return log->Texts(); }
};

using Lines = std::vector<std::string>;
using Values = std::vector<std::string>;

TEST(RoomStateFromServer, TwoEntriesSetBothWithTheirLinesAndOneEventEach) {
    RoomStateWorld w;
    w.rooms->LoadRoomState("Door|open&Light|on");
    EXPECT_EQ(w.Data("Door"), "open");
    EXPECT_EQ(w.Data("Light"), "on");
    // The order is part of the check: for each parameter the server line with the old value comes
    // first, then the general change line, and Door is finished before Light begins.
    EXPECT_EQ(w.Lines(), (Lines{"Door SERVERchange from:closed  to:open", "Door changed to:open",
                                "Light SERVERchange from:off  to:on", "Light changed to:on"}));
    EXPECT_EQ(w.events["Door"], Values{"open"});
    EXPECT_EQ(w.events["Light"], Values{"on"});
    // the server's values are the room's already: nothing goes back in the next report
    EXPECT_FALSE(w.rooms->rsChanged);
    EXPECT_EQ(w.rooms->RoomChangeStr, "");
}

struct LoadCase {
    const char* roomState;
    const char* door;
    const char* light;
    Values doorEvents;
    int lines;  // two per applied change
};
const LoadCase kLoadCases[] = {
    {"", "closed", "off", {}, 0},
    {"Door|closed&Light|off", "closed", "off", {}, 0},  // equal to the local values
    {"Window|open&Roof|", "closed", "off", {}, 0},       // names the scene does not have
    {"Door", "closed", "off", {}, 0},                    // no "|": skipped
    {"Door&Light|on", "closed", "on", {}, 2},            // only the entry without "|" is skipped
    {"&&&&", "closed", "off", {}, 0},
    {"||||", "closed", "off", {}, 0},                    // an empty name
    {"Door|open|ajar", "open", "off", {"open"}, 2},      // a third part is not read
    {"|x&Door|open&", "open", "off", {"open"}, 2},
    {"Door|a&Door|b", "b", "off", {"a", "b"}, 4},        // a name twice: both applied in order
    {"Door|", "", "off", {""}, 2},                       // an empty value is a value
};

TEST(RoomStateFromServer, EntriesApplyOnlyToKnownNamesWithAValue) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.roomState);
        // A new world for each case, so values, events and log lines start from "closed" and
        // "off". For "Door|a&Door|b" the value goes closed, a, b: two events and 2 x 2 = 4 lines.
        RoomStateWorld w;
        w.rooms->LoadRoomState(c.roomState);
        EXPECT_EQ(w.Data("Door"), c.door);
        EXPECT_EQ(w.Data("Light"), c.light);
        // Looking up a name without events creates an empty list, which equals the empty
        // expectation.
        EXPECT_EQ(w.events["Door"], c.doorEvents);
        EXPECT_EQ(w.Lines().size(), static_cast<std::size_t>(c.lines));
        EXPECT_FALSE(w.rooms->rsChanged);
    }
}

TEST(RoomStateLocal, TwoChangesReportTwoEntriesInOrderWithoutATrailingSeparator) {
    RoomStateWorld w;
    EXPECT_FALSE(w.rooms->RoomStateChanged()) << "nothing changed yet";
    // Light is changed first although Door stands first in the list, so the report's order shows
    // the order of the changes and not that of the parameters.
    w.rooms->SetParamLocally("Light", "on");
    w.rooms->SetParamLocally("Door", "open");
    EXPECT_EQ(w.Data("Light"), "on");
    EXPECT_EQ(w.Data("Door"), "open");
    EXPECT_EQ(w.Lines(), (Lines{"Light changed to:on", "Door changed to:open"}));
    EXPECT_EQ(w.events["Light"], Values{"on"});
    EXPECT_EQ(w.events["Door"], Values{"open"});

    EXPECT_TRUE(w.rooms->RoomStateChanged());
    EXPECT_FALSE(w.rooms->RoomStateChanged()) << "reading the flag clears it";
    // The flag and the text are cleared separately: the flag was already read above, yet the text
    // is still there until it is fetched.
    EXPECT_EQ(w.rooms->GetRoomChangeStr(), "Light|on&Door|open");
    EXPECT_EQ(w.rooms->RoomChangeStr, "") << "taken by the report";
    EXPECT_EQ(w.rooms->GetRoomChangeStr(), "");
}

TEST(RoomStateLocal, SameValueAndUnknownNamesQueueNothing) {
    RoomStateWorld w;
    w.rooms->SetParamLocally("Door", "closed");
    w.rooms->SetParamLocally("Window", "open");
    EXPECT_FALSE(w.rooms->rsChanged);
    EXPECT_EQ(w.rooms->RoomChangeStr, "");
    EXPECT_EQ(w.Lines(), Lines{});
    // This works because nothing has looked up a name in the map before; a lookup would add an
    // entry.
    EXPECT_TRUE(w.events.empty());
}

TEST(RoomStateLocal, OneNameChangedTwiceIsReportedTwiceInOrder) {
    RoomStateWorld w;
    w.rooms->SetParamLocally("Door", "open");
    w.rooms->SetParamLocally("Door", "ajar");
    // Changes are appended, not merged, so whoever reads the report goes through "open" before
    // reaching "ajar".
    EXPECT_EQ(w.rooms->GetRoomChangeStr(), "Door|open&Door|ajar");
    EXPECT_EQ(w.events["Door"], (Values{"open", "ajar"}));
}

// One local change leads to three events here: open by the player, closed by the late answer, open
// again by the answer to the report. The late answer must leave the queued text alone, or the
// change would be lost.
TEST(RoomStateBothWays, AnAnswerOlderThanTheReportSetsTheValueBackUntilTheNextAnswer) {
    RoomStateWorld w;
    w.rooms->SetParamLocally("Door", "open");
    // the server has not seen the change yet
    w.rooms->LoadRoomState("Door|closed");
    EXPECT_EQ(w.Data("Door"), "closed");
    EXPECT_TRUE(w.rooms->rsChanged) << "the local change is still to be reported";
    EXPECT_EQ(w.rooms->GetRoomChangeStr(), "Door|open");
    // the answer to that report
    w.rooms->LoadRoomState("Door|open");
    EXPECT_EQ(w.Data("Door"), "open");
    EXPECT_EQ(w.events["Door"], (Values{"open", "closed", "open"}));
    EXPECT_EQ(w.log->Count("Door SERVERchange from:open  to:closed"), 1);
    EXPECT_EQ(w.log->Count("Door SERVERchange from:closed  to:open"), 1);
}

TEST(RoomStateParams, ListenersStayWithTheirParameterWhenMoreAreAdded) {
    RoomStateWorld w;
    // Door's listener was subscribed before these 100 additions, so the subscription has to
    // survive whatever the container does with its elements as it grows.
    for (int i = 0; i < 100; ++i) w.rooms->roomParams.emplace_back().Name = "Extra" + std::to_string(i);
    w.rooms->LoadRoomState("Door|open&Extra99|x");
    EXPECT_EQ(w.events["Door"], Values{"open"});
    EXPECT_EQ(w.rooms->roomParams.back().Data, "x");
}

TEST(RoomStateParams, ChangedWithoutListenersOnlyLogs) {
    RoomStateWorld w;
    Param param;
    param.Name = "Gate";
    param.Data = "up";
    // This parameter belongs to no manager: raising the change needs neither a subscriber nor a
    // room.
    param.Changed();
    EXPECT_EQ(w.Lines(), Lines{"Gate changed to:up"});
}

TEST(RoomStateInstance, TheFirstManagerKeepsTheInstanceWhileItLives) {
    RoomStateWorld w;
    RoomStateManager* second = nullptr;
    w.world.Build([&] { second = w.world.CreateObject("Second")->AddComponent<RoomStateManager>(); });
    EXPECT_EQ(RoomStateManager::Instance.get().get(), w.rooms);

    engine::Destroy(&w.rooms->gameObject());
    // The destruction takes effect in a step, so the instance is asked for only after one. It is
    // then empty, and the next manager created takes the place.
    w.world.Step(0.1);
    EXPECT_FALSE(RoomStateManager::Instance.get()) << "the second one does not take it later";
    RoomStateManager* third = nullptr;
    w.world.Build([&] { third = w.world.CreateObject("Third")->AddComponent<RoomStateManager>(); });
    EXPECT_EQ(RoomStateManager::Instance.get().get(), third);
    (void)second;
}

}  // namespace
