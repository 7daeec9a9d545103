#include <gtest/gtest.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/program_run.h"
#include "render/scene_renderer.h"
#include "support/temp_dir.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    // Pixels inside the box [x0, x1) x [y0, y1) that pass the test.
    template <class Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const {
        int found = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) found += test(At(x, y)) ? 1 : 0;
        }
        return found;
    }
};

// The game under Xvfb with Mesa's software OpenGL, the way a machine without a screen runs it.
class ScreenshotTest : public ::testing::Test {
protected:
    static constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";
    TempDir home;

    void SetUp() override {
        if (::access(kXvfbRun, X_OK) != 0 || ::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/xauth", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb is not installed (Debian's xvfb and xauth; ./dev installs them)";
        }
    }

    // Runs `drivetown screenshot` on a display of its own and reads the picture back.
    Picture Shoot(std::vector<std::string> args, Outcome& run) {
        const std::string out = home.File("shot.png");
        // Mesa's software driver is unloaded before the leak check and leaves what it holds
        // unattributable; the game's own leaks are checked by every headless test.
        // Tests run side by side: each starts looking for a free display at a number of its own.
        const std::string firstDisplay = std::to_string(100 + ::getpid() % 800);
        std::vector<std::string> command = {"-a", "-n", firstDisplay, "-s", "-screen 0 1280x720x24", "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
                                            "LIBGL_ALWAYS_SOFTWARE=1", DRIVETOWN_BINARY, "screenshot", "--out", out};
        command.insert(command.end(), args.begin(), args.end());
        run = RunProgram(kXvfbRun, command, home, 120000);
        Picture picture;
        int channels = 0;
        unsigned char* data = stbi_load(out.c_str(), &picture.width, &picture.height, &channels, 3);
        if (data) {
            picture.rgb.assign(data, data + static_cast<std::size_t>(picture.width) * picture.height * 3);
            stbi_image_free(data);
        }
        return picture;
    }
};

// Near white: the UI's default text colour. Nothing in the 3D view is this bright.
bool UiText(const unsigned char* p) { return p[0] > 225 && p[1] > 225 && p[2] > 225; }

// The unpainted car's yellow at any light: red ahead of green, little blue.
bool CarPaint(const unsigned char* p) {
    const int r = p[0], g = p[1], b = p[2];
    return r > 90 && g > r * 0.6 && g < r * 0.92 && b < r * 0.35;
}

TEST_F(ScreenshotTest, TheCityShowsTheCarBehindWhichItIsSeenAndTheHud) {
    Outcome run;
    const Picture city = Shoot({"--scene", "2", "--seconds", "3"}, run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Scene 2 (City) after 3 s"), std::string::npos) << run.out;
    ASSERT_EQ(city.width, 1280);
    ASSERT_EQ(city.height, 720);

    // Not blank: no colour covers nearly everything, and there are many.
    std::map<int, int> colours;
    for (std::size_t i = 0; i < city.rgb.size(); i += 3) {
        ++colours[(city.rgb[i] >> 4) << 8 | (city.rgb[i + 1] >> 4) << 4 | (city.rgb[i + 2] >> 4)];
    }
    const int mostCommon = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->second;
    EXPECT_GT(colours.size(), 20u);
    EXPECT_LT(mostCommon, 1280 * 720 * 6 / 10);

    // The chase camera has the car in the middle of the lower half, and only there.
    const int car = city.Count(440, 300, 840, 560, CarPaint);
    EXPECT_GT(car, 3000);
    EXPECT_LT(city.Count(0, 0, 1280, 300, CarPaint), car / 20);
    // The sky shows above the street ahead.
    const unsigned char* sky = city.At(640, 20);
    const engine::Color expected = render::SceneRenderer::kSkyColor;
    EXPECT_NEAR(sky[0], expected.r * 255, 3);
    EXPECT_NEAR(sky[2], expected.b * 255, 3);
    // The HUD: the player's nickname in white text.
    EXPECT_GT(city.Count(0, 0, 1280, 720, UiText), 40);
}

TEST_F(ScreenshotTest, TheFirstSceneIsTheMainMenu) {
    Outcome run;
    const Picture first = Shoot({"--scene", "0", "--seconds", "1"}, run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(first.width, 1280);
    // Nothing in the scene is solid: sky round the menu's panels and their texts.
    const int sky = first.Count(0, 0, 1280, 720, [](const unsigned char* p) {
        const engine::Color s = render::SceneRenderer::kSkyColor;
        return std::abs(p[0] - s.r * 255) < 3 && std::abs(p[1] - s.g * 255) < 3 && std::abs(p[2] - s.b * 255) < 3;
    });
    EXPECT_GT(sky, 1280 * 720 / 2);
    EXPECT_GT(first.Count(0, 0, 1280, 720, UiText), 3);
}

TEST_F(ScreenshotTest, ThePictureHasTheAskedSize) {
    Outcome run;
    const Picture small = Shoot({"--scene", "0", "--seconds", "0.1", "--width", "320", "--height", "200"}, run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(small.width, 320);
    EXPECT_EQ(small.height, 200);
}

TEST_F(ScreenshotTest, ASceneThatIsNotThereIsAUsageErrorAndEveryOtherOneIsDrawn) {
    Outcome run;
    Shoot({"--scene", "99"}, run);
    EXPECT_EQ(run.exitCode, 64);
    const std::string prefix = "--scene: no scene 99 (the game has ";
    const std::size_t at = run.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << run.err;
    const int scenes = std::stoi(run.err.substr(at + prefix.size()));
    EXPECT_GE(scenes, 3);
    // Whatever a scene is built of, the renderer draws it: the picture is not the sky alone.
    for (int scene = 1; scene < scenes; ++scene) {
        SCOPED_TRACE("scene " + std::to_string(scene));
        const Picture picture = Shoot({"--scene", std::to_string(scene), "--seconds", "1", "--width", "320", "--height", "180"}, run);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(picture.width, 320);
        const engine::Color sky = render::SceneRenderer::kSkyColor;
        const int notSky = picture.Count(0, 0, 320, 180, [&sky](const unsigned char* p) {
            return std::abs(p[0] - sky.r * 255) > 3 || std::abs(p[1] - sky.g * 255) > 3 || std::abs(p[2] - sky.b * 255) > 3;
        });
        if (scene >= 2) {
            EXPECT_GT(notSky, 320 * 180 / 4);  // the levels stand on solid ground
        }
    }
}

}  // namespace
