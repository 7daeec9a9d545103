/*
 * Checks how a car with a rigid body is steered toward received ticks: the blend rates of
 * position, rotation and velocities, the jump over long distances and the halt at a teleport. A
 * scene on a virtual clock runs one frame, gets its ticks, and is read after further frames. A
 * position has to be read one frame later than a velocity, because a move requested in one frame
 * is carried out by the next physics step. The expected blend amounts assume that tick 500 is
 * still the target.
 */
#include "remote/interpolator_rb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/math.h"
#include "platform/time.h"
#include "player/player_game_object.h"
#include "remote/interpolator_scene.h"

namespace {

using namespace interpolator_scene;

constexpr double kFrame = 0.02;  // one physics step per frame

// Kept apart from the gtest fixture below so that table tests can build a fresh scene for each
// row; a body already moved by one row would spoil the numbers of the next.
struct BodyScene : InterpolatorScene<InterpolatorRB> {
    // Runs the first frame, then targets one tick at `target`.
    void TargetAt(engine::Vector3 target, engine::Quaternion rotation = engine::kIdentity) {
        world.Step(kFrame);
        // Only the first tick is overwritten. Ticks 501 to 511 keep x positions of 501 and more,
        // so expectations about `target` hold only for the few frames before the next tick takes
        // over.
        std::vector<Tick> ticks = Batch(500, 511);
        ticks[0].Position = target;
        ticks[0].Rotation = rotation;
        interpolator->LoadTicksArray(std::move(ticks));
    }
    // The local player, standing `distance` units from the origin, off the line to the target.
    void LocalPlayerAt(float distance) {
        world.Build([&] {
            engine::GameObject* local = world.CreateObject("Local Car");
            local->transform().SetPosition({0, 0, distance});
            local->SetActive(false);  // only its position matters
            PlayerGameObject::Instance = local->AddComponent<PlayerGameObject>();
        });
    }
    // Where the body stands once the physics has applied the move of one frame.
    engine::Vector3 AfterOneMove() {
        world.Step(kFrame);  // the interpolator moves the body
        world.Step(kFrame);  // the physics step places it
        return body()->position();
    }
};

struct SteeredBody : ::testing::Test, BodyScene {};

TEST_F(SteeredBody, TheBodyIsTakenAndItsMassHalved) {
    EXPECT_EQ(interpolator->RB.get(), body());
    // The scene sets the mass to 1000 before it calls InitializeRB, so 500 means exactly one
    // halving.
    EXPECT_FLOAT_EQ(body()->mass(), 500);
}

TEST(InterpolatorRBSetup, WithoutABodyItLogsAndStaysIdle) {
    InterpolatorScene<InterpolatorTransfrom> scene;  // a model without a rigid body
    InterpolatorRB* idle = nullptr;
    scene.world.Build([&] { idle = scene.world.CreateObject("Bodiless Car")->AddComponent<InterpolatorRB>(); });
    idle->InitializeRB(nullptr);
    ASSERT_TRUE(scene.log->Contains(engine::LogLevel::Error, "Null rb"));
    EXPECT_EQ(scene.log->lines().back().context, "Bodiless Car");
    EXPECT_FALSE(idle->RB);

    scene.world.Step(1.0 / 60);
    idle->LoadTicksArray(Batch(500, 511));
    scene.world.RunFor(1);
    // Loading still works without a body: 499 is one before the first loaded tick. All 12 ticks
    // are still buffered after a full second, since the idle interpolator takes none.
    EXPECT_EQ(idle->selfTickID, 499);
    EXPECT_EQ(idle->futureTransformUpdates.size(), 12u);
    EXPECT_FLOAT_EQ(idle->timeElapsed, 0);
}

struct FarCase {
    float distance;
    float expectedX;  // after one frame's move, no local player: rate 2 per second
};
// At 2 per second, a frame of 0.02 s covers 4 percent of the way: 50 gives 2 and 54 gives 2.16.
// For 55 and 100 the whole distance is expected.
const FarCase kFar[] = {{50, 50 * 2 * 0.02f}, {54, 54 * 2 * 0.02f}, {55, 55}, {100, 100}};

TEST(InterpolatorRBSteering, ACarFarFromItsTargetJumpsThereInOneFrame) {
    for (const FarCase& c : kFar) {
        SCOPED_TRACE(c.distance);
        InterpolatorScene<InterpolatorRB> scene;
        scene.world.Step(kFrame);
        std::vector<Tick> ticks = Batch(500, 511);
        ticks[0].Position = {c.distance, 0, 0};
        ticks[0].Rotation = engine::Euler(0, 90, 0);
        scene.interpolator->LoadTicksArray(std::move(ticks));
        scene.world.Step(kFrame);
        scene.world.Step(kFrame);
        EXPECT_NEAR(scene.body()->position().x, c.expectedX, 1e-3f);
        const float yaw = engine::EulerAngles(scene.body()->rotation()).y;
        // The limit only has to part the rows 54 and 55. Below it the rotation makes a partial
        // step of about 6.6 degrees, hence the bound of 10.
        if (c.distance > 54.78f) {
            EXPECT_NEAR(yaw, 90, 1e-3f);
        } else {
            EXPECT_LT(yaw, 10);
        }
    }
}

struct RateCase {
    std::optional<float> localPlayer;  // distance from the remote car; none: no local player
    float positionRate;                // per second
    float velocityRate;
};
// The rows fit one factor applied to the base rates 2 and 5: distance / 15, held between 0.2 and
// 1.5. So 7.5 gives 0.5 and the rates 1 and 2.5, while 2 and 3 both end at 0.2. Without a local
// player the factor is 1.
const RateCase kRates[] = {
    {2, 0.4f, 1},       {3, 0.4f, 1},  {7.5f, 1, 2.5f}, {15, 2, 5},
    {22.5f, 3, 7.5f},   {30, 3, 7.5f}, {std::nullopt, 2, 5},
};

TEST(InterpolatorRBSteering, NearTheLocalPlayerTheCarIsSmoothedMoreStrongly) {
    // the rotation rate ignores the distance: Nlerp from identity toward a quarter turn by 4 * dt
    const float t = 4 * 0.02f;
    // A quarter turn has the quaternion parts w = y = sqrt(0.5), and identity has w = 1, y = 0.
    // The angle comes from the ratio y / w, so the normalization in Nlerp cancels out; the result
    // is about 6.6 degrees.
    const float half = std::sqrt(0.5f);
    const float expectedYaw = glm::degrees(2 * std::atan2(t * half, 1 - t + t * half));
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.localPlayer.value_or(-1));
        for (bool velocity : {false, true}) {
            BodyScene scene;
            if (c.localPlayer) scene.LocalPlayerAt(*c.localPlayer);
            scene.TargetAt({5, 0, 0}, engine::Euler(0, 90, 0));
            if (!velocity) {
                const engine::Vector3 moved = scene.AfterOneMove();
                // Turns the distance moved back into a rate: with the local player at 7.5 the car
                // moves 0.1 of the 5 units, and 0.1 / 5 / 0.02 is 1.
                EXPECT_NEAR(moved.x / 5 / 0.02f, c.positionRate, 1e-3f);
                EXPECT_NEAR(engine::EulerAngles(scene.body()->rotation()).y, expectedYaw, 1e-2f);
                continue;
            }
            scene.interpolator->to.Velocity = {0, 0, 20};
            scene.body()->SetVelocity({10, 0, 0});
            // One step is enough here, because the blended velocity can be read right after the
            // interpolator's frame.
            scene.world.Step(kFrame);
            const float s = c.velocityRate * 0.02f;
            const engine::Vector3 v = scene.body()->velocity();
            // At distance 15, s is 5 * 0.02 = 0.1, so the velocity becomes 9 along x and 2 along
            // z.
            EXPECT_NEAR(v.x, 10 * (1 - s), 1e-3f);
            EXPECT_NEAR(v.z, 20 * s, 1e-3f);
        }
    }
}

