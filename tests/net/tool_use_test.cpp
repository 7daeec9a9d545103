/*
 * Checks ServerManager when it runs in a tool and not in the game: requests go out with the
 * device's identity, but answers change no state and no player is signed in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/client_world.h"
#include "net/server_manager.h"
#include "platform/settings.h"

namespace {

using Fields = std::vector<engine::FormField>;

constexpr const char* kHash = "0ad397cd7cc4f7419ae8dc2716f4f22d";  // of "ABCDEFGH"

// The requests are there without a frame having run, and no Config or Auth comes before them. The
// login and password hash have the same form as a player's, while the user id is 1.
TEST(ToolUse, JoinAndLeaveUseTheDeviceIdentity) {
    ToolWorld w;
    w.server->JoinRoom("4&x", "4");
    w.server->LeaveRoom();
    const auto& sent = w.http->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].fields, (Fields{{"Request", "JoinRoom"},
                                      {"Login", "GHIJKLMNOPQRSTUV"},
                                      {"UserID", "1"},
                                      {"Password", kHash},
                                      {"RoomID", "4"}}));
    EXPECT_EQ(sent[1].fields,
              (Fields{{"Request", "LeaveRoom"}, {"Login", "GHIJKLMNOPQRSTUV"}, {"UserID", "1"}, {"Password", kHash}}));
}

// In the game, the first two answers would set room 7 and sign in user 42. Here each one ends as a
// log line, in the order in which the requests were posted.
TEST(ToolUse, AnswersAreOnlyLogged) {
    ToolWorld w;
    w.http->ReplyTo("JoinRoom", "JoinRoom?7@x");
    w.http->ReplyTo("Auth", "Auth?42|x|Racer|7|3");
    w.http->ReplyTo("RoomsOnline", "!Not now");
    w.server->JoinRoom("4&x", "4");
    w.server->Auth("login", "password");
    w.server->GetRoomsOnline();
    w.Frame();
    w.Frame();  // answered, then picked up in the frame after
    EXPECT_EQ(w.log->Texts(), (std::vector<std::string>{"Request:JoinRoom\nAnswer:7@x",
                                                        "Request:Auth\nAnswer:42|x|Racer|7|3", "Error: Not now"}));
    EXPECT_TRUE(w.log->Contains(engine::LogLevel::Debug, "Request:JoinRoom\nAnswer:7@x"));
    EXPECT_EQ(w.server->CurrentRoom(), "");
    EXPECT_FALSE(ServerManager::LoggedIn.get());
    EXPECT_FALSE(engine::Settings::HasKey("UserID"));
    EXPECT_TRUE(w.multiplayer->calls.empty());
}

TEST(ToolUse, NoPlayerSignInOnTheFirstFrame) {
    ToolWorld w;
    // The game client posts Config and Auth in its first frame; eight frames leave room for a late
    // start to show. The missing keys show that no identifier or nickname was generated either.
    for (int i = 0; i < 8; ++i) w.Frame();
    EXPECT_TRUE(w.http->requests().empty());
    EXPECT_FALSE(engine::Settings::HasKey("C_UID"));
    EXPECT_FALSE(engine::Settings::HasKey("MyNick"));
}

}  // namespace
