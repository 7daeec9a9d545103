/*
 * Runs a whole client against a scripted server to check how room state changes travel in the
 * periodic reports. The responder answers the sign-in requests, takes the change part out of each
 * report into serverState and sends that state back with the client's own entry. RunToReport
 * drives time until a given number of reports is out and answered, after which the tests compare
 * the report texts, the door's value and its events.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/room_state_manager.h"
#include "net/server_manager.h"
#include "player/player_game_object.h"
#include "support/test_world.h"

namespace {

using Reply = engine::ScriptedHttp::Reply;

// A client that signs in as Racer, joins its scene's room and reports a local car, against a
// fake server that keeps one room state text: it takes the change part of every report into
// it and answers each report with it and Racer's own entry.
struct ReportingClient : TestWorld {
    ServerManager* server = nullptr;
    CoolMultiplayerManager* manager = nullptr;
    RoomStateManager* roomState = nullptr;
    std::string serverState = "Door|closed";
    std::vector<std::string> doorEvents;

    ReportingClient() {
        world.Build([&] {
            engine::GameObject* online = world.CreateObject("Server");
            server = online->AddComponent<ServerManager>();
            server->ServerURL = "https://game.test/";
            server->GameFolder = "drive";
            manager = online->AddComponent<CoolMultiplayerManager>();
            roomState = world.CreateObject("RoomState")->AddComponent<RoomStateManager>();
            roomState->roomParams.emplace_back().Name = "Door";
            roomState->roomParams.back().Data = "closed";
            world.CreateObject("Car")->AddComponent<PlayerGameObject>();
        });
        roomState->roomParams.front().OnChange.Subscribe([this](const std::string& value) { doorEvents.push_back(value); });
        http->SetResponder([this](const engine::CapturedRequest& r) -> std::optional<Reply> {
            const std::string request = r.Field("Request");
            if (request == "Config") return Reply::Answer("Config?2000%12%2");
            if (request == "Auth") return Reply::Answer("Auth?42|0|Racer|3|-1");
            if (request == "JoinRoom") return Reply::Answer("JoinRoom?" + r.Field("RoomID"));
            // Requests not named here get no scripted reply from this responder.
            if (request != "UpdateUserONLINE") return std::nullopt;
            const std::string change = ChangePart(r.Field("ONLINEDATA"));
            if (!change.empty()) serverState = change;  // one parameter: the last change wins
            // State, "^", then the client's own entry with an empty tick part, so the answer
            // brings the room state and no remote player.
            return Reply::Answer("GetRoomDataONLINE?" + serverState + "^42%Racer|3|-1|0%");
        });
    }
    // The change is what follows the last "%". A report without one ends in "%", which gives an
    // empty text: "a%b%" gives "" and "a%b%Door|open" gives "Door|open".
    static std::string ChangePart(const std::string& report) { return report.substr(report.rfind('%') + 1); }
    std::vector<std::string> Reports() const {
        std::vector<std::string> reports;
        for (const auto& r : http->RequestsNamed("UpdateUserONLINE")) reports.push_back(r.Field("ONLINEDATA"));
        return reports;
    }
    // Steps quarter-second frames until `count` reports have gone out and been answered.
    void RunToReport(std::size_t count) {
        // The limit of 400 frames, 100 simulated seconds, ends the loop when no report comes.
        // Waiting for pendingSyncs to reach 0 makes sure the last answer has been applied before
        // anything is compared.
        for (int frame = 0; frame < 400 && (Reports().size() < count || server->pendingSyncs > 0); ++frame) {
            world.Step(0.25);
        }
        // Equality also catches a report too many, which would shift the indices the test uses.
        ASSERT_EQ(Reports().size(), count);
    }
    std::string Door() const { return roomState->roomParams.front().Data; }
};

TEST(RoomStateReports, LocalChangesTravelInTheNextReportAndServerChangesAreNotSentBack) {
    ReportingClient w;
    w.RunToReport(1);
    EXPECT_EQ(ReportingClient::ChangePart(w.Reports()[0]), "") << w.Reports()[0];

    w.roomState->SetParamLocally("Door", "open");
    w.RunToReport(2);
    EXPECT_EQ(ReportingClient::ChangePart(w.Reports()[1]), "Door|open") << w.Reports()[1];
    EXPECT_FALSE(w.roomState->rsChanged);
    EXPECT_EQ(w.roomState->RoomChangeStr, "");
    EXPECT_EQ(w.Door(), "open");
    EXPECT_EQ(w.doorEvents, (std::vector<std::string>{"open"})) << "the answer agrees: no second event";

    // another player locks the door
    w.serverState = "Door|locked";
    // The third report carries no change, so the responder leaves "locked" in place and sends it
    // back. The fourth report then shows whether the client took that value for a change of its
    // own.
    w.RunToReport(3);
    EXPECT_EQ(w.Door(), "locked");
    EXPECT_EQ(w.log->Count("Door SERVERchange from:open  to:locked"), 1);
    EXPECT_EQ(w.log->Count("Door changed to:locked"), 1);
    w.RunToReport(4);
    EXPECT_EQ(ReportingClient::ChangePart(w.Reports()[3]), "") << "the room's own value is not reported back";
    EXPECT_EQ(w.doorEvents, (std::vector<std::string>{"open", "locked"}));
}

}  // namespace
