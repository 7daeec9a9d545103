#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_run.h"
#include "support/temp_dir.h"

namespace {

// The program opens the delivery level by its build index and lets the autopilot drive it
// headless (the whole run is in-process, on the virtual clock, in the level's own tests).
TEST(DeliveryPlay, TheProgramPlaysTheDeliveryLevelWithTheAutopilot) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "home");
    std::filesystem::create_directories(dir.path / "data");
    const Outcome run =
        RunProgram(DRIVETOWN_BINARY, {"play", "--scene", "5", "--autopilot", "--headless", "--seconds", "2.5"}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A room of its own like every playable scene; with no server it is not signed in.
    EXPECT_THAT(run.out, testing::HasSubstr("[2.0 s] not signed in"));
}

}  // namespace
