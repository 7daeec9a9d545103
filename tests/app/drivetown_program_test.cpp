/*
 * Starts the drivetown binary with good and bad flags, each time in a fresh GameHome, and checks
 * the exit code, the error line and the files left behind. The refusal tests take a Snapshot
 * before and after the run and compare the two, so a refused start may not add, change or remove a
 * file. The last test holds a profile's store open in the test process itself while the program
 * tries to use the same profile.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backends/settings_sqlite.h"
#include "program_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The flags go straight to the binary, with no subcommand such as play or net before them.
Outcome RunGame(const std::vector<std::string>& args, const TempDir& home) {
    return RunProgram(DRIVETOWN_BINARY, args, home);
}

// Every entry under the directory with a short mark of its contents ("/" for a directory).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Keyed by path relative to the root and sorted, so two snapshots compare equal whatever order
    // the directory is walked in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string& mark = entries[fs::relative(entry.path(), root).string()];
        if (entry.is_directory()) {
            mark = "/";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // The 18 bytes of no-certificate.pem give "18 bytes, hash ...". The hash need only be
        // stable within this process, as both snapshots are taken in the same test. Times and
        // permissions are not compared.
        mark = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return entries;
}

// A place to run the game in: a home and a data folder, both empty, beside the files a case needs.
struct GameHome {
    TempDir dir;
    GameHome() {
        fs::create_directories(dir.path / "home");
        fs::create_directories(dir.path / "data");
        // This file lacks the PEM markers and is refused. The next one has them around a short
        // body, which is enough for the run with good flags. Each temporary stream closes at the
        // end of its statement, so the files are complete before a run.
        std::ofstream(dir.path / "no-certificate.pem") << "not a certificate\n";
        std::ofstream(dir.path / "ca.pem") << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    }
};

struct RefusedCase {
    std::vector<std::string> args;  // "@" is replaced by the home's folder
    std::string error;              // the whole error line, without its newline
};
// --seconds and --frame must be above zero and finite, and a trailing letter as in "8s" is refused
// too. --profile-wait may be 0 but has an upper bound, so its bad values lie on both sides of the
// range.
const RefusedCase kRefused[] = {
    {{"--seconds", "0"}, "drivetown: --seconds: expected a positive number of seconds, got \"0\""},
    {{"--seconds", "-1"}, "drivetown: --seconds: expected a positive number of seconds, got \"-1\""},
    {{"--seconds", "nan"}, "drivetown: --seconds: expected a positive number of seconds, got \"nan\""},
    {{"--seconds", "inf"}, "drivetown: --seconds: expected a positive number of seconds, got \"inf\""},
    {{"--seconds", "8s"}, "drivetown: --seconds: expected a positive number of seconds, got \"8s\""},
    {{"--frame", "0"}, "drivetown: --frame: expected a positive number of seconds, got \"0\""},
    {{"--frame", "nan"}, "drivetown: --frame: expected a positive number of seconds, got \"nan\""},
    {{"--profile-wait", "-1"}, "drivetown: --profile-wait: expected a number of seconds from 0 to 3600, got \"-1\""},
    {{"--profile-wait", "1e300"},
     "drivetown: --profile-wait: expected a number of seconds from 0 to 3600, got \"1e300\""},
    {{"--ca-file", "@/missing.pem"},
     "drivetown: --ca-file: cannot read the CA file \"@/missing.pem\": No such file or directory"},
    {{"--ca-file", "@/home"}, "drivetown: --ca-file: cannot read the CA file \"@/home\": Is a directory"},
    {{"--ca-file", "@/no-certificate.pem"},
     "drivetown: --ca-file: the CA file \"@/no-certificate.pem\" holds no PEM certificate"},
};

// Turns "@/missing.pem" into the home's path followed by "/missing.pem". The search restarts from
// the front after each replacement, so the home's path itself must hold no '@'.
std::string WithHome(std::string text, const GameHome& home) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, home.dir.path.string());
    return text;
}

TEST(DrivetownProgram, BadFlagsStopItWithOneLineBeforeAnyFileIsMade) {
    for (const RefusedCase& c : kRefused) {
        GameHome home;
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(WithHome(arg, home));
        // Reads two arguments, so each row of kRefused needs at least a flag and its value.
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto before = Snapshot(home.dir.path);
        const Outcome run = RunGame(args, home.dir);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.err, WithHome(c.error, home) + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Snapshot(home.dir.path), before);
    }
}

TEST(DrivetownProgram, ProfileNameOutsideOneSegmentIsRefusedAndNothingIsWritten) {
    // Covers climbing paths, dots, the empty name, separators, an absolute path, a space, letters
    // outside ASCII, and 65 characters, one more than the limit of 64.
    const std::string refused[] = {"../../x", "..", ".", "", "a/b", "/tmp/x", "x y", "Игрок", std::string(65, 'p')};
    for (const std::string& profile : refused) {
        SCOPED_TRACE("--profile \"" + profile + "\"");
        GameHome home;
        // Deep enough that "../../x" would still land inside the temporary folder.
        fs::create_directories(home.dir.path / "data" / "deep");
        const auto before = Snapshot(home.dir.path);
        const Outcome run = RunGame({"--seconds", "0.1", "--profile", profile}, home.dir);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.err, "drivetown: --profile: expected a profile name of 1 to 64 letters, digits, '-' and '_', got \"" +
                               profile + "\"\n");
        EXPECT_EQ(Snapshot(home.dir.path), before);
    }
}

// 0.1 s in frames of 0.05 s makes the 2 frames expected below. The settings file must then lie
// under the named profile, demo-2.
TEST(DrivetownProgram, GoodFlagsRunTheSampleOnTheNamedProfile) {
    GameHome home;
    const Outcome run = RunGame({"--seconds", "0.1", "--frame", "0.05", "--profile", "demo-2", "--ca-file",
                             home.dir.File("ca.pem"), "--profile-wait", "0"},
                            home.dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Run finished after 2 frames"));
    EXPECT_TRUE(fs::is_regular_file(home.dir.path / "data" / "drivetown" / "demo-2" / "settings.db"));
}

TEST(DrivetownProgram, ProfileInUseIsOneLineAndANonZeroExit) {
    GameHome home;
    std::optional<std::string> path;
    {
        // Gives ProfilePath the same data folder that Exec gives the program, so both arrive at
        // the same file. The variable is needed only for this one call.
        ScopedEnv dataHome("XDG_DATA_HOME", home.dir.File("data").c_str());
        path = engine::SqliteSettingsStore::ProfilePath("default");
    }
    ASSERT_TRUE(path);
    // Stays open to the end of the test, which is what keeps the profile in use during the run.
    auto held = engine::SqliteSettingsStore::Open(*path);
    ASSERT_NE(held.store, nullptr);
    held.store->Set("Money", 120);
    // Taken after the test has opened and written its own store, so those files belong to the
    // state that must not change.
    const auto before = Snapshot(home.dir.path);

    const Outcome run = RunGame({"--seconds", "0.1", "--profile-wait", "0.1"}, home.dir);
    EXPECT_EQ(run.exitCode, 75);  // EX_TEMPFAIL: the same command works once the other run ends
    EXPECT_EQ(run.err, "drivetown: profile in use: \"default\" is held by another process (" + *path + ")\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(home.dir.path), before);
    // The refused run must leave the holder's value as it was and the store still readable.
    EXPECT_EQ(held.store->Get("Money"), engine::SettingValue(120));
}

}  // namespace
