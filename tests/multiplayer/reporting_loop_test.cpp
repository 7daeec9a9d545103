/*
 * Tests the loop that samples the local car once per tick and sends the samples in batches, and
 * the text written for a single tick. ReportingLoop goes online in its constructor and steps
 * frames until the manager's tick counter has moved on, then reads the reports FakeServer kept.
 * TickWriter stays offline and calls GenerateSingleTickData itself, so no loop uses up the actions
 * under test. With 1.5 s per report and ticks of 1/8 s, a report normally carries 12 ticks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multiplayer/multiplayer_world.h"
#include "platform/text.h"
#include "platform/time.h"
#include "multiplayer/tick_codec.h"
#include "platform/math.h"
#include "player/emote_manager.h"

namespace {

// One report as sent: its profile text, its ticks' counters and its room-state change.
struct SentReport {
    std::string profile;
    // In the order sent; -1 stands for a counter that could not be read.
    std::vector<int> ticks;
    std::string change;
};

// Splits on '%' into profile, ticks and change, then the ticks on '/', keeping the number before
// the first '|' of each. The size check is an EXPECT because ASSERT cannot be used in a function
// that returns a value; a missing part still stops the test, as at() throws.
SentReport Read(const std::string& report) {
    const std::vector<std::string> parts = text::Split(report, '%');
    EXPECT_EQ(parts.size(), 3u) << report;
    SentReport read;
    read.profile = parts.at(0);
    for (const std::string& tick : text::Split(parts.at(1), '/')) {
        read.ticks.push_back(text::ParseInt(tick.substr(0, tick.find('|'))).value_or(-1));
    }
    read.change = parts.at(2);
    return read;
}

// Both ends are included: Range(13, 24) holds 12 counters.
std::vector<int> Range(int first, int last) {
    std::vector<int> counters;
    for (int i = first; i <= last; ++i) counters.push_back(i);
    return counters;
}

struct ReportingLoop : ::testing::Test, MultiplayerWorld {
    ReportingLoop() { GoOnline(); }

    // Steps until the loop has made `count` more ticks (one tick per 1/8 s).
    void Ticks(int count) {
        // Counts ticks and not time, so the frame on which a tick falls does not matter. It
        // returns only if the loop keeps ticking, so tests of a halted loop step a fixed number of
        // frames.
        const int target = manager->selfTickCounter + count;
        while (manager->selfTickCounter < target) Frame();
    }
};

TEST_F(ReportingLoop, ReportsGoOutEveryTwelveTicksAndTakeTheProfileAtTheTickAfter) {
    Ticks(11);
    EXPECT_TRUE(server->reports.empty());
    Ticks(1);
    ASSERT_EQ(server->reports.size(), 1u);
    EXPECT_EQ(Read(server->reports[0]).ticks, Range(1, 12));
    EXPECT_EQ(Read(server->reports[0]).profile, "maks|3|-1|1");

    // A change before tick 13 reaches the next report; one after it waits for tick 25.
    manager->SetProfileParams(4, -1);
    Ticks(1);
    manager->SetProfileParams(5, -1);
    Ticks(11);
    ASSERT_EQ(server->reports.size(), 2u);
    EXPECT_EQ(Read(server->reports[1]).ticks, Range(13, 24));
    EXPECT_EQ(Read(server->reports[1]).profile, "maks|4|-1|1");
    Ticks(12);
    ASSERT_EQ(server->reports.size(), 3u);
    EXPECT_EQ(Read(server->reports[2]).ticks, Range(25, 36));
    EXPECT_EQ(Read(server->reports[2]).profile, "maks|5|-1|1");
}

TEST_F(ReportingLoop, TicksComeEveryIntervalOfRealTime) {
    const double start = clock->Now();
    Ticks(12);
    // A tick can only fall on a frame, so each call to Ticks may end up to one frame late; the
    // second check therefore allows two.
    EXPECT_NEAR(clock->Now() - start, 1.5, kFrame + 1e-9);
    // a stopped game clock does not hold the loop back
    engine::Time::SetTimeScale(0);
    Ticks(12);
    EXPECT_NEAR(clock->Now() - start, 3.0, 2 * kFrame + 1e-9);
    EXPECT_EQ(server->reports.size(), 2u);
}

TEST_F(ReportingLoop, SlowFramesTickOncePerFrame) {
    const int before = manager->selfTickCounter;
    for (int frame = 1; frame <= 5; ++frame) {
        // Each frame spans four intervals, yet the counter rises by one: missed ticks are not made
        // up.
        Frame(0.5);  // longer than two intervals of 1/8 s
        EXPECT_EQ(manager->selfTickCounter, before + frame);
    }
}

TEST_F(ReportingLoop, ALeftOverFirstReportAfterARejoinCarriesFewerTicks) {
    Ticks(5);
    manager->JoinRoom(3);
    manager->JoinRoomResult();
    // The counter runs on through the rejoin, from 5 to 12, and the report still leaves at 12.
    // Ticks 1 to 5, gathered before the rejoin, are dropped, so it carries seven.
    Ticks(7);
    ASSERT_EQ(server->reports.size(), 1u);
    EXPECT_EQ(Read(server->reports[0]).ticks, Range(6, 12));
}

TEST_F(ReportingLoop, WithoutALocalCarTheLoopWaitsAndShowsDots) {
    Ticks(3);
    ASSERT_TRUE(overlay->activeSelf());
    // A value other than dots, so the later check proves that the waiting loop rewrote the label.
    onlineT->SetText("4");
    engine::Destroy(&car->gameObject());
    const int counter = manager->selfTickCounter;
    // 200 frames are 3.125 s, time enough for two reports if the loop were still ticking.
    for (int i = 0; i < 200; ++i) Frame();
    EXPECT_EQ(manager->selfTickCounter, counter);
    EXPECT_FALSE(overlay->activeSelf());
    EXPECT_EQ(Online(), "...");
    EXPECT_TRUE(server->reports.empty());

    car = AddCar();
    Frames(2);  // the car's start routine makes it the local player
    EXPECT_TRUE(overlay->activeSelf());
    // Ticks 1 to 3 from before the car went are kept, and nine more complete the report of 12.
    Ticks(9);
    ASSERT_EQ(server->reports.size(), 1u);
    EXPECT_EQ(Read(server->reports[0]).ticks, Range(1, 12));
}

TEST_F(ReportingLoop, ARoomStateChangeTravelsInTheNextReportOnly) {
    roomState->SetParamLocally("door", "open");
    Ticks(12);
    ASSERT_EQ(server->reports.size(), 1u);
    EXPECT_EQ(Read(server->reports[0]).change, "door|open");
    EXPECT_FALSE(roomState->rsChanged);
    Ticks(12);
    ASSERT_EQ(server->reports.size(), 2u);
    // Nothing follows the last '%', so the change part is empty this time.
    EXPECT_EQ(server->reports[1].back(), '%');
}

TEST_F(ReportingLoop, GoingOfflineStopsTheReports) {
    // Stops halfway through a report. The 400 frames last 6.25 s, so a loop still running would
    // have sent the pending ticks.
    Ticks(6);
    manager->PlayOffline();
    for (int i = 0; i < 400; ++i) Frame();
    EXPECT_TRUE(server->reports.empty());
    EXPECT_FALSE(manager->IsOnline());
}

struct TickWriter : ::testing::Test, MultiplayerWorld {
    EmoteManager* emotes = nullptr;

    TickWriter() {
        world.Build([&] { emotes = world.CreateObject("Emotes")->AddComponent<EmoteManager>(); });
        Frames(2);
        // Any recognisable number will do; writing a tick does not advance the counter, so
        // repeated calls all begin with "41|".
        manager->selfTickCounter = 41;
    }
    std::string NextTickActions() {
        const std::string tick = manager->GenerateSingleTickData();
        EXPECT_TRUE(text::StartsWith(tick, "41|")) << tick;
        // The actions are what follows the first '&'; a tick without actions ends there and gives
        // an empty string.
        return tick.substr(tick.find('&') + 1);
    }
};

TEST_F(TickWriter, PendingActionsGoOutOnceInTheirOrder) {
    emotes->playerEmote = 5;
    car->Health = 80;
    car->healthChanged = true;
    car->SetRestored();
    car->SetProfileChanged();
    engine::Settings::SetInt("SelectedCar", 6);
    // Actions are joined by '*', each as its ID, a '|' and its data. SetRestored accounts for both
    // 5 and 1, and the profile action takes skin 6 from the settings at the time of writing. The
    // second call returns nothing because writing a tick clears what was pending.
    EXPECT_EQ(NextTickActions(), "2|5*4|80 100*5|*1|*6|maks 6 -1 1");
    EXPECT_EQ(NextTickActions(), "");
    EXPECT_EQ(emotes->playerEmote, 0);
}

struct EmoteCase {
    std::vector<int> picks;
    const char* actions;
};

TEST_F(TickWriter, OnlyTheLastEmotePickedAboveZeroIsSent) {
    const EmoteCase cases[] = {
        {{3}, "2|3"},
        {{0}, ""},
        {{2, 4}, "2|4"},
        {{-3}, ""},
    };
    for (const EmoteCase& c : cases) {
        // Each pick overwrites the one before, so 2 followed by 4 sends just 4.
        for (int pick : c.picks) emotes->playerEmote = pick;
        EXPECT_EQ(NextTickActions(), c.actions);
        // The rows share one emote manager, so no pick may reach the next row.
        emotes->playerEmote = 0;
    }
}

TEST_F(TickWriter, TheReaderGetsTheLocalCarsTickBack) {
    car->transform().SetPosition({-1.239f, 2, 10.5f});
    car->transform().SetRotation(engine::Euler(10, 359.999f, 5));
    emotes->playerEmote = 5;
    car->Health = 80;
    car->healthChanged = true;
    // The order matters: the first pass sends the emote and the health change, so the second pass
    // must find no actions.
    for (bool fullRotation : {true, false}) {
        manager->FullRotationSync = fullRotation;
        const std::string tick = manager->GenerateSingleTickData();
        // no rigid body: the velocity text is empty, and "_" and "&" stand all the same
        EXPECT_TRUE(text::StartsWith(tick, "41|-123|200|1050|")) << tick;
        EXPECT_NE(tick.find("_&"), std::string::npos) << tick;
        const std::optional<TickCodec::TransformOnlineData> read =
            TickCodec::LoadTickData(tick, CoolMultiplayerManager::GetFullRotationSync());
        ASSERT_TRUE(read) << tick;
        EXPECT_EQ(read->tickID, 41);
        // Positions travel as whole hundredths with the rest cut off: -1.239 becomes -123 and is
        // read back as -1.23.
        EXPECT_FLOAT_EQ(read->Position.x, -1.23f);
        EXPECT_FLOAT_EQ(read->Position.z, 10.5f);
        // Without full rotation only the yaw is sent, so the pitch of 10 and the roll of 5 are
        // lost and nearly no rotation remains.
        const engine::Quaternion expected = fullRotation ? engine::Euler(10, 0, 5) : engine::kIdentity;
        // Comparing where up and forward point avoids comparing quaternion components, which can
        // differ in sign for the same rotation.
        EXPECT_LT(engine::Angle(read->Rotation * engine::kVectorUp, expected * engine::kVectorUp), 0.05f) << tick;
        EXPECT_LT(engine::Angle(read->Rotation * engine::kVectorForward, expected * engine::kVectorForward), 0.05f);
        if (fullRotation) {
            EXPECT_EQ(tick.substr(tick.find('&') + 1), "2|5*4|80 100");
            ASSERT_EQ(read->onlineActions.size(), 2u);
            EXPECT_EQ(read->onlineActions[0].ActionID, CoolMultiplayerManager::EMOTE_AID);
            EXPECT_EQ(read->onlineActions[0].ActionData, "5");
            EXPECT_EQ(read->onlineActions[1].ActionID, CoolMultiplayerManager::HEALTCHANGE_AID);
            EXPECT_EQ(read->onlineActions[1].ActionData, "80 100");
        } else {
            EXPECT_EQ(tick, "41|-123|200|1050|0_&");  // a yaw of 359.999 degrees is written as 0
            EXPECT_TRUE(read->onlineActions.empty());
        }
    }
}

TEST_F(TickWriter, WithoutAnEmoteManagerNoEmoteIsWritten) {
    engine::DestroyImmediate(&emotes->gameObject());
    // Gives the tick something to carry, showing that the other actions are still written when the
    // emote manager is gone.
    car->SetTeleported();
    EXPECT_EQ(NextTickActions(), "1|");
}

}  // namespace
