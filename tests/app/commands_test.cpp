/*
 * Runs the built drivetown binary as a child process and checks its help texts, its refusals, the
 * net subcommands and the status lines of play. Each test makes its own PlayHome, so profiles,
 * settings and server accounts stay in a temporary folder. Tests that need a server start a
 * ChildServer first, check that its url is not empty and pass that url on. Status lines are parsed
 * by StatusLines into records in printed order, which FirstInRoom and FirstSaw search for the
 * first matching time.
 */
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backends/settings_sqlite.h"
#include "program_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// One status line of `drivetown play`.
struct Status {
    double time = 0;
    std::string nick;
    int userId = 0;
    // Printed as "-" while the client is in no room.
    std::string room;
    // Nicknames only; the printed positions must parse but are dropped.
    std::vector<std::string> remotes;
};

// Keeps only the lines that match as a whole, so a "not signed in" line gives no Status. For
// example "[2.0 s] signed in as Ann (7), room 1, players online 2, ping 30 ms, remote players: Bob
// (1.0, 0.5, -3.2)" gives time 2.0, nick Ann, userId 7, room 1 and remotes {Bob}.
std::vector<Status> StatusLines(const std::string& output) {
    static const std::regex line(R"(^\[([0-9.]+) s\] signed in as (\S+) \(([0-9]+)\), room (\S+), players online \S+, ping \S+( ms)?, remote players: (.*)$)");
    static const std::regex remote(R"((\S+) \((-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+)\))");
    std::vector<Status> lines;
    std::istringstream in(output);
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, line)) continue;
        Status status{std::stod(match[1]), match[2], std::stoi(match[3]), match[4], {}};
        // Group 5 is the optional " ms" after the ping, so the remote list is group 6. The string
        // must outlive the loop below, because the iterator points into it.
        const std::string remotes = match[6];
        for (std::sregex_iterator it(remotes.begin(), remotes.end(), remote), end; it != end; ++it) {
            status.remotes.push_back((*it)[1]);
        }
        lines.push_back(status);
    }
    return lines;
}

// The first time the client was in a room, and the first time it listed `other`.
std::optional<double> FirstInRoom(const std::vector<Status>& lines) {
    for (const Status& s : lines) {
        if (s.room != "-") return s.time;
    }
    return std::nullopt;
}
// Compares whole nicknames, and is empty when no line lists the other player.
std::optional<double> FirstSaw(const std::vector<Status>& lines, const std::string& other) {
    for (const Status& s : lines) {
        for (const std::string& nick : s.remotes) {
            if (nick == other) return s.time;
        }
    }
    return std::nullopt;
}

// Exec points HOME and XDG_DATA_HOME at these two folders, so they must exist before a program is
// run.
struct PlayHome {
    TempDir dir;
    PlayHome() {
        fs::create_directories(dir.path / "home");
        fs::create_directories(dir.path / "data");
    }
};

TEST(PlayCommand, EveryCommandHasItsHelp) {
    PlayHome home;
    const struct {
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {{"--help"}, "play"},
        {{"play", "--help"}, "--autopilot"},
        {{"play", "--help"}, "--game-folder"},
        {{"net", "--help"}, "rooms"},
        {{"net", "join", "--help"}, "ROOM"},
        {{"net", "config", "--help"}, "network configuration"},
        {{"demo", "--help"}, "--clients"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.mentions);
        const Outcome run = RunProgram(DRIVETOWN_BINARY, c.args, home.dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.mentions));
    }
}

// The wrong duration must give exactly one line on stderr; for the unknown scene only part of the
// message is fixed.
TEST(PlayCommand, BadPlayFlagsAreOneLine) {
    PlayHome home;
    const Outcome seconds = RunProgram(DRIVETOWN_BINARY, {"play", "--seconds", "0"}, home.dir);
    EXPECT_NE(seconds.exitCode, 0);
    EXPECT_EQ(seconds.err, "drivetown: --seconds: expected a positive number of seconds, got \"0\"\n");
    const Outcome scene = RunProgram(DRIVETOWN_BINARY, {"play", "--scene", "7", "--seconds", "1"}, home.dir);
    EXPECT_NE(scene.exitCode, 0);
    EXPECT_THAT(scene.err, HasSubstr("--scene: no scene 7"));
}

