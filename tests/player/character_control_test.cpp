/*
 * Exercises walking, falling, cursor locking and mouse look on a single body standing on a single
 * floor. Each test builds its own Walker, feeds axes, keys or mouse movement into the world's
 * input, steps time in fixed frames and then reads back transforms and the control's own fields.
 * The fixture never hands the control its camera or controller, so a frame has to pass before
 * those references can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/input.h"
#include "platform/physics.h"
#include "player/character_control.h"
#include "support/test_world.h"

namespace {

// A power of two is exact in binary, so summing frames brings no rounding drift.
constexpr double kFrame = 1.0 / 64.0;

// An angle in -180..180.
float Signed(float degrees) {
    // fmod keeps the sign and leaves less than one full turn, so a single correction is enough:
    // 290 becomes -70 and -200 becomes 160.
    const float wrapped = std::fmod(degrees, 360.0f);
    return wrapped > 180 ? wrapped - 360 : wrapped < -180 ? wrapped + 360 : wrapped;
}

// A walker standing on a wide floor, its camera a child at eye height.
struct Walker : TestWorld {
    CharacterControl* control = nullptr;
    engine::Transform* camera = nullptr;

    explicit Walker(float headingDegrees = 0) {
        world.Build([&] {
            engine::GameObject* floor = world.CreateObject("Floor");
            // The box is 1 high, so centring it at -0.5 puts its top face at y 0.
            floor->transform().SetPosition({0, -0.5f, 0});
            floor->AddComponent<engine::BoxCollider>()->size = {400, 1, 400};
            engine::GameObject* body = world.CreateObject("Walker");
            body->transform().SetPosition({0, 1.05f, 0});
            body->transform().SetEulerAngles({0, headingDegrees, 0});
            body->AddComponent<engine::CharacterController>();
            control = body->AddComponent<CharacterControl>();
            engine::GameObject* eye = world.CreateObject("Camera", &body->transform());
            eye->transform().SetLocalPosition({0, 0.7f, 0});
            camera = &eye->transform();
        });
    }

    engine::InputState& input() { return world.input(); }
    engine::Vector3 Position() const { return control->transform().position(); }
    float CameraPitch() const { return Signed(engine::EulerAngles(camera->localRotation()).x); }
};

TEST(CharacterControl, WalksAlongItsOwnAxesAtItsSpeedAndSprintsWithShift) {
    struct Case {
        const char* name;
        float heading;
        float horizontal, vertical;
        bool sprint;
        engine::Vector3 perSecond;
    };
    // The sprint speed of 8.4 is the length of the whole movement, so each axis gets about 5.94.
    // Without normalising, both axes would show 8.4.
    const float diagonal = 8.4f / std::sqrt(2.0f);
    const Case cases[] = {
        {"forward", 0, 0, 1, false, {0, 0, 6}},
        {"diagonal sprint, normalised", 0, 1, 1, true, {diagonal, 0, diagonal}},
        {"right sprint", 0, 1, 0, true, {8.4f, 0, 0}},
        {"half a step back", 0, 0, -0.5f, false, {0, 0, -3}},
        {"forward while facing east", 90, 0, 1, false, {6, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walker w(c.heading);
        w.input().SetAxis("Horizontal", c.horizontal);
        w.input().SetAxis("Vertical", c.vertical);
        if (c.sprint) w.input().PressKey(engine::KeyCode::LeftShift);
        // Measuring from a standstill would mix the ramp-up of the axes into the average speed.
        w.world.RunFor(1, kFrame);  // the smoothed axes reach their targets
        const engine::Vector3 from = w.Position();
        w.world.RunFor(2, kFrame);
        // Two seconds of travel are halved to give metres per second, which is what the table
        // holds.
        const engine::Vector3 moved = (w.Position() - from) * 0.5f;
        EXPECT_NEAR(moved.x, c.perSecond.x, 0.05f);
        EXPECT_NEAR(moved.z, c.perSecond.z, 0.05f);
        EXPECT_NEAR(moved.y, 0, 0.01f) << "stays on the floor";
    }
}

TEST(CharacterControl, FallsUnderGravityOntoTheFloor) {
    Walker w;
    w.world.Build([&] { w.control->transform().SetPosition({0, 5, 0}); });
    w.world.RunFor(3, kFrame);
    EXPECT_NEAR(w.Position().y, 1, 0.1f);
    EXPECT_TRUE(w.control->charController->isGrounded());
}

TEST(CharacterControl, LocksTheCursorAndFindsItsCameraAndController) {
    Walker w;
    w.world.Step(kFrame);
    EXPECT_EQ(engine::Cursor::lockState(), engine::CursorLockMode::Locked);
    EXPECT_EQ(w.control->cam.get(), w.camera);
    EXPECT_EQ(w.control->charController.get(), w.control->GetComponent<engine::CharacterController>());
}

TEST(CharacterControl, ThePitchIsClampedButTheStoredPitchKeepsTheExcess) {
    Walker w;
    w.world.Step(kFrame);
    struct Step {
        float mouseY;
        float stored;
        float camera;
    };
    // Up by 100, down by 20: the camera waits at the limit until the excess is undone.
    for (Step s : {Step{100, -100, -70}, Step{-20, -80, -70}, Step{-10, -70, -70}, Step{-5, -65, -65},
                   Step{-200, 135, 70}}) {
        SCOPED_TRACE(s.stored);
        // Mouse up lowers the stored pitch one for one, and only the camera's angle stops at 70
        // either way. In the last step -65 plus 200 stores 135 while the camera shows 70.
        w.input().MoveMouse(0, s.mouseY);
        w.world.Step(kFrame);
        EXPECT_FLOAT_EQ(w.control->xRotation, s.stored);
        EXPECT_NEAR(w.CameraPitch(), s.camera, 1e-3);
        EXPECT_NEAR(Signed(engine::EulerAngles(w.camera->localRotation()).y), 0, 1e-3) << "no yaw on the camera";
    }
}

TEST(CharacterControl, TheMouseTurnsTheCharacterAboutItsUpAxis) {
    Walker w(10);
    w.world.Step(kFrame);
    w.input().MoveMouse(30, 0);
    w.world.Step(kFrame);
    // The heading of 10 plus 30 of mouse movement gives 40, so the turn adds to the current
    // heading instead of replacing it.
    EXPECT_NEAR(w.control->transform().eulerAngles().y, 40, 1e-3);
    EXPECT_NEAR(Signed(w.control->transform().eulerAngles().x), 0, 1e-3);
}

}  // namespace
