/*
 * Feeds server answer texts to the multiplayer manager and checks which remote players are
 * created, updated or deleted, what the online label shows and which ticks are read. Each answer
 * goes through Answer, which passes the text on and then runs a frame, so the scene is looked at
 * after deletions have happened. The results are read from the scene, from roomPlayers and from
 * the log. Within a test the players of one answer are the starting point of the next, so the
 * order of the Answer calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multiplayer/multiplayer_world.h"

namespace {

struct RoomData : ::testing::Test, MultiplayerWorld {
    RoomData() { GoOnline(); }

    void Answer(const std::string& payload) {
        manager->UpdateFromServer(payload);
        Frame();  // deletions take effect at the end of the frame
    }
};

TEST_F(RoomData, AnEmptyPlayersTextDeletesEveryRemotePlayer) {
    // The third text still lists bob, but behind a first entry of two characters; it is expected
    // to empty the room just like the two texts without entries.
    for (const std::string& empty : {std::string(), std::string("door|open^"), std::string("ab#") + Entry(5, "bob")}) {
        Answer(Join({Entry(5, "bob"), Entry(6, "eve")}));
        ASSERT_EQ(Remotes().size(), 2u);
        log->Clear();
        Answer(empty);
        EXPECT_TRUE(Remotes().empty()) << empty;
        EXPECT_TRUE(manager->roomPlayers.empty());
        EXPECT_EQ(log->Count("No players"), 1) << empty;
        EXPECT_EQ(log->Count("deleted player with name:bob"), 1);
    }
}

TEST_F(RoomData, TheLocalPlayerAloneCreatesNobodyAndCountsOne) {
    Answer(Entry(7, "maks", 3));
    EXPECT_TRUE(Remotes().empty());
    EXPECT_EQ(Online(), "1");
}

TEST_F(RoomData, AnotherPlayerIsUpdatedWhileListedAndDeletedOnceMissing) {
    Answer(Join({Entry(7, "maks"), Entry(5, "bob", 1)}));
    ASSERT_EQ(Remotes().size(), 1u);
    MPPlayer* bob = Remote("bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->ID, 5);
    EXPECT_EQ(&bob->transform().parent()->gameObject(), manager->playersParent.get());
    EXPECT_EQ(manager->playersParent->name, "PlayerMP");

    Answer(Join({Entry(5, "bob", 1), Entry(7, "maks")}));
    ASSERT_EQ(Remotes().size(), 1u);
    EXPECT_EQ(Remote("bob"), bob);
    // both entries reached the same player, each with its tick list
    EXPECT_EQ(log->Count("interpolator == null"), 2);

    // The raw pointer must not be used once the player is destroyed; this reference can still be
    // asked and then reads as false.
    const engine::Ref<MPPlayer> kept(bob);
    log->Clear();
    Answer(Entry(7, "maks"));
    EXPECT_FALSE(kept);
    EXPECT_TRUE(manager->roomPlayers.empty());
    // No "No players" line here: the local player's own entry keeps the answer from counting as
    // empty.
    EXPECT_EQ(log->Texts(), std::vector<std::string>{"deleted player with name:bob"});
}

struct CountCase {
    std::vector<std::string> players;
    const char* online;
    std::size_t remotes;
};

// Third answer: bob, eve and ann are shown, so the label says 3 + 1 = 4 although only bob remains
// afterwards. Fourth: bob alone is shown, so it says 2 while four players end up shown.
TEST_F(RoomData, TheOnlineLabelCountsBeforeTheEntriesAreApplied) {
    const CountCase answers[] = {
        {{"maks", "bob", "eve"}, "3", 2},         // nobody shown yet: the entries
        {{"maks", "bob", "eve", "ann"}, "3", 3},  // two shown + the local player
        {{"bob"}, "4", 1},
        {{"bob", "eve", "ann", "joe"}, "2", 4},
    };
    int id = 10;
    for (const CountCase& c : answers) {
        std::vector<std::string> entries;
        // Ids keep rising, so maks comes as 11 and then as 14 and must still be taken for the
        // local player.
        for (const std::string& nickname : c.players) entries.push_back(Entry(++id, nickname));
        Answer(Join(entries));
        EXPECT_EQ(Online(), c.online);
        EXPECT_EQ(Remotes().size(), c.remotes);
        EXPECT_EQ(manager->roomPlayers.size(), c.remotes);
    }
}

TEST_F(RoomData, ShortEntriesAndEntriesWithoutANicknameAreSkipped) {
    // The four entries in the middle lack a tick part, a nickname, any separator, and again a tick
    // part. Each is dropped alone, so ann behind them still appears.
    Answer(Join({Entry(5, "bob"), "1%a|0", "12%|0|-1|2%t", "1234567", "12%eve|0|-1|2", Entry(6, "ann")}));
    std::vector<std::string> shown;
    for (MPPlayer* player : Remotes()) shown.push_back(player->Nickname);
    EXPECT_EQ(shown, (std::vector<std::string>{"bob", "ann"}));
}

// Ticks are read only for the players shown: the local player's own entry, short ones and ones
// without a nickname are passed over unread, whatever their ticks hold.
TEST_F(RoomData, OnlyTheTicksOfShownPlayersAreRead) {
    Answer(Join({"7%maks|0|-1|2%x|y_&", "12%|0|-1|2%zz|1_&", "1%a|0%q", "5%bob|0|-1|2%b|1_&/1|0|0|0|0_&"}));
    ASSERT_NE(Remote("bob"), nullptr);
    std::vector<std::string> skipped;
    for (const std::string& line : log->Texts()) {
        if (line.find("skipped") != std::string::npos) skipped.push_back(line);
    }
    EXPECT_EQ(skipped, std::vector<std::string>{"Ticks skipped, not decimal integers: 1 first:b|1_&"});
}

TEST_F(RoomData, TheRoomStatePartGoesToTheRoomStateAndAnswersAreCounted) {
    Answer("door|open^" + Entry(5, "bob"));
    EXPECT_EQ(roomState->roomParams.front().Data, "open");
    EXPECT_EQ(Remotes().size(), 1u);
    Answer(Entry(5, "bob"));  // no "^": players only, the state stays
    EXPECT_EQ(roomState->roomParams.front().Data, "open");
    EXPECT_EQ(manager->updatesCounter, 2);
    EXPECT_EQ(debugT->GetText(), "2");
}

TEST_F(RoomData, ExtraInformationFollowsTheSettingForNewAndShownPlayers) {
    auto panelShown = [](MPPlayer* player) { return player->platfromPanel->activeSelf(); };
    Answer(Entry(5, "bob"));
    EXPECT_FALSE(panelShown(Remote("bob")));
    // This switches the panels already shown; eve, created by a later answer, must show hers
    // without another call.
    manager->ShowExtraInfo();
    EXPECT_TRUE(CoolMultiplayerManager::DisplayExtraInfo);
    EXPECT_TRUE(panelShown(Remote("bob")));
    Answer(Join({Entry(5, "bob"), Entry(6, "eve")}));
    EXPECT_TRUE(panelShown(Remote("eve")));
    manager->HideExtraInfo();
    EXPECT_FALSE(panelShown(Remote("bob")));
    EXPECT_FALSE(panelShown(Remote("eve")));
}

TEST_F(RoomData, AJoinDeletesTheShownPlayers) {
    Answer(Join({Entry(5, "bob"), Entry(6, "eve")}));
    manager->JoinRoom(4);
    Frame();
    EXPECT_TRUE(Remotes().empty());
    EXPECT_TRUE(manager->roomPlayers.empty());
}

TEST_F(RoomData, APlayerDestroyedMeanwhileIsForgotten) {
    Answer(Join({Entry(5, "bob"), Entry(6, "eve")}));
    // The manager is not told of this. Its record of bob must be dropped before the label counts,
    // and bob is then created anew.
    engine::Destroy(&Remote("bob")->gameObject());
    Frame();
    Answer(Join({Entry(6, "eve"), Entry(5, "bob")}));
    ASSERT_EQ(Remotes().size(), 2u);
    EXPECT_EQ(manager->roomPlayers.size(), 2u);
    EXPECT_EQ(Online(), "2");  // eve + the local player
}

TEST_F(RoomData, ATemplateWithoutARemotePlayerCreatesNothing) {
    manager->_playerTemplate = engine::Template("Empty", [](engine::GameObject&) {});
    Answer(Entry(5, "bob"));
    EXPECT_TRUE(Remotes().empty());
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "Remote player template has no MPPlayer"));
    // Counted after a first failed creation, so an instance left behind by the second one would
    // raise the number.
    const std::size_t objects = world.ObjectCount();
    Answer(Entry(5, "bob"));
    EXPECT_EQ(world.ObjectCount(), objects);
}

TEST_F(RoomData, HostileAnswersNeverStopTheRestOfTheAnswer) {
    std::string thousands;
    for (int i = 0; i < 3000; ++i) thousands += "1|0|0|0|0_&/";
    const std::string answers[] = {
        "||||", "&&&&", "####", "^^^^", "%%%%%%%%", "door|open&&&&^####",
        "99999999999%bob|99999999|x|y%||||/&&&&/" + std::to_string(1LL << 40) + "|1|1|1|1_&",
        "5%eve|0|-1|2%" + thousands + "#6%ann|0|-1|2%1|0|0|0|0_&",
    };
    // The answers run in one world. The last has two sound entries, the first with 3000 ticks, so
    // the check shows that no earlier text left a player and that the long list did not hide ann.
    for (const std::string& answer : answers) Answer(answer);
    std::vector<std::string> shown;
    for (MPPlayer* player : Remotes()) shown.push_back(player->Nickname);
    EXPECT_EQ(shown, (std::vector<std::string>{"eve", "ann"}));
    EXPECT_EQ(Remote("eve")->ID, 5);
}

}  // namespace
