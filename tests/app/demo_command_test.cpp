#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run.h"
#include "support/temp_dir.h"

namespace {

using ::testing::HasSubstr;

int Count(const std::string& text, const std::regex& pattern) {
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// Three autopiloted clients against the server in the program: each sees both others, and every
// pair has a finite delay and finite distances.
TEST(DemoCommand, EveryClientSeesEveryOtherWithFiniteDistances) {
    TempDir home;
    std::filesystem::create_directories(home.path / "home");
    std::filesystem::create_directories(home.path / "data");
    const Outcome run =
        RunProgram(DRIVETOWN_BINARY, {"demo", "--clients", "3", "--seconds", "15", "--json", home.File("summary.json")},
                   home);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Every client saw every other one.\n"));
    // a line per client per second
    EXPECT_GE(Count(run.out, std::regex(R"(\] client 2 \(\S+\) room \S+ at )")), 13) << run.out;

    std::ifstream in(home.path / "summary.json");
    const std::string json{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(Count(json, std::regex(R"("saw": true)")), 6) << json;
    EXPECT_EQ(Count(json, std::regex(R"("saw": false)")), 0) << json;
    EXPECT_EQ(Count(json, std::regex(R"(null)")), 0) << json;
    EXPECT_EQ(Count(json, std::regex(R"("meanDistance": [0-9]+\.[0-9]+)")), 6) << json;
    EXPECT_EQ(Count(json, std::regex(R"("maxDistance": [0-9]+\.[0-9]+)")), 6) << json;
    EXPECT_THAT(json, HasSubstr("\"everyoneSawEveryone\": true"));
    // the clients keep their profiles in a scratch folder, never among the user's
    EXPECT_TRUE(std::filesystem::is_empty(home.path / "data"));
}

}  // namespace