TEST_F(SteeredBody, AngularVelocityIsBlendedTowardTheTicksToo) {
    TargetAt({0, 0, 0});
    interpolator->to.AngularVelocity = {0, 0, 3};
    // Drag would slow the spin as well and blur the expected share of 0.9.
    body()->SetAngularDrag(0);
    body()->SetAngularVelocity({0, 2, 0});
    world.Step(kFrame);
    const engine::Vector3 w = body()->angularVelocity();
    EXPECT_NEAR(w.y, 2 * 0.9f, 1e-3f);
    EXPECT_NEAR(w.z, 3 * 0.1f, 1e-3f);
}

TEST_F(SteeredBody, WithTheGameSlowedTheTickClockRunsInRealTimeAndTheSmoothingInGameTime) {
    engine::Time::SetTimeScale(0.3f);
    const double frame = 0.1;  // real seconds; 0.03 of game time
    world.Step(frame);
    std::vector<Tick> ticks = Batch(500, 511);
    ticks[0].Position = {5, 0, 0};
    interpolator->LoadTicksArray(std::move(ticks));
    world.Step(frame);
    world.Step(frame);
    // The blend uses the 0.03 s of game time and moves 0.3; real time would have moved the body by
    // 1.
    EXPECT_NEAR(body()->position().x, 5 * 2 * 0.03f, 1e-3f);

    // The first call only lines the count up with an advance, so that the second one measures a
    // whole tick interval. In game time that interval would take 6 frames instead of 2.
    ASSERT_GT(FramesToNextAdvance(frame), 0);
    EXPECT_EQ(FramesToNextAdvance(frame), 2);  // 0.2 real seconds: the first frame past 1/6
}

TEST_F(SteeredBody, ATeleportStopsTheBodyWhereItLandsAndItsActionsFollowTheJump) {
    world.Step(kFrame);
    std::vector<Tick> ticks = Batch(500, 505);
    // With every tick carrying a speed, a body at rest after the jump can only come from the
    // teleport's own stop, not from blending.
    for (Tick& tick : ticks) tick.Velocity = {30, 0, 0};
    ticks[1].IsTeleport = true;
    ticks[1].Position = {50, 0, 50};
    ticks[1].onlineActions.push_back(HealthAction());
    interpolator->LoadTicksArray(std::move(ticks));
    body()->SetVelocity({10, 0, 0});
    body()->SetAngularVelocity({0, 1, 0});

    for (int i = 0; i < 100 && interpolator->to.tickID != 501; ++i) world.Step(kFrame);
    ASSERT_EQ(interpolator->to.tickID, 501);
    EXPECT_EQ(body()->position(), engine::Vector3(50, 0, 50));
    EXPECT_EQ(body()->velocity(), engine::Vector3(0));
    EXPECT_EQ(body()->angularVelocity(), engine::Vector3(0));
    ASSERT_EQ(Performed(), 1);
    // The position is taken from the moment the line was logged; looking at the body after the
    // frame could not tell whether the action ran before or after the jump.
    for (std::size_t i = 0; i < poses->texts.size(); ++i) {
        if (poses->texts[i] == kPerformed) {
            EXPECT_EQ(poses->positions[i], engine::Vector3(50, 0, 50));
        }
    }
    // the steering move of the jump's frame does not pull it back
    world.Step(kFrame);
    const engine::Vector3 after = body()->position();
    EXPECT_NEAR(after.x, 50, 1e-3f);
    EXPECT_NEAR(after.z, 50, 1e-3f);
}

}  // namespace
