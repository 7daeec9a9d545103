/*
 * Checks that a model without physics steering follows its ticks by exact linear interpolation,
 * and that a teleport tick is jumped to instead. Ticks are loaded after a first frame, then frames
 * are played until a given tick becomes the target. At that moment the model stands on the tick
 * before it, or on the target itself if that is a teleport.
 */
#include "remote/interpolator_transfrom.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/math.h"
#include "remote/interpolator_scene.h"

namespace {

using namespace interpolator_scene;

// A tick interval lasts 1/6 s, so the model needs 10 of these frames from one tick to the next.
constexpr double kFrame = 1.0 / 60;

struct StraightLine : ::testing::Test, InterpolatorScene<InterpolatorTransfrom> {
    void ExpectAt(engine::Vector3 expected) const {
        const engine::Vector3 at = model->transform().position();
        EXPECT_NEAR(at.x, expected.x, 1e-4f);
        EXPECT_NEAR(at.y, expected.y, 1e-4f);
        EXPECT_NEAR(at.z, expected.z, 1e-4f);
    }
    // Plays until `id` is the target and the model has just left the tick before it.
    void PlayUntilTarget(int id) {
        // The bound of 600 frames ends the loop when the tick never becomes the target, and the
        // assertion then reports it.
        for (int i = 0; i < 600 && interpolator->to.tickID != id; ++i) world.Step(kFrame);
        ASSERT_EQ(interpolator->to.tickID, id);
    }
};

TEST_F(StraightLine, TheModelMovesOnTheLineBetweenTwoTicksAndReachesEachWhenTheNextBecomesTheTarget) {
    world.Step(kFrame);
    std::vector<Tick> ticks = Batch(500, 511);
    ticks[0].Position = {10, 0, 0};
    ticks[1].Position = {20, 0, 4};
    ticks[1].Rotation = engine::Euler(0, 90, 0);
    ticks[2].Position = {20, 6, 4};
    interpolator->LoadTicksArray(std::move(ticks));

    PlayUntilTarget(501);
    ExpectAt({10, 0, 0});
    EXPECT_EQ(interpolator->from.Position, engine::Vector3(10, 0, 0));
    for (int i = 0; i < 5; ++i) world.Step(kFrame);
    // Five of ten frames are half the way: x between 10 and 20, z between 0 and 4, yaw between 0
    // and 90.
    ExpectAt({15, 0, 2});
    EXPECT_NEAR(engine::EulerAngles(model->transform().rotation()).y, 45, 1e-3f);
    for (int i = 0; i < 5; ++i) world.Step(kFrame);
    EXPECT_EQ(interpolator->to.tickID, 502);
    ExpectAt({20, 0, 4});
    EXPECT_NEAR(engine::EulerAngles(model->transform().rotation()).y, 90, 1e-3f);
}

TEST_F(StraightLine, ATeleportJumpsWhenItBecomesTheTargetAndItsActionsFollowTheJump) {
    world.Step(kFrame);
    std::vector<Tick> ticks = Batch(500, 505);
    ticks[2].IsTeleport = true;
    ticks[2].Position = {100, 5, 100};
    ticks[2].Rotation = engine::Euler(0, 180, 0);
    ticks[2].onlineActions.push_back(HealthAction());
    interpolator->LoadTicksArray(std::move(ticks));

    PlayUntilTarget(502);
    ExpectAt({100, 5, 100});
    EXPECT_NEAR(engine::EulerAngles(model->transform().rotation()).y, 180, 1e-3f);
    ASSERT_EQ(Performed(), 1);
    for (std::size_t i = 0; i < poses->texts.size(); ++i) {
        if (poses->texts[i] == kPerformed) {
            EXPECT_EQ(poses->positions[i], engine::Vector3(100, 5, 100));
        }
    }
    // it stays there until the next tick is the target, then heads for it
    for (int i = 0; i < 9; ++i) world.Step(kFrame);
    EXPECT_EQ(interpolator->to.tickID, 502);
    ExpectAt({100, 5, 100});
    PlayUntilTarget(503);
    // In the frame where 503 becomes the target the model still stands on 502, so one more frame
    // is needed to see it leave.
    world.Step(kFrame);
    EXPECT_GT(model->transform().position().x, 100);
    EXPECT_LT(model->transform().position().z, 100);
}

}  // namespace
