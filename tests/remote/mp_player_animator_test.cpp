#include "remote/mp_player_animator.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/animation.h"
#include "support/test_world.h"

namespace {

// A figure whose animator starts on "State" 7, so a measurement that sets nothing shows.
struct Figure : TestWorld {
    engine::GameObject* object = world.CreateObject("Figure");
    engine::Animator* animator = object->AddComponent<engine::Animator>();
    MP_Player_Animator* figure = object->AddComponent<MP_Player_Animator>();

    Figure() {
        animator->SetInteger("State", 7);
        figure->animator = animator;
        world.Step(1.0 / 60);  // Start; the first Update is the first skipped frame
    }
    int State() const { return animator->GetInteger("State"); }
    // Moves by `step` and runs the three frames up to the next measurement.
    void Measure(engine::Vector3 step) {
        object->transform().SetPosition(object->transform().position() + step);
        for (int i = 0; i < 3; ++i) world.Step(1.0 / 60);
    }
};

struct MovementCase {
    engine::Vector3 perMeasurement;
    int state;
};
const MovementCase kMovements[] = {
    {{0, 0, 0}, 0},          // standing still
    {{0.05f, 0, 0.04f}, 0},  // creeping, below 0.07
    {{0.5f, 0, 0}, 1},       // sideways
    {{0, 0, -0.3f}, 1},
    {{0, -0.3f, 0}, 2},      // falling
    {{0.2f, 0.3f, 0}, 2},    // climbing
    {{1, 0.2f, 0}, 1},       // 0.2 up is not above 0.2
};

TEST(RemoteFigure, TheStateFollowsTheMovementBetweenMeasurements) {
    for (const MovementCase& c : kMovements) {
        Figure f;
        f.object->transform().SetPosition({3, 0, 2});
        f.Measure({0, 0, 0});  // the first measurement starts from the origin
        ASSERT_EQ(f.State(), 1);
        f.Measure(c.perMeasurement);
        EXPECT_EQ(f.State(), c.state) << c.perMeasurement.x << " " << c.perMeasurement.y << " " << c.perMeasurement.z;
        f.Measure(c.perMeasurement);
        EXPECT_EQ(f.State(), c.state);
    }
}

TEST(RemoteFigure, WithTheDefaultSkipsOneFrameInThreeIsMeasured) {
    Figure f;
    std::vector<int> measured;
    for (int frame = 1; frame <= 9; ++frame) {
        f.animator->SetInteger("State", 7);
        f.object->transform().SetPosition(engine::Vector3(static_cast<float>(frame), 0, 0));
        f.world.Step(1.0 / 60);
        if (f.State() != 7) measured.push_back(frame);
    }
    // the first Update ran in the fixture's frame
    EXPECT_EQ(measured, (std::vector<int>{2, 5, 8}));
}

TEST(RemoteFigure, WithoutAnAnimatorNothingIsMeasured) {
    Figure f;
    f.figure->animator = nullptr;
    f.object->transform().SetPosition({5, 0, 0});
    for (int i = 0; i < 6; ++i) f.world.Step(1.0 / 60);
    EXPECT_EQ(f.figure->lastPos, engine::Vector3(0));
    EXPECT_EQ(f.State(), 7);
}

TEST(RemoteFigure, SetupEnablesTheAnimatorAndStartsOnARandomFrame) {
    std::set<int> starts;
    TestWorld w;
    for (int i = 0; i < 40; ++i) {
        engine::GameObject* object = w.world.CreateObject("Figure");
        auto* animator = object->AddComponent<engine::Animator>();
        animator->SetEnabled(false);
        auto* figure = object->AddComponent<MP_Player_Animator>();
        figure->skips = 4;
        figure->Setup(animator);
        EXPECT_EQ(figure->animator, animator);
        EXPECT_TRUE(animator->enabled());
        starts.insert(figure->skipped);
    }
    EXPECT_EQ(starts, (std::set<int>{0, 1, 2, 3}));
}

}  // namespace
