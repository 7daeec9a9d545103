/*
 * Runs whole client sessions against a scripted server and searches every logged line for the
 * player's password or its hash. PlayerSession plays a game under each way of answering in
 * kExposures, and ToolSession does the same for a world that does not play. A session is run with
 * plain answers, where the search must find nothing, and again with the password or hash planted
 * in the answers, where it must find something. The planted runs give the plain ones their
 * meaning: they show that text from the answers reaches the log and that LinesShowing notices it
 * there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/client_world.h"
#include "net/server_manager.h"
#include "platform/settings.h"

namespace {

using Reply = engine::ScriptedHttp::Reply;

// The player's stored identifier, its clear password (characters 1 to 8) and the hash that
// goes on the wire: whoever holds the hash can sign in as the player.
constexpr const char* kIdentifier = "ABCDEFGHIJKLMNOPQRSTUVWX";
constexpr const char* kPassword = "ABCDEFGH";
constexpr const char* kHash = "0ad397cd7cc4f7419ae8dc2716f4f22d";
// The password is compared at compile time with the first eight characters of the tool's
// identifier, so that kPassword and kHash can serve ToolSession too.
static_assert(std::string_view(ToolWorld::kDeviceIdentifier).substr(0, 8) == kPassword, "a tool has the same");

std::vector<std::string> LinesShowing(const std::vector<std::string>& lines, const std::string& password,
                                      const std::string& hash) {
    std::vector<std::string> showing;
    for (const std::string& line : lines) {
        // A line holding both is kept once, so the size of the result counts lines, not finds.
        if (line.find(password) != std::string::npos || line.find(hash) != std::string::npos) showing.push_back(line);
    }
    return showing;
}

// How the server answers every request; `echo` is text it puts into each answer, so a test can
// plant the password where answers get logged.
using Answering = std::function<Reply(const engine::CapturedRequest&, const std::string& echo)>;

struct Exposure {
    const char* name;
    Answering answer;
};
const Exposure kExposures[] = {
    {"connection errors", [](const auto&, const std::string& echo) { return Reply::ConnectionError("refused" + echo); }},
    {"status errors with a body",
     [](const auto&, const std::string& echo) { return Reply::ProtocolError(503, {}, "busy" + echo); }},
    {"unreadable bodies",
     [](const auto&, const std::string& echo) { return Reply::DataProcessingError("cannot decode" + echo); }},
    {"server errors", [](const auto&, const std::string& echo) { return Reply::Answer("!Wrong password" + echo); }},
    {"answers too short",
     [](const engine::CapturedRequest& r, const std::string& echo) {
         // The sign-in answer has two fields where kAuthAnswer has five; other requests get a body
         // without the question mark that separates name and payload.
         return Reply::Answer(r.Field("Request") == "Auth" ? "Auth?42|x" + echo : "no question mark" + echo);
     }},
    {"unknown answers", [](const auto&, const std::string& echo) { return Reply::Answer("Mystery?" + echo); }},
    {"debug answers", [](const auto&, const std::string& echo) { return Reply::Answer("DebugInfo?" + echo); }},
    {"refused joins after a sign-in",
     [](const engine::CapturedRequest& r, const std::string& echo) {
         const std::string name = r.Field("Request");
         if (name == "Auth") return Reply::Answer(ClientWorld::kAuthAnswer);
         if (name == "JoinRoom") return Reply::Answer("JoinRoom?!Room full" + echo);
         // An UpdateUser answer is accepted without a log line, so planted text can show up only
         // through the refused join.
         return Reply::Answer("UpdateUser?ok" + echo);
     }},
};

// Signs in, joins, reports, asks for rooms and leaves, against a server answering as
// `answer` does, over 30 s (failures, re-sends, watchdog rounds), then gives every line logged.
std::vector<std::string> PlayerSession(const Answering& answer, const std::string& echo) {
    ClientWorld w(false);
    // Stored before the first frame is stepped, because the client signs in during the first
    // frames and its password comes from this identifier.
    engine::Settings::SetString("C_UID", kIdentifier);
    w.http->SetResponder([&](const engine::CapturedRequest& r) -> std::optional<Reply> { return answer(r, echo); });
    w.RunTo(1);
    // Were the client using another password, the search would look for the wrong text and pass
    // without proving anything.
    EXPECT_EQ(w.server->UserPass, kPassword);
    w.server->JoinRoom("3&x", "3");
    w.server->SetUserData("report");
    w.server->GetRoomsOnline();
    w.server->GetRoomONLINEData("3");
    w.RunTo(2);
    w.server->LeaveRoom();
    w.RunTo(30);
    return w.Lines();
}

TEST(PasswordNeverLogged, NotInAnyLineOfAPlayerSessionWhateverTheServerAnswers) {
    for (const auto& c : kExposures) {
        const std::vector<std::string> lines = PlayerSession(c.answer, "");
        // A session that logged nothing would pass the search below for no reason.
        EXPECT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(LinesShowing(lines, kPassword, kHash), std::vector<std::string>{}) << c.name;
    }
}

TEST(PasswordNeverLogged, TheScanFindsAPasswordPlantedInWhatTheServerAnswers) {
    for (const auto& c : kExposures) {
        // Declared as std::string because the list holds plain character pointers, which could not
        // be joined to the " " below.
        for (const std::string planted : {kPassword, kHash}) {
            const std::vector<std::string> lines = PlayerSession(c.answer, " " + planted);
            EXPECT_FALSE(LinesShowing(lines, kPassword, kHash).empty()) << c.name << " with " << planted;
        }
    }
}

// A tool signs in with the device's own identity and only logs the answers.
std::vector<std::string> ToolSession(const std::string& echo) {
    ToolWorld w;
    w.http->SetResponder([&](const engine::CapturedRequest& r) -> std::optional<Reply> {
        const std::string name = r.Field("Request");
        // The three requests take different ways into the log: an error text for leaving, a
        // transport failure for the room list and an ordinary answer for the join.
        if (name == "LeaveRoom") return Reply::Answer("!Not in a room" + echo);
        if (name == "RoomsOnline") return Reply::ConnectionError("refused" + echo);
        return Reply::Answer(name + "?" + echo);
    });
    w.server->JoinRoom("4&x", "4");
    w.server->GetRoomsOnline();
    w.server->LeaveRoom();
    for (int i = 0; i < 8; ++i) w.Frame();
    return w.Lines();
}

TEST(PasswordNeverLogged, NotInTheLinesOfAToolThatLogsEveryAnswer) {
    const std::vector<std::string> lines = ToolSession("");
    // One line per request; with fewer, some answer would have gone unlogged and the search would
    // have missed it.
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(LinesShowing(lines, kPassword, kHash), std::vector<std::string>{});
    for (const std::string planted : {kPassword, kHash}) {
        EXPECT_EQ(LinesShowing(ToolSession(" " + planted), kPassword, kHash).size(), 3u) << planted;
    }
}

}  // namespace
