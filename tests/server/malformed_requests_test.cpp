/*
 * Sends a thousand malformed or unauthorised requests to the game server and checks that each is
 * refused and that rooms and accounts read the same afterwards. BuildScene signs in four players
 * and fills some rooms, snapshots are taken, MalformedRequests draws the requests from a seeded
 * generator, ExpectEveryOneRefused sends them, and the snapshots are compared. A Sender hides the
 * transport, so the same steps run once against a server object with a simulated clock and once
 * over HTTP against a child process. Wrong passwords cause lock-outs, which is why the order of
 * requests and the choice of player matter.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_client.h"
#include "platform/http.h"
#include "platform/text.h"
#include "server/account_store.h"
#include "server/game_server.h"
#include "server_child.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;
using gameserver::Clock;
using gameserver::TimePoint;

constexpr const char* kUser = "/drivetown/usercontroller.php";
constexpr const char* kRoom = "/drivetown/roomcontroller.php";
constexpr const char* kSetuper = "/drivetown/setuper.php";
// Spread over the 33 kinds this gives about 30 requests each, well above the 10 that
// ExpectEveryOneRefused demands.
constexpr int kRequests = 1000;

// The test chooses login and password; userId and nickname are taken from the server's sign-in
// answer.
struct Player {
    std::string login;
    std::string password;
    int userId = 0;
    std::string nickname;
};

struct Request {
    std::string path;
    std::string body;
};

using Fields = std::vector<engine::FormField>;
using Sender = std::function<std::string(const Request&)>;

std::string Encode(const Fields& fields) { return engine::EncodeForm(fields); }

// The generators change fields by position, so the order is fixed: 0 Request, 1 Login, 2 UserID, 3
// Password, 4 RoomID.
Fields RoomFields(const Player& p, std::string_view request, std::string_view roomId) {
    return {{"Request", std::string(request)}, {"Login", p.login}, {"UserID", std::to_string(p.userId)},
            {"Password", p.password}, {"RoomID", std::string(roomId)}};
}

// A report as the game writes it: profile, one tick, room-state changes.
std::string OnlineData(const std::string& nickname, std::string_view changes = "", std::string_view look = "0|-1|1",
                       std::string_view ticks = "1|100|50|-200|9000_&") {
    // With the defaults, nickname N gives "N|0|-1|1%1|100|50|-200|9000_&%": three sections divided
    // by "%", the last one empty.
    return nickname + "|" + std::string(look) + "%" + std::string(ticks) + "%" + std::string(changes);
}

// ONLINEDATA becomes field 5, behind the five of RoomFields.
Request Report(const Player& p, std::string_view roomId, const std::string& onlineData) {
    Fields fields = RoomFields(p, "UpdateUserONLINE", roomId);
    fields.push_back({"ONLINEDATA", onlineData});
    return {kRoom, Encode(fields)};
}

Request Auth(std::string_view login, std::string_view password) {
    return {kUser, Encode({{"Request", "Auth"}, {"Login", std::string(login)}, {"Password", std::string(password)}})};
}

// The players of the scene the malformed requests are aimed at: two in room 3, one in room 7,
// one joined to room 5 who has not reported, and logins nobody has used.
struct Scene {
    std::vector<Player> players;  // A, B, C, D
    const Player& a() const { return players[0]; }
    const Player& b() const { return players[1]; }
    const Player& c() const { return players[2]; }
    // Used by the "login nobody has" kind; both tests check at the end that no account exists for
    // them.
    std::vector<std::string> unusedLogins{"NEVERSEEN01", "NEVERSEEN02"};
};

// Who signs in, joins and reports before the malformed requests come.
void BuildScene(Scene& scene, const Sender& send) {
    const char* logins[] = {"MALFORMEDAA1", "MALFORMEDBB2", "MALFORMEDCC3", "MALFORMEDDD4"};
    for (int i = 0; i < 4; ++i) {
        Player p;
        p.login = logins[i];
        // 31 fixed characters and the player's digit make 32, so the passwords differ only at the
        // end.
        p.password = "0123456789abcdef0123456789abcde" + std::to_string(i);
        // The answer's payload follows the last "?" and is split at "|": the id is part 0 and the
        // nickname part 2.
        const std::vector<std::string> parts = text::Split(text::Split(send(Auth(p.login, p.password)), '?').back(), '|');
        ASSERT_GE(parts.size(), 5u);
        p.userId = std::stoi(parts[0]);
        p.nickname = parts[2];
        scene.players.push_back(p);
    }
    // Compares only the beginning, since the rest of the answer depends on the room's contents.
    const auto ok = [&](const Request& r, const char* answer) {
        const std::string got = send(r);
        ASSERT_TRUE(got.starts_with(answer)) << got;
    };
    ok({kRoom, Encode(RoomFields(scene.a(), "JoinRoom", "3"))}, "JoinRoom?3");
    ok(Report(scene.a(), "3", OnlineData(scene.a().nickname, "Color|red")), "GetRoomDataONLINE?");
    ok(Report(scene.b(), "3", OnlineData(scene.b().nickname, "", "2|4|1")), "GetRoomDataONLINE?");
    // Cyrillic text in the room state puts valid multi-byte characters into the snapshots as well.
    ok(Report(scene.c(), "7", OnlineData(scene.c().nickname, "Время|день&Score|10")), "GetRoomDataONLINE?");
    ok({kRoom, Encode(RoomFields(scene.players[3], "JoinRoom", "5"))}, "JoinRoom?5");
}

// Everything a client can see of the rooms.
std::vector<std::string> RoomsSeen(const Sender& send) {
    // Rooms 1 and 9999 are empty in the scene, so a player wrongly put there would show. Room 3
    // comes first because a test looks at entry 0. None of these requests carries a login or
    // password, so the HTTP test can still send them once its address is locked out.
    std::vector<std::string> seen;
    for (const char* room : {"3", "5", "7", "1", "9999"}) {
        seen.push_back(send({kRoom, Encode({{"Request", "GetRoomDataONLINE"}, {"RoomID", room}})}));
    }
    seen.push_back(send({kRoom, "Request=RoomsOnline"}));
    seen.push_back(send({kRoom, "Request=GetRooms"}));
    return seen;
}

// An account as its sign-in answer shows it: id, nickname, skin and pet.
std::string AccountText(const gameserver::SignInResult& result) {
    // Both overloads write the same "id|nickname|skin|pet", so an account read from the store can
    // be compared with one read from a sign-in answer.
    if (result.outcome != gameserver::SignInOutcome::Verified) return "not signed in: " + std::to_string(int(result.outcome));
    return std::to_string(result.account.userId) + "|" + result.account.nickname + "|" +
           std::to_string(result.account.skin) + "|" + std::to_string(result.account.pet);
}

std::string AccountText(const std::string& authAnswer) {
    const std::vector<std::string> parts = text::Split(text::Split(authAnswer, '?').back(), '|');
    // Checked before any part is used; the whole answer goes into the text so that a failed
    // comparison shows it.
    if (!authAnswer.starts_with("Auth?") || parts.size() < 5) return "not signed in: " + authAnswer;
    return parts[0] + "|" + parts[2] + "|" + parts[3] + "|" + parts[4];
}

// ---- the kinds of malformed request ----

struct Generator {
    // A reference, so the scene has to outlive the generator and must not change while requests
    // are made.
    const Scene& scene;
    // The single source of chance. Adding, removing or reordering a draw changes every request
    // after it. The distributions are not fixed by the C++ standard, so another standard library
    // may produce other requests from the same seed.
    std::mt19937 rng;

    // Gives 0 to n - 1, so n must be at least 1; Between includes both ends.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    const Player& Someone() { return scene.players[static_cast<std::size_t>(Below(2))]; }  // A or B: in room 3
    std::string Repeat(char c, int low, int high) { return std::string(static_cast<std::size_t>(Between(low, high)), c); }
    template <typename T>
    const T& Pick(const std::vector<T>& from) {
        // The list must not be empty, as Below(0) has no value to give.
        return from[static_cast<std::size_t>(Below(static_cast<int>(from.size())))];
    }
    // The sign-in of A or B with the right password.
    Request OwnAuth() {
        const Player& p = Someone();
        return Auth(p.login, p.password);
    }
    // A report of A or B carrying a new look, so that a refusal that still saved it would show.
    Request ReportWith(const Player& p, const std::string& onlineData, std::string_view roomId = "3") {
        return Report(p, roomId, onlineData);
    }
};

// One way of being malformed. Whatever make draws has to be refused, so an edge value that the
// server accepts would fail the test on some draws.
struct Kind {
    const char* name;
    std::function<Request(Generator&)> make;
    // Left out of the in-process run, which passes bodies straight to HandleBody with no HTTP in
    // between.
    bool overHttpOnly = false;
    // Wrong passwords lock out the login and the sending address once five are used up.
    bool failsSignIn = false;
};

std::string InvalidUtf8(Generator& g) {
    static const std::vector<std::string> kBroken = {
        "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xE2\x82", "\xFF", "\xF0\x9F\x98", "\xC2",
    };
    // The text behind the broken bytes means a cut-off sequence is followed by a letter and not by
    // the end of the value.
    return "ok" + g.Pick(kBroken) + "ok";
}

const std::vector<Kind>& Kinds() {
    // Built once and never changed, so the Kind pointers handed out by MalformedRequests stay
    // valid.
    static const std::vector<Kind> kinds = {
        {"truncated inside a percent escape",
         [](Generator& g) {
             // The report ends in "%", which travels as "%25".
             const Player& p = g.Someone();
             Request r = g.ReportWith(p, OnlineData(p.nickname, "", "5|2|1"));
             // Cutting one character leaves "%2" at the end, cutting two leaves a bare "%".
             r.body.resize(r.body.size() - static_cast<std::size_t>(g.Between(1, 2)));
             return r;
         }},
        {"truncated before the last field is complete",
         [](Generator& g) {
             const Player& p = g.Someone();
             std::string body = Encode(RoomFields(p, "UpdateUserONLINE", "3")) + "&ONLINEDATA";
             // "&ONLINEDATA" has 11 characters and at most 8 are cut, so what remains runs from
             // "&ON" to the full name, always without a "=".
             body.resize(body.size() - static_cast<std::size_t>(g.Below(9)));
             return Request{kRoom, body};
         }},
        {"truncated sign-in", [](Generator& g) {
             std::string body = g.OwnAuth().body;
             // Keeps 1 to 9 characters from "&Password" on: from a lone "&" to the whole name, but
             // never the "=" or the value.
             body.resize(body.find("&Password") + static_cast<std::size_t>(g.Between(1, 9)));
             return Request{kUser, body};
         }},
        {"huge login", [](Generator& g) { return Auth(g.Repeat('L', 65, 20'000), "0123456789abcdef"); }},
        {"huge password", [](Generator& g) { return Auth("NEWLOGIN" + std::to_string(g.Below(100)), g.Repeat('p', 129, 20'000)); }},
        {"huge report",
         [](Generator& g) {
             const Player& p = g.Someone();
             // 16 to 40 KiB, below the sizes of "body over the limit", so this kind runs in
             // process too.
             return g.ReportWith(p, OnlineData(p.nickname, "", "6|1|1", g.Repeat('1', 16 * 1024, 40 * 1024)));
         }},
        {"huge room-state text",
         [](Generator& g) {
             const Player& p = g.Someone();
             // The shortest draws, 257 bytes for a value and 65 for a name, must already be more
             // than the server accepts.
             const std::string change = g.Below(2) ? "Color|" + g.Repeat('v', 257, 3000) : g.Repeat('n', 65, 3000) + "|x";
             return g.ReportWith(p, OnlineData(p.nickname, change, "7|1|1"));
         }},
        {"invalid UTF-8 in room state",
         [](Generator& g) {
             const Player& p = g.Someone();
             // The broken text lands in the value or in the name, so both have to be checked.
             const std::string change = g.Below(2) ? "Color|" + InvalidUtf8(g) : InvalidUtf8(g) + "|blue";
             return g.ReportWith(p, OnlineData(p.nickname, change, "8|1|1"));
         }},
        {"invalid UTF-8 in a login", [](Generator& g) { return Auth("LOGIN" + InvalidUtf8(g), "0123456789abcdef"); }},
        {"control character in room state",
         [](Generator& g) {
             static const std::vector<std::string> kControls = {"\x01", "\x7F", "\n", "\t", "\xC2\x85", "\xC2\x9F"};
             const Player& p = g.Someone();
             // The character sits inside "red", the value A already set. A server that merely
             // dropped it would give a normal answer and fail the test.
             return g.ReportWith(p, OnlineData(p.nickname, "Color|re" + g.Pick(kControls) + "d", "9|1|1"));
         }},
        {"separator in a login", [](Generator& g) {
             static const std::vector<char> kSeparators = {'|', '#', '/', '?', '!', '@', '&', ' '};
             std::string login = "SEPARATED" + std::to_string(g.Below(1000));
             // The position is below the length, so the separator comes first or inside but never
             // last: "SEPARATED7" has ten characters and allows positions 0 to 9.
             login.insert(static_cast<std::size_t>(g.Below(static_cast<int>(login.size()))), 1, g.Pick(kSeparators));
             return Auth(login, "0123456789abcdef");
         }},
        {"separator in the profile nickname",
         [](Generator& g) {
             // "|" and "%" are missing on purpose of the format: they would change the number of
             // parts, which another kind covers.
             static const std::vector<std::string> kSeparators = {"#", "^", "?", "/", "&", "*"};
             const Player& p = g.Someone();
             return g.ReportWith(p, OnlineData(p.nickname + g.Pick(kSeparators) + "x", "", "2|2|1"));
         }},
        {"separator in the tick list",
         [](Generator& g) {
             static const std::vector<std::string> kSeparators = {"#", "^", "?", "%"};
             const Player& p = g.Someone();
             // With "%" the report has four sections instead of three: "N|3|3|1", "1|2|3", "4_&"
             // and an empty one.
             return g.ReportWith(p, OnlineData(p.nickname, "", "3|3|1", "1|2|3" + g.Pick(kSeparators) + "4_&"));
         }},
        {"nickname of another player",
         [](Generator& g) { return g.ReportWith(g.scene.a(), OnlineData(g.scene.b().nickname, "", "2|4|1")); }},
        {"wrong part counts",
         [](Generator& g) {
             const Player& p = g.Someone();
             // Appended directly to the nickname. In order: no look at all, no third section, a
             // look one number short, a look one number long, a fourth section, and a change that
             // has a name but no value.
             static const std::vector<std::string> kReports = {"%1|2_&%", "|0|-1|1%1|2_&", "|0|-1%1_&%", "|0|-1|1|9%1_&%",
                                                               "|0|-1|1%1_&%Color|red%", "|0|-1|1%1_&%Color"};
             return g.ReportWith(p, p.nickname + g.Pick(kReports));
         }},
        {"wrong types",
         [](Generator& g) {
             const Player& p = g.Someone();
             switch (g.Below(4)) {
                 case 0: {
                     Fields f = RoomFields(p, "JoinRoom", "three");
                     return Request{kRoom, Encode(f)};
                 }
                 case 1: {
                     Fields f = RoomFields(p, "JoinRoom", "3");
                     // Field 2 is the UserID, so 12 becomes "user12".
                     f[2].value = "user" + f[2].value;
                     return Request{kRoom, Encode(f)};
                 }
                 case 2: return g.ReportWith(p, OnlineData(p.nickname, "", "x|-1|1"));
                 default: return g.ReportWith(p, OnlineData(p.nickname, "", "0|-1|1.5"));
             }
         }},
        {"unknown room",
         [](Generator& g) {
             // The scene treats 1 to 9999 as room numbers, so 0 and 10000 lie just outside. 65539
             // is 65536 + 3 and would become room 3, where A and B are, if it were cut to 16 bits.
             static const std::vector<std::string> kRooms = {"0", "10000", "-3", "65539", ""};
             const std::string& room = g.Pick(kRooms);
             switch (g.Below(3)) {
                 case 0: return Request{kRoom, Encode(RoomFields(g.Someone(), "JoinRoom", room))};
                 case 1: {
                     const Player& p = g.Someone();
                     return g.ReportWith(p, OnlineData(p.nickname), room);
                 }
                 default: return Request{kRoom, Encode({{"Request", "GetRoomDataONLINE"}, {"RoomID", room}})};
             }
         }},
        {"missing field",
         [](Generator& g) {
             const Player& p = g.Someone();
             Fields f = RoomFields(p, g.Below(2) ? "JoinRoom" : "LeaveRoom", "3");
             // LeaveRoom is sent without a RoomID. Dropping it first keeps the next line from
             // removing just that field and leaving a complete request.
             if (f[0].value == "LeaveRoom") f.pop_back();
             // Starts at index 1, so Request itself stays: five fields allow indexes 1 to 4.
             f.erase(f.begin() + 1 + g.Below(static_cast<int>(f.size()) - 1));
             // One third of the draws become a report without its data. The second draw turns a
             // third of the rest, 2/9 of all, into a sign-in without a password; the remaining 4/9
             // keep the request with the erased field.
             if (g.Below(3) == 0) {
                 f = RoomFields(p, "UpdateUserONLINE", "3");  // no ONLINEDATA
             } else if (g.Below(3) == 0) {
                 f = {{"Request", "Auth"}, {"Login", p.login}};
             }
             // The path follows the request name, so a sign-in is refused for the missing field
             // and not for arriving at the wrong script.
             return Request{f[0].value == "Auth" ? kUser : kRoom, Encode(f)};
         }},
        {"bad percent escape",
         [](Generator& g) {
             static const std::vector<std::string> kEscapes = {"%G1", "%4", "%%", "%-1", "%zz", "%"};
             Request r = g.OwnAuth();
             // Goes at the end of the login's value, where the next character is "&", so no
             // following digit can complete the escape: "%4" becomes "%4&Password".
             r.body.insert(r.body.find("&Password"), g.Pick(kEscapes));
             return r;
         }},
        {"duplicate field",
         [](Generator& g) {
             const Player& p = g.Someone();
             Fields f = RoomFields(p, "JoinRoom", "3");
             // The draw may be 3 again; a repeated field has to be refused even when both values
             // agree.
             f.push_back({"RoomID", std::to_string(g.Between(1, 9999))});
             if (g.Below(2)) f.push_back({"Password", "another"});
             return Request{kRoom, Encode(f)};
         }},
        {"empty value",
         [](Generator& g) {
             const Player& p = g.Someone();
             Fields f = RoomFields(p, "UpdateUserONLINE", "3");
             f.push_back({"ONLINEDATA", OnlineData(p.nickname, "", "4|4|1")});
             // Empties one of fields 1 to 5, Login to ONLINEDATA, and leaves the request name
             // alone.
             f[static_cast<std::size_t>(g.Between(1, 5))].value.clear();
             return Request{kRoom, Encode(f)};
         }},
        {"empty field name", [](Generator& g) { return Request{kUser, g.OwnAuth().body + "&=1"}; }},
        {"negative or overflowing number",
         [](Generator& g) {
             // 2147483648 is one past a signed 32-bit integer and 9223372036854775808 one past a
             // signed 64-bit one. "+1" and "01" could match a real id by value, so the spelling
             // has to be refused too.
             static const std::vector<std::string> kIds = {"-1",  "0",  "2147483648", "99999999999999999999",
                                                           "-0",  "+1", "01",         "9223372036854775808"};
             // 32768 and -32769 lie just outside a signed 16-bit integer. The last three are in
             // range by value and only spelled unusually.
             static const std::vector<std::string> kLooks = {"32768|-1|1", "0|-32769|1", "0|-1|99999999999", "-0|-1|1",
                                                             "00|-1|1", "0|+1|1"};
             const Player& p = g.Someone();
             if (g.Below(2)) {
                 Fields f = RoomFields(p, "JoinRoom", "3");
                 f[2].value = g.Pick(kIds);
                 return Request{kRoom, Encode(f)};
             }
             return g.ReportWith(p, OnlineData(p.nickname, "", g.Pick(kLooks)));
         }},
        {"number with text around it",
         [](Generator& g) {
             // A lenient parser such as std::stoi would read several of these as plain 3, the room
             // the player is already in.
             static const std::vector<std::string> kNumbers = {"3x", "3 ", " 3", "3\t", "3.0", "3e0", "0x3", "３"};
             const Player& p = g.Someone();
             switch (g.Below(3)) {
                 case 0: return Request{kRoom, Encode(RoomFields(p, "JoinRoom", g.Pick(kNumbers)))};
                 case 1: {
                     Fields f = RoomFields(p, "JoinRoom", "3");
                     // Drops the first byte and puts the rest behind the real id: for id 7, "3x"
                     // gives "7x", while " 3" gives "73", a clean number that is not this
                     // player's.
                     f[2].value += g.Pick(kNumbers).substr(1);
                     // The id must not remain the right one, or the request would be valid.
                     if (f[2].value == std::to_string(p.userId)) f[2].value += "+";
                     return Request{kRoom, Encode(f)};
                 }
                 default: return g.ReportWith(p, OnlineData(p.nickname, "", g.Pick(kNumbers) + "|-1|1"));
             }
         }},
        {"wrong password for a room request",
         [](Generator& g) {
             // The second one has the right length and differs from a real password only in its
             // last character.
             static const std::vector<std::string> kWrong = {"notthepassword", "0123456789abcdef0123456789abcdeX"};
             // Aimed at C, whom Someone() never picks. A lock-out of C's login therefore leaves
             // A's and B's requests to be judged on their own. C is in room 7, so a JoinRoom or
             // LeaveRoom that got through would show in the snapshots.
             Fields f = RoomFields(g.scene.c(), g.Below(2) ? "JoinRoom" : "LeaveRoom", "3");
             f[3].value = g.Pick(kWrong);
             if (f[0].value == "LeaveRoom") f.pop_back();
             return Request{kRoom, Encode(f)};
         },
         false, true},
        {"wrong password for a sign-in",
         [](Generator& g) { return Auth(g.scene.c().login, "wrong" + std::to_string(g.Below(2))); }, false, true},
        {"another user's id",
         [](Generator& g) {
             Fields f = RoomFields(g.scene.a(), g.Below(2) ? "JoinRoom" : "UpdateUserONLINE", "7");
             // Login and password are A's and correct. Room and nickname fit C, so the id that
             // does not belong to the login is what has to be noticed.
             f[2].value = std::to_string(g.scene.c().userId);
             if (f[0].value == "UpdateUserONLINE") f.push_back({"ONLINEDATA", OnlineData(g.scene.c().nickname)});
             return Request{kRoom, Encode(f)};
         }},
        {"login nobody has",
         [](Generator& g) {
             // Keeps A's id, nickname and password and changes the login alone.
             Player ghost = g.scene.a();
             ghost.login = g.Pick(g.scene.unusedLogins);
             return g.ReportWith(ghost, OnlineData(ghost.nickname));
         }},
        {"too many room parameters",
         [](Generator& g) {
             std::string changes;
             // Builds "P0|1&P1|1&...&P65|1": 66 well-formed parameters, where only the number is
             // too high.
             for (int i = 0; i < 66; ++i) changes += (i ? "&" : "") + std::string("P") + std::to_string(i) + "|1";
             const Player& p = g.Someone();
             return g.ReportWith(p, OnlineData(p.nickname, changes, "5|5|1"));
         }},
        {"too many fields",
         [](Generator& g) {
             Fields f = RoomFields(g.Someone(), "JoinRoom", "7");
             // Five fields and twelve extras make 17. The JoinRoom itself is valid and would move
             // A or B from room 3 to 7 if accepted.
             for (int i = 0; i < 12; ++i) f.push_back({"Extra" + std::to_string(i), "1"});
             return Request{kRoom, Encode(f)};
         }},
        {"unknown or misplaced request name",
         [](Generator& g) {
             switch (g.Below(4)) {
                 case 0: return Request{kRoom, "Request=DropAllRooms"};
                 // A complete JoinRoom with the right password, refused only because it arrives at
                 // the user script.
                 case 1: return Request{kUser, Encode(RoomFields(g.Someone(), "JoinRoom", "3"))};
                 case 2: return Request{kSetuper, "Login=x&Request=Config"};
                 default: return Request{kRoom, ""};
             }
         }},
        {"unknown script", [](Generator& g) {
             // An unknown script in the known folder, or a known script name in another folder;
             // the body would be valid at the right path.
             return Request{g.Below(2) ? "/drivetown/admin.php" : "/other/roomcontroller.php",
                            Encode(RoomFields(g.Someone(), "JoinRoom", "3"))};
         }},
        {"body over the limit",
         [](Generator& g) {
             const Player& p = g.Someone();
             // The server may answer and close before 70 to 100 KiB are written, which Exchange in
             // the loopback client allows for.
             return g.ReportWith(p, OnlineData(p.nickname, "", "1|1|1", g.Repeat('2', 70 * 1024, 100 * 1024)));
         },
         true},
    };
    return kinds;
}

// Every answer that refuses: a "!" text, or a payload beginning with "!" where the protocol puts
// the refusal there.
bool Refused(const std::string& answer) {
    if (answer.starts_with("!")) return true;
    // "JoinRoom?!..." counts as refused. If "?" is the last character, compare sees an empty piece
    // and the result is false. The "no connection" and "no answer" texts of the HTTP sender do not
    // count, so a lost reply fails the test.
    const std::size_t mark = answer.find('?');
    return mark != std::string::npos && answer.compare(mark + 1, 1, "!") == 0;
}

// The requests, the same for every run: wrong passwords last where they lock out the one
// address every request comes from, since what follows them would be refused for that alone.
std::vector<std::pair<const Kind*, Request>> MalformedRequests(const Scene& scene, bool overHttp) {
    std::vector<const Kind*> usable;
    for (const Kind& kind : Kinds()) {
        if (overHttp || !kind.overHttpOnly) usable.push_back(&kind);
    }
    // The seed is fixed, but the two tests choose among 32 and 33 kinds, so their sequences differ
    // from each other.
    Generator g{scene, std::mt19937(20261224)};
    std::vector<std::pair<const Kind*, Request>> requests;
    for (int i = 0; i < kRequests; ++i) {
        const Kind* kind = usable[static_cast<std::size_t>(g.Below(static_cast<int>(usable.size())))];
        requests.emplace_back(kind, kind->make(g));
    }
    if (overHttp) {
        // Stable, so both groups keep the order in which they were drawn.
        std::stable_partition(requests.begin(), requests.end(), [](const auto& r) { return !r.first->failsSignIn; });
    }
    return requests;
}

void ExpectEveryOneRefused(const std::vector<std::pair<const Kind*, Request>>& requests, const Sender& send) {
    std::map<std::string, int> perKind;
    for (const auto& [kind, request] : requests) {
        const std::string answer = send(request);
        ++perKind[kind->name];
        // An expectation and not an assertion, so one run lists every request that was not
        // refused. Texts are cut to 300 characters because bodies can reach 100 KiB.
        EXPECT_TRUE(Refused(answer)) << kind->name << ": " << request.path << " " << request.body.substr(0, 300)
                                     << "\nanswered: " << answer.substr(0, 300);
    }
    // Guards the generator itself: without these counts the test could pass while hardly trying
    // some kinds. Counting goes by name, so two kinds must not share one.
    EXPECT_GE(perKind.size(), 20u);
    for (const auto& [name, count] : perKind) EXPECT_GE(count, 10) << name;
}

TEST(MalformedRequests, InProcessEveryOneIsRefusedAndNothingChanges) {
    // Declared first and so destroyed last, after the store that has its database in it.
    servertest::TempDir dir;
    auto accounts = gameserver::SqliteAccountStore::Open(dir.File("accounts.db"), servertest::kTestCost);
    ASSERT_TRUE(accounts);
    gameserver::GameServerOptions options;
    options.playerTimeout = 24h;  // nobody leaves for silence while the snapshots are compared
    gameserver::GameServer server(*accounts, options);
    servertest::LogCapture quiet;
    const TimePoint start = Clock::now();
    TimePoint now = start;
    const Sender send = [&](const Request& r) {
        // Simulated time moves a millisecond per request, so the whole run covers only seconds and
        // no lock-out runs out because the machine is slow.
        now += 1ms;
        // No address: only the login that gets wrong passwords is locked out, so the other
        // requests are refused for their own faults.
        return server.HandleBody(r.path, r.body, now);
    };

    Scene scene;
    BuildScene(scene, send);
    const auto accountsSeen = [&] {
        std::vector<std::string> seen;
        for (const Player& p : scene.players) seen.push_back(AccountText(send(Auth(p.login, p.password))));
        for (const std::string& login : scene.unusedLogins) {
            // Asked of the store directly, because an Auth through the server signs up a new
            // login, as BuildScene relies on.
            seen.push_back(AccountText(accounts->SignIn(login, "0123456789abcdef", false)));
        }
        return seen;
    };
    const std::vector<std::string> roomsBefore = RoomsSeen(send);
    const std::vector<std::string> accountsBefore = accountsSeen();
    // Makes sure the snapshot holds real room data; two equal error answers would otherwise pass
    // as unchanged.
    ASSERT_THAT(roomsBefore[0], ::testing::HasSubstr("Color|red^"));

    ExpectEveryOneRefused(MalformedRequests(scene, false), send);

    // Compared before the clock is moved forward, and before the players sign in again.
    EXPECT_EQ(RoomsSeen(send), roomsBefore);
    // Past every lock-out the wrong passwords earned, so the right ones sign in again.
    now = start + 10min;
    EXPECT_EQ(accountsSeen(), accountsBefore);
}

TEST(MalformedRequests, OverHttpEveryOneIsRefusedAndNothingChanges) {
    if (!servertest::ServerChild::Built()) GTEST_SKIP() << "drivetown-server is not built: " DRIVETOWN_SERVER_BINARY;
    servertest::TempDir dir;
    const std::string database = dir.File("accounts.db");
    servertest::ServerChild child(dir.File("server.log"),
                                  {"--port", "0", "--db", database, "--player-timeout", "3600"});
    // Port 0 lets the system choose a free one; the number actually in use is learned here, and 0
    // means the server did not come up.
    const unsigned short port = child.WaitUntilListening();
    ASSERT_NE(port, 0) << child.Output();

    // Lives outside the sender so that one connection serves many requests while the server keeps
    // it open.
    std::unique_ptr<servertest::LoopbackClient> client;
    const Sender send = [&](const Request& r) -> std::string {
        if (!client) {
            client = std::make_unique<servertest::LoopbackClient>(port);
            if (!client->Connect()) return "no connection: " + client->error();
        }
        servertest::HttpReply reply = client->Post(r.path, r.body);
        // The server closes a connection after a request it cannot read; the next one opens anew.
        if (reply.status == 0 || !reply.keepAlive) client.reset();
        if (reply.status == 0) return "no answer: " + reply.error;
        return reply.body;
    };

    Scene scene;
    BuildScene(scene, send);
    std::vector<std::string> accountsBefore;
    // Has to happen now: after the wrong passwords at the end, this address can no longer sign in.
    for (const Player& p : scene.players) accountsBefore.push_back(AccountText(send(Auth(p.login, p.password))));
    const std::vector<std::string> roomsBefore = RoomsSeen(send);

    ExpectEveryOneRefused(MalformedRequests(scene, true), send);
    EXPECT_EQ(RoomsSeen(send), roomsBefore);

    // The loopback address is locked out by now, so the accounts are read from the file the
    // server kept them in.
    ASSERT_EQ(child.Stop(SIGTERM), 0) << child.Output();
    // A thousand refusals, and no line shows what identifies a player or proves who he is.
    const std::string output = child.Output();
    // Shows that refusals were logged at all, so the checks below are not satisfied by an empty
    // log.
    EXPECT_THAT(output, ::testing::HasSubstr("refused"));
    for (const Player& p : scene.players) {
        EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr(p.login)));
        EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr(p.password)));
    }
    auto store = gameserver::SqliteAccountStore::Open(database, servertest::kTestCost);
    ASSERT_TRUE(store);
    std::vector<std::string> accountsAfter;
    // Signing in at the store bypasses the server and its lock-outs, and AccountText gives the
    // same form as the sign-in answers kept from before.
    for (const Player& p : scene.players) accountsAfter.push_back(AccountText(store->SignIn(p.login, p.password, false)));
    EXPECT_EQ(accountsAfter, accountsBefore);
    for (const std::string& login : scene.unusedLogins) {
        EXPECT_EQ(store->SignIn(login, "0123456789abcdef", false).outcome, gameserver::SignInOutcome::UnknownLogin);
    }
    // The "huge password" kind draws its logins from NEWLOGIN0 to NEWLOGIN99, so these hundred
    // cover each one it can have tried.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(store->SignIn("NEWLOGIN" + std::to_string(i), "0123456789abcdef", false).outcome,
                  gameserver::SignInOutcome::UnknownLogin);
    }
}

}  // namespace
