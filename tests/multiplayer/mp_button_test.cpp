/*
 * Drives the online toggle and the room button by clicks, with the real server client talking to a
 * scripted HTTP layer. ToggleWorld signs the client in while it is constructed and leaves joins
 * unanswered, so a test decides when a join completes. What a click did is read from three places:
 * the captured JoinRoom and LeaveRoom requests, the manager's flags and the indicator's colour.
 * Two tests take the multiplayer manager away and check that the toggle's object goes as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/mp_button.h"
#include "multiplayer/mp_room_btn.h"
#include "multiplayer/world_manager.h"
#include "net/server_manager.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "support/test_world.h"

namespace {

using Reply = engine::ScriptedHttp::Reply;

// A signed-in client that does not join by itself: the server client and the multiplayer
// manager on one object, the online toggle with its indicator and a room button. Joins are
// answered only when a test says so.
struct ToggleWorld : TestWorld {
    ServerManager* server = nullptr;
    CoolMultiplayerManager* manager = nullptr;
    MPButton* toggle = nullptr;
    engine::Button* toggleButton = nullptr;
    engine::Image* indicator = nullptr;
    MPRoomBtn* roomButton = nullptr;
    engine::Button* roomButtonClick = nullptr;

    ToggleWorld() {
        world.Build([&] {
            engine::GameObject* online = world.CreateObject("Server");
            server = online->AddComponent<ServerManager>();
            server->ServerURL = "https://game.test/";
            server->GameFolder = "drive";
            manager = online->AddComponent<CoolMultiplayerManager>();
            // Autoconnect stays off because the tests count JoinRoom requests; a join sent at
            // sign-in would spoil the expected count of one.
            manager->ForceAutoconnect = false;

            engine::GameObject* button = world.CreateObject("MPButton");
            toggleButton = button->AddComponent<engine::Button>();
            toggle = button->AddComponent<MPButton>();
            indicator = world.CreateObject("Indicator", &button->transform())->AddComponent<engine::Image>();
            toggle->inicatorImg = indicator;

            engine::GameObject* room = world.CreateObject("RoomButton");
            roomButtonClick = room->AddComponent<engine::Button>();
            roomButton = room->AddComponent<MPRoomBtn>();
            roomButton->roomNameT = world.CreateObject("Name", &room->transform())->AddComponent<engine::RichTextLabel>();
            roomButton->playersT = world.CreateObject("Players", &room->transform())->AddComponent<engine::RichTextLabel>();
        });
        // JoinRoom falls through to nullopt, so its answer has to come from a test's own ReplyTo.
        http->SetResponder([](const engine::CapturedRequest& r) -> std::optional<Reply> {
            if (r.Field("Request") == "Config") return Reply::Answer("Config?2000%12%2");
            if (r.Field("Request") == "Auth") return Reply::Answer("Auth?42|0|Racer|3|-1");
            return std::nullopt;
        });
        // Four steps of 0.25 s give the Config and Auth exchange one second; the tests start from
        // a connected client.
        Frames(4);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) world.Step(0.25);
    }
    std::size_t Sent(const char* request) const { return http->RequestsNamed(request).size(); }
};

TEST(OnlineToggle, TwoClicksGoOnlineAndOfflineWithTheIndicatorFollowingTheJoinAnswer) {
    ToggleWorld w;
    ASSERT_TRUE(w.server->IsConnected());
    EXPECT_EQ(w.indicator->color, engine::kColorRed) << "offline on its first frame";

    const std::string room = std::to_string(WorldManager::GetMPRoomID());
    // Set up before the click and delayed by 0.5 s, which leaves room to see the indicator still
    // red while the join is open. The four frames further down cover 1 s, so the answer has
    // arrived by then.
    w.http->ReplyTo("JoinRoom", "JoinRoom?" + room, 0.5);
    w.toggleButton->Click();
    EXPECT_EQ(w.Sent("JoinRoom"), 1u);
    EXPECT_EQ(w.http->RequestsNamed("JoinRoom").back().Field("RoomID"), room);
    EXPECT_TRUE(w.manager->ForceAutoconnect);
    EXPECT_EQ(w.indicator->color, engine::kColorRed) << "still joining";

    w.Frames(4);
    EXPECT_TRUE(w.manager->IsOnline());
    EXPECT_EQ(w.indicator->color, engine::kColorGreen) << "green after the join answer";

    w.toggleButton->Click();
    EXPECT_FALSE(w.manager->IsOnline());
    EXPECT_FALSE(w.manager->ForceAutoconnect);
    EXPECT_EQ(w.Sent("LeaveRoom"), 1u);
    EXPECT_EQ(w.indicator->color, engine::kColorRed) << "red once offline";
}

TEST(OnlineToggle, WithoutAMultiplayerManagerTheButtonRemovesItself) {
    TestWorld w;
    // The Ref turns false once its object is destroyed, so it can be tested after the button has
    // gone, where a plain pointer would dangle.
    engine::Ref<engine::GameObject> button;
    w.world.Build([&] {
        button = w.world.CreateObject("MPButton");
        button->AddComponent<engine::Button>();
        button->AddComponent<MPButton>();
    });
    // Building alone does not remove the button; that takes the first frame.
    EXPECT_TRUE(button);
    w.world.Step(0.25);
    EXPECT_FALSE(button);
    EXPECT_EQ(w.log->Count("MP Button destroyed since no MultiplayerManager"), 1);
}

TEST(OnlineToggle, AManagerGoneAfterTheFirstFrameTakesTheButtonWithItAtTheNextRefresh) {
    ToggleWorld w;
    engine::Ref<engine::GameObject> button = &w.toggle->gameObject();
    // This object carries the server client too, so both disappear. The toggle is not told: it
    // survives the frame and the click, and only UpdateState makes it notice. The last frame lets
    // its own removal take effect.
    engine::Destroy(&w.manager->gameObject());
    w.Frames(1);
    w.toggleButton->Click();  // nothing to switch
    EXPECT_TRUE(button);
    w.toggle->UpdateState();
    w.Frames(1);
    EXPECT_FALSE(button);
}

TEST(RoomButton, ShowsItsRoomAndJoinsItWhenClicked) {
    ToggleWorld w;
    w.roomButton->SetRoomData(7, 3);
    EXPECT_EQ(w.roomButton->myroomid, 7);
    EXPECT_EQ(w.roomButton->roomNameT->text, "#7");
    EXPECT_EQ(w.roomButton->playersT->text, "3");

    // The room number reaches the request from SetRoomData: 7 is shown as "#7" but sent as plain
    // "7".
    w.roomButtonClick->Click();
    ASSERT_EQ(w.Sent("JoinRoom"), 1u);
    EXPECT_EQ(w.http->RequestsNamed("JoinRoom").back().Field("RoomID"), "7");
    EXPECT_FALSE(w.manager->ForceAutoconnect) << "a room button joins without switching autoconnect on";
}

}  // namespace
