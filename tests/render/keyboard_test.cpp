#include <gtest/gtest.h>

#include "render/keyboard.h"

namespace {

using engine::KeyCode;

TEST(EngineKey, MapsTheGamesKeysAndNoOthers) {
    const struct {
        SDL_Keycode key;
        KeyCode code;
    } keys[] = {{SDLK_TAB, KeyCode::Tab},         {SDLK_b, KeyCode::B},          {SDLK_t, KeyCode::T},
                {SDLK_LSHIFT, KeyCode::LeftShift}, {SDLK_ESCAPE, KeyCode::Escape}, {SDLK_w, KeyCode::W},
                {SDLK_UP, KeyCode::UpArrow},       {SDLK_LEFT, KeyCode::LeftArrow}, {SDLK_1, KeyCode::Alpha1}};
    for (const auto& k : keys) EXPECT_EQ(render::EngineKey(k.key), k.code) << "key " << k.key;
    EXPECT_FALSE(render::EngineKey(SDLK_z));
    EXPECT_FALSE(render::EngineKey(SDLK_RSHIFT));
}

struct KeyboardFixture : ::testing::Test {
    engine::InputState input;
    render::KeyboardInput keyboard;

    void Frame() { input.BeginFrame(1.0f); }  // a long frame: smoothed axes reach their target
};

TEST_F(KeyboardFixture, ArrowsAndWasdDriveTheAxes) {
    keyboard.KeyDown(SDLK_UP, input);
    keyboard.KeyDown(SDLK_a, input);
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Vertical"), 1);
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), -1);
    EXPECT_TRUE(input.GetKey(KeyCode::UpArrow));
    EXPECT_TRUE(input.GetKeyDown(KeyCode::A));
    // Both ways at once cancel; letting one go leaves the other.
    keyboard.KeyDown(SDLK_RIGHT, input);
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0);
    keyboard.KeyUp(SDLK_a, input);
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), 1);
    EXPECT_TRUE(input.GetKeyUp(KeyCode::A));
    // W and the up arrow are one direction: letting go of one keeps driving on the other.
    keyboard.KeyDown(SDLK_w, input);
    keyboard.KeyUp(SDLK_UP, input);
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Vertical"), 1);
    keyboard.KeyDown(SDLK_s, input);
    keyboard.KeyUp(SDLK_w, input);
    Frame();
    EXPECT_EQ(input.GetAxisRaw("Vertical"), -1);
}

TEST_F(KeyboardFixture, AHeldKeysRepeatsAreOnePress) {
    keyboard.KeyDown(SDLK_TAB, input);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(KeyCode::Tab));
    keyboard.KeyDown(SDLK_TAB, input);  // the keyboard's repeat
    Frame();
    EXPECT_FALSE(input.GetKeyDown(KeyCode::Tab));
    EXPECT_TRUE(input.GetKey(KeyCode::Tab));
}

TEST_F(KeyboardFixture, LosingTheFocusLetsGoOfEverything) {
    keyboard.KeyDown(SDLK_LSHIFT, input);
    keyboard.KeyDown(SDLK_d, input);
    Frame();
    keyboard.ReleaseAll(input);
    Frame();
    EXPECT_FALSE(input.GetKey(KeyCode::LeftShift));
    EXPECT_FALSE(input.GetKey(KeyCode::D));
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0);
    // A key-up arriving after that changes nothing, and a new press counts again.
    keyboard.KeyUp(SDLK_d, input);
    keyboard.KeyDown(SDLK_d, input);
    Frame();
    EXPECT_TRUE(input.GetKeyDown(KeyCode::D));
}

}  // namespace