// The steps share one server and one profile, so their order matters: rooms is empty at first and
// lists 1/1 only after the join of room 1.
TEST(NetCommand, PrintsTheServersAnswersAndFailsOnARefusal) {
    PlayHome home;
    ChildServer server(DRIVETOWN_SERVER_BINARY, home.dir);
    ASSERT_FALSE(server.url.empty()) << server.program.Output();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // a regular expression of the whole output
        std::string err;
    } steps[] = {
        {{"config"}, 0, "Config: 2000%12%2\n", ""},
        {{"auth"}, 0, "Auth: [0-9]+\\|1\\|[a-z]+\\|0\\|-1\n", ""},
        {{"rooms"}, 0, "GetRooms: \n", ""},
        {{"join", "1"}, 0, "JoinRoom: 1\n", ""},
        {{"rooms"}, 0, "GetRooms: 1/1\n", ""},
        {{"join", "zz"}, 69, "", "drivetown: Error: Malformed room id\n"},
    };
    for (const auto& step : steps) {
        // Builds, for example, net join 1 --server followed by the child server's url.
        std::vector<std::string> args{"net"};
        args.insert(args.end(), step.args.begin(), step.args.end());
        args.insert(args.end(), {"--server", server.url});
        SCOPED_TRACE(step.args[0]);
        const Outcome run = RunProgram(DRIVETOWN_BINARY, args, home.dir);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.err;
        // The pattern must match the whole output, so the empty pattern of the refused join
        // demands an empty stdout.
        EXPECT_TRUE(std::regex_match(run.out, std::regex(step.out))) << run.out;
        EXPECT_EQ(run.err, step.err);
    }
    // Plain http to the child server on loopback works in the steps above, while this other host
    // is refused. The message shows the full address built from the given base.
    const Outcome insecure = RunProgram(DRIVETOWN_BINARY, {"net", "rooms", "--server", "http://example.com/"}, home.dir);
    EXPECT_EQ(insecure.exitCode, 69);
    EXPECT_EQ(insecure.err, "drivetown: Insecure server URL refused: http://example.com/drivetown/roomcontroller.php\n");
    // The server is still running, but with this game folder the command gets no answer it accepts
    // and ends at its 0.5 s limit, with the same exit code 69 as a refusal.
    const Outcome silent =
        RunProgram(DRIVETOWN_BINARY, {"net", "config", "--server", server.url, "--game-folder", "NONE", "--timeout", "0.5"},
                   home.dir);
    EXPECT_EQ(silent.exitCode, 69);
    EXPECT_EQ(silent.err, "drivetown: no answer from " + server.url + " within 0.5 s\n");
}

// Two players on separate profiles against one server see each other; a profile keeps its player.
TEST(PlayCommand, TwoPlayersSeeEachOtherAndAProfileKeepsItsPlayer) {
    PlayHome home;
    ChildServer server(DRIVETOWN_SERVER_BINARY, home.dir);
    ASSERT_FALSE(server.url.empty()) << server.program.Output();
    const std::string serverUrl = server.url;

    const std::vector<std::string> common{"play", "--server", serverUrl, "--seconds", "12", "--autopilot"};
    auto with = [&](const std::string& profile) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--profile", profile});
        return args;
    };
    // RunProgram returns only when its program has ended, so the first player runs in the
    // background to be on the server at the same time as the second.
    BackgroundProgram first(DRIVETOWN_BINARY, with("first"), home.dir, home.dir.File("first.log"));
    const Outcome second = RunProgram(DRIVETOWN_BINARY, with("second"), home.dir);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // WaitFor returns after 10 s even if the mark never came; the checks on the parsed lines below
    // then decide.
    first.WaitFor("[12.0 s]", std::chrono::seconds(10));

    const std::vector<Status> a = StatusLines(first.Output());
    const std::vector<Status> b = StatusLines(second.out);
    ASSERT_FALSE(a.empty()) << first.Output();
    ASSERT_FALSE(b.empty()) << second.out;
    // The last line of each run gives the player's identity; back() relies on the two checks for
    // empty lists above.
    const std::string nickA = a.back().nick, nickB = b.back().nick;
    EXPECT_NE(nickA, nickB);
    EXPECT_NE(a.back().userId, b.back().userId);
    const auto joinA = FirstInRoom(a), joinB = FirstInRoom(b);
    ASSERT_TRUE(joinA && joinB);
    // Three reporting periods of 2 s once both are in the room, a second for the status cadence.
    const double bothIn = std::max(*joinA, *joinB);
    const auto aSawB = FirstSaw(a, nickB), bSawA = FirstSaw(b, nickA);
    ASSERT_TRUE(aSawB) << first.Output();
    ASSERT_TRUE(bSawA) << second.out;
    // With joins at 2.0 s and 3.0 s, bothIn is 3.0 and each must have listed the other by 3.0 + 6
    // + 1 = 10.0 s, still inside the 12 s run.
    EXPECT_LE(*aSawB, bothIn + 3 * 2 + 1);
    EXPECT_LE(*bSawA, bothIn + 3 * 2 + 1);

    const auto path = home.dir.path / "data" / "drivetown" / "second" / "settings.db";
    {
        // The store lives only in this block. It must be closed before the next run, since an open
        // store holds the profile and the program would stop with "profile in use".
        auto store = engine::SqliteSettingsStore::Open(path.string());
        ASSERT_NE(store.store, nullptr);
        for (const char* key : {"C_UID", "MyNick", "UserID"}) {
            EXPECT_TRUE(store.store->Get(key).has_value()) << key;
        }
    }
    // Same server and same profile, so the nickname and user id must be those of the second
    // player's earlier run. Three seconds need only yield one signed-in status line.
    const Outcome again = RunProgram(DRIVETOWN_BINARY,
                                     {"play", "--server", serverUrl, "--seconds", "3", "--profile", "second"}, home.dir);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const std::vector<Status> c = StatusLines(again.out);
    ASSERT_FALSE(c.empty()) << again.out;
    EXPECT_EQ(c.back().nick, nickB);
    EXPECT_EQ(c.back().userId, b.back().userId);
}

}  // namespace
