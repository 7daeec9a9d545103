/*
 * Covers the room requests from the form that is posted to the effect of the answer. Bodies are
 * decoded by a decoder independent of the client's encoder, so an encoding mistake cannot cancel
 * itself out. The join tests follow an answer into CurrentRoom() and from there into the RoomID of
 * the next report. The throttle tests follow pendingSyncs, which counts reports since the last
 * room data, and badRequestsPrevented, which counts the ones held back once two are pending.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/client_world.h"
#include "net/server_manager.h"
#include "platform/settings.h"

namespace {

using Reply = engine::ScriptedHttp::Reply;
using Fields = std::vector<engine::FormField>;

// Characters 7 to 22 of the identifier that SignedInClient stores.
constexpr const char* kLogin = "GHIJKLMNOPQRSTUV";
constexpr const char* kHash = "0ad397cd7cc4f7419ae8dc2716f4f22d";  // of "ABCDEFGH"

// application/x-www-form-urlencoded as the URL standard parses it, percent-decoding by curl.
Fields StandardDecode(const std::string& body) {
    auto decode = [](std::string piece) {
        // Must come before percent-decoding: a literal plus arrives as %2B, and replacing
        // afterwards would turn it into a space as well.
        for (char& c : piece) {
            if (c == '+') c = ' ';
        }
        int length = 0;
        char* raw = curl_easy_unescape(nullptr, piece.data(), static_cast<int>(piece.size()), &length);
        // Built with the length curl reports, so that a decoded zero byte would not cut the text
        // short.
        std::string decoded(raw, static_cast<std::size_t>(length));
        curl_free(raw);
        return decoded;
    };
    Fields fields;
    std::size_t start = 0;
    // Splits on & and = before decoding, so that escaped ones inside a value stay part of it. The
    // last pair ends at body.size(), which moves start one past it and ends the loop; an empty
    // body takes one pass and yields no fields.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first = separates: "a=b=c" gives the name a and the value "b=c". Without
            // any, the whole pair is the name and the value is empty.
            const std::size_t equals = pair.find('=');
            fields.push_back({decode(pair.substr(0, equals)),
                              equals == std::string::npos ? std::string() : decode(pair.substr(equals + 1))});
        }
        start = end + 1;
    }
    return fields;
}

// Signed in as user 42 with the identifier ABCDEFGHIJKLMNOPQRSTUVWX.
struct SignedInClient : ClientWorld {
    SignedInClient() {
        // Stored before Boot(), because sign-in reads the identifier to derive the login and
        // password; set later, kLogin and kHash would not match.
        engine::Settings::SetString("C_UID", "ABCDEFGHIJKLMNOPQRSTUVWX");
        Boot();
    }
};

struct FormCase {
    const char* request;
    std::function<void(ServerManager&)> call;
    Fields fields;
};

TEST(RoomEndpoints, FormsDecodeWithAStandardDecoderToTheirFieldsInOrder) {
    // Holds Cyrillic letters and every character that could break a form if left unescaped:
    // percent, ampersand, equals, plus and space.
    const std::string report = "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA|3|-1|1%1,2/3%a=b&c+d e";
    const std::string room = "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBD\xD0\xB0\xD1\x82\xD0\xB0 5";
    // The first argument of JoinRoom does not show up in its form; RoomID comes from the second.
    // The report's RoomID is empty because no room has been joined. Requests that only read rooms
    // carry no login or password.
    const FormCase cases[] = {
        {"JoinRoom", [](ServerManager& s) { s.JoinRoom("3&maks|3|-1|1%0|", "3"); },
         {{"Request", "JoinRoom"}, {"Login", kLogin}, {"UserID", "42"}, {"Password", kHash}, {"RoomID", "3"}}},
        {"UpdateUserONLINE", [&](ServerManager& s) { s.SetUserData(report); },
         {{"Request", "UpdateUserONLINE"},
          {"Login", kLogin},
          {"UserID", "42"},
          {"Password", kHash},
          {"RoomID", ""},
          {"ONLINEDATA", report}}},
        {"LeaveRoom", [](ServerManager& s) { s.LeaveRoom(); },
         {{"Request", "LeaveRoom"}, {"Login", kLogin}, {"UserID", "42"}, {"Password", kHash}}},
        {"RoomsOnline", [](ServerManager& s) { s.GetRoomsOnline(); }, {{"Request", "RoomsOnline"}}},
        {"GetRoomDataONLINE", [&](ServerManager& s) { s.GetRoomONLINEData(room); },
         {{"Request", "GetRoomDataONLINE"}, {"RoomID", room}}},
        {"GetRooms", [](ServerManager& s) { s.GetRooms(); }, {{"Request", "GetRooms"}}},
        {"GetRooms", [](ServerManager& s) { s.CustomRequest(); }, {{"Request", "GetRooms"}}},
    };
    for (const auto& c : cases) {
        // A fresh client for each case keeps the count at one, since two of the cases post
        // GetRooms.
        SignedInClient w;
        c.call(*w.server);
        const std::vector<engine::CapturedRequest> sent = w.Sent(c.request);
        ASSERT_EQ(sent.size(), 1u) << c.request;
        EXPECT_EQ(sent[0].url, "https://game.test/drive/roomcontroller.php");
        EXPECT_EQ(StandardDecode(sent[0].body), c.fields) << c.request << ": " << sent[0].body;
    }
}

// ---- the join answer ----

struct JoinCase {
    const char* body;
    const char* currentRoom;
    std::vector<std::string> lines;
    bool joinResult;
};
// The joined room is the part of the answer before the @: "7@players:2" makes 7 the current room
// although 3 was asked for. If that part is empty or starts with an exclamation mark, the client
// falls back to the room it asked for, 3, and still reports a join result. A body that itself
// starts with an exclamation mark is a server error: the room stays as it was and no join result
// follows.
const JoinCase kJoins[] = {
    {"JoinRoom?7@players:2", "7", {"JoinRoom:7 result:7@players:2"}, true},
    {"JoinRoom?5", "5", {"JoinRoom:5 result:5"}, true},
    {"JoinRoom?!full",
     "3",
     {"Join room was not sucesfull:!full", "(Join room) CurrentRoom set(fixed) to:3", "JoinRoom:3 result:!full"},
     true},
    {"JoinRoom?!full@x",
     "3",
     {"Join room was not sucesfull:!full", "(Join room) CurrentRoom set(fixed) to:3", "JoinRoom:3 result:!full@x"},
     true},
    {"JoinRoom?",
     "3",
     {"Join room was not sucesfull:", "(Join room) CurrentRoom set(fixed) to:3", "JoinRoom:3 result:"},
     true},
    {"JoinRoom?@x",
     "3",
     {"Join room was not sucesfull:", "(Join room) CurrentRoom set(fixed) to:3", "JoinRoom:3 result:@x"},
     true},
    {"!Room is closed", "9", {"Error: Room is closed"}, false},
};

TEST(JoinAnswer, SetsTheCurrentRoomThatReportsCarry) {
    for (const auto& c : kJoins) {
        SignedInClient w;
        // Starting in room 9 tells the outcomes apart: 9 means the room was left alone, 3 the
        // fallback to the requested one, and 7 or 5 the server's choice.
        w.http->ReplyTo("JoinRoom", "JoinRoom?9");
        w.server->JoinRoom("9&x", "9");
        w.Frame();
        w.Frame();  // answered, then picked up in the frame after
        ASSERT_EQ(w.server->CurrentRoom(), "9");
        // Drops what the first join logged and called, so that the comparisons below see the
        // second one only.
        w.log->Clear();
        w.multiplayer->calls.clear();

        w.http->ReplyTo("JoinRoom", c.body);
        w.server->JoinRoom("3&x", "3");
        w.Frame();
        w.Frame();
        EXPECT_EQ(w.server->CurrentRoom(), c.currentRoom) << c.body;
        EXPECT_EQ(w.Lines(), c.lines) << c.body;
        EXPECT_EQ(w.multiplayer->calls, c.joinResult ? std::vector<std::string>{"JoinRoomResult"}
                                                     : std::vector<std::string>{})
            << c.body;

        w.server->SetUserData("report");
        EXPECT_EQ(w.Sent("UpdateUserONLINE").at(0).Field("RoomID"), c.currentRoom) << c.body;
    }
}

// ---- the report throttle ----

// The server has gone: every report fails at once.
struct SilentServerClient : SignedInClient {
    SilentServerClient() {
        // Set after the base class has signed in, so only later requests meet it. Returning
        // nullopt leaves other names to the usual replies, which lets a test script an answer for
        // GetRoomDataONLINE.
        http->SetResponder([](const engine::CapturedRequest& r) -> std::optional<Reply> {
            if (r.Field("Request") == "UpdateUserONLINE") return Reply::ConnectionError("Connection refused");
            return std::nullopt;
        });
    }
    // The report fails in its first frame and the pipeline sees the failure in the next.
    void Report() {
        server->SetUserData("report");
        Frame();
        Frame();
    }
};

struct ThrottleCase {
    int report;
    bool sent;
    // Expected badRequestsPrevented after this report, counted since the last release.
    int heldBack;
};
// Reports 1 and 2 go out and bring pendingSyncs to 2, which holds back 3 to 9. Report 10 is the
// eighth to be counted as held back, and that count lets it through as a probe.
const ThrottleCase kSilentServer[] = {
    {1, true, 0},  {2, true, 0},  {3, false, 1}, {4, false, 2}, {5, false, 3},
    {6, false, 4}, {7, false, 5}, {8, false, 6}, {9, false, 7}, {10, true, 8},
};

TEST(ReportThrottle, SilentServerGetsTwoReportsThenEveryEighthHeldBackOne) {
    SilentServerClient w;
    std::size_t sent = 0;
    for (const auto& c : kSilentServer) {
        w.log->Clear();
        w.Report();
        if (c.sent) ++sent;
        EXPECT_EQ(w.Sent("UpdateUserONLINE").size(), sent) << "report " << c.report;
        EXPECT_EQ(w.server->badRequestsPrevented, c.heldBack) << "report " << c.report;
        EXPECT_EQ(w.badReqLabel->activeSelf(), c.heldBack > 0) << "report " << c.report;
        if (c.heldBack > 0) {
            EXPECT_EQ(w.badReqT->text, std::to_string(c.heldBack));
            EXPECT_TRUE(w.Logged("Request not sent - pendingSyncs:" + std::to_string(c.heldBack)));
        }
        EXPECT_EQ(w.Logged("Trying to restore connection"), c.report == 10) << "report " << c.report;
    }
    // Only reports that pass the throttle raise this: 1, 2 and 10.
    EXPECT_EQ(w.server->pendingSyncs, 3);

    // Room data is the answer that releases the throttle: it clears both counters and hides the
    // label.
    w.http->ReplyTo("GetRoomDataONLINE", "GetRoomDataONLINE?room");
    w.server->GetRoomONLINEData("7");
    w.Frame();
    w.Frame();
    EXPECT_EQ(w.server->pendingSyncs, 0);
    EXPECT_EQ(w.server->badRequestsPrevented, 0);
    EXPECT_FALSE(w.badReqLabel->activeSelf());
    EXPECT_EQ(w.multiplayer->calls, std::vector<std::string>{"UpdateFromServer:room"});

    // With the counters at zero the first three rows apply again, while the number sent keeps
    // adding up from before.
    for (const auto& c : {kSilentServer[0], kSilentServer[1], kSilentServer[2]}) {
        w.Report();
        if (c.sent) ++sent;
        EXPECT_EQ(w.Sent("UpdateUserONLINE").size(), sent) << "report " << c.report << " after the reset";
        EXPECT_EQ(w.server->badRequestsPrevented, c.heldBack);
    }
}

// Every request is answered, yet the third report is still held back. An answer to the report
// itself leaves pendingSyncs at 2.
TEST(ReportThrottle, AnUpdateUserOnlineAnswerDoesNotReleaseIt) {
    SignedInClient w;
    w.http->SetResponder(
        [](const engine::CapturedRequest&) { return std::optional(Reply::Answer("UpdateUserONLINE?ok")); });
    for (int report = 1; report <= 3; ++report) {
        w.server->SetUserData("report");
        w.Frame();
        w.Frame();  // answered, then picked up in the frame after
    }
    EXPECT_EQ(w.Sent("UpdateUserONLINE").size(), 2u);
    EXPECT_EQ(w.server->badRequestsPrevented, 1);
}

TEST(ReportThrottle, SwitchedOffEveryReportIsSent) {
    SilentServerClient w;
    w.server->_optimizeBadRequests = false;
    // Report() runs two frames, so each report has failed and been picked up before the next;
    // otherwise the duplicate check would drop some.
    for (int report = 1; report <= 10; ++report) w.Report();
    EXPECT_EQ(w.Sent("UpdateUserONLINE").size(), 10u);
    EXPECT_EQ(w.server->badRequestsPrevented, 0);
    EXPECT_FALSE(w.badReqLabel->activeSelf());
}

// No frame runs here. The second report never reaches the transport but still raises pendingSyncs
// to 2, so the third is stopped by the throttle and not by the duplicate check.
TEST(ReportThrottle, AReportDroppedAsDuplicateStillCounts) {
    SignedInClient w;  // reports stay unanswered, so the first is still in flight
    w.server->SetUserData("first");
    w.server->SetUserData("second");
    EXPECT_EQ(w.log->Count("Duplicate request prevented: UpdateUserONLINE"), 1);
    EXPECT_EQ(w.server->pendingSyncs, 2);
    w.server->SetUserData("third");
    EXPECT_EQ(w.server->badRequestsPrevented, 1);
    EXPECT_EQ(w.Sent("UpdateUserONLINE").size(), 1u);
}

}  // namespace
