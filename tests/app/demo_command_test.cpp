#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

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
        RunProgram(DRIVETOWN_BINARY, {"demo", "--clients", "3", "--seconds", "15", "--json", home.File("summary.json"), "--plot",
                                    home.File("plot.png")},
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
    // The plot: the city from above, with real paths and copies drawn in the clients' colours.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(home.File("plot.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 800);
    auto count = [&](int r, int g, int b) {
        int n = 0;
        for (int i = 0; i < width * height; ++i) n += pixels[i * 3] == r && pixels[i * 3 + 1] == g && pixels[i * 3 + 2] == b;
        return n;
    };
    EXPECT_GT(count(70, 72, 78), 10000) << "streets";
    EXPECT_GT(count(196, 196, 188), 10000) << "blocks";
    const int lines = count(230, 40, 40) + count(40, 90, 240) + count(240, 200, 20);
    const int copies = count(255, 170, 160) + count(160, 190, 255) + count(255, 240, 150);
    EXPECT_GT(lines, 100) << "real paths";
    EXPECT_GT(copies, 20) << "remote copies";
    stbi_image_free(pixels);
    EXPECT_THAT(run.out, HasSubstr("Plot in " + home.File("plot.png") + ": client 1 red"));
    // the clients keep their profiles in a scratch folder, never among the user's
    EXPECT_TRUE(std::filesystem::is_empty(home.path / "data"));
}

}  // namespace
