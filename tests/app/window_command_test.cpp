#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct WindowHome : ::testing::Test {
    TempDir dir;
    WindowHome() {
        fs::create_directories(dir.path / "home");
        fs::create_directories(dir.path / "data");
    }
    // The program with DISPLAY naming a display that is not there.
    Outcome RunWithDeadDisplay(std::vector<std::string> args) {
        args.insert(args.begin(), {"DISPLAY=:4711", DRIVETOWN_BINARY});
        return RunProgram("/usr/bin/env", args, dir);
    }
};

TEST_F(WindowHome, TheWindowsOptionsHaveTheirHelp) {
    const struct {
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {{"--help"}, "screenshot"},
        {{"--help"}, "--headless"},
        {{"play", "--help"}, "--headless"},
        {{"screenshot", "--help"}, "--out"},
        {{"screenshot", "--help"}, "--width"},
        {{"demo", "--help"}, "--window"},
        {{"demo", "--help"}, "--screenshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.mentions);
        const Outcome run = RunProgram(DRIVETOWN_BINARY, c.args, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.mentions));
    }
}

TEST_F(WindowHome, AScreenshotWithoutADisplaySaysHowToGetOneAndWritesNothing) {
    const std::string out = dir.File("shot.png");
    const Outcome run = RunProgram(DRIVETOWN_BINARY, {"screenshot", "--out", out, "--seconds", "0.1"}, dir);
    EXPECT_EQ(run.exitCode, 69);  // EX_UNAVAILABLE
    EXPECT_THAT(run.err, HasSubstr("no display"));
    EXPECT_THAT(run.err, HasSubstr("xvfb-run"));
    EXPECT_FALSE(fs::exists(out));
    // The demo asked for a picture or a window stops before it starts anything.
    for (const char* option : {"--window", "--screenshot"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args{"demo", "--seconds", "1", option};
        if (std::string(option) == "--screenshot") args.push_back(out);
        const Outcome demo = RunProgram(DRIVETOWN_BINARY, args, dir);
        EXPECT_EQ(demo.exitCode, 69);
        EXPECT_THAT(demo.err, HasSubstr("no window for the demo: no display"));
        EXPECT_THAT(demo.out, Not(HasSubstr("Server on")));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(WindowHome, BadScreenshotFlagsAreOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"screenshot"}, "--out is required"},
        {{"screenshot", "--out", "x.png", "--width", "0"}, "--width"},
        {{"screenshot", "--out", "x.png", "--height", "99999"}, "--height"},
        {{"screenshot", "--out", "x.png", "--seconds", "-1"}, "expected a positive number of seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome run = RunProgram(DRIVETOWN_BINARY, c.args, dir);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(WindowHome, PlayGoesOnHeadlessWhenTheDisplayCannotBeOpened) {
    const Outcome run = RunWithDeadDisplay({"play", "--seconds", "1.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("drivetown: no window ("));
    EXPECT_THAT(run.err, HasSubstr("playing headless"));
    EXPECT_THAT(run.out, HasSubstr("[1.0 s] not signed in"));
    // Told to stay headless, it does not try.
    const Outcome headless = RunWithDeadDisplay({"play", "--headless", "--seconds", "1.5"});
    EXPECT_EQ(headless.exitCode, 0) << headless.err;
    EXPECT_THAT(headless.err, Not(HasSubstr("no window")));
    EXPECT_THAT(headless.out, HasSubstr("[1.0 s] not signed in"));
}

TEST_F(WindowHome, TheSampleRunGoesOnHeadlessWhenTheDisplayCannotBeOpened) {
    const Outcome run = RunWithDeadDisplay({"--seconds", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("playing headless"));
    const Outcome headless = RunWithDeadDisplay({"--headless", "--seconds", "0.5"});
    EXPECT_EQ(headless.exitCode, 0) << headless.err;
    EXPECT_THAT(headless.err, Not(HasSubstr("no window")));
}

}  // namespace
