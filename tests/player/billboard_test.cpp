/*
 * Runs billboards frame by frame in a PlayerScene and checks how often they turn to their target
 * and where the player's tag and bar hang. MakeBillboard sets up a billboard with a chosen
 * interval, and ReAimFrames moves the target each frame and records the frames in which the
 * rotation changed. The interval can depend on the stored "Quality" or the engine's level, so
 * tests that rely on these set them before the call that computes it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/rendering.h"
#include "platform/settings.h"
#include "player/custom_billbord.h"
#include "player/health_bar.h"
#include "player/player_game_object.h"
#include "player_scene.h"

namespace {

// The frames (counted from 1) in which the billboard turned, over `frames` frames, while its
// target circles it so that every re-aim gives a new rotation.
std::vector<int> ReAimFrames(PlayerScene& scene, CustomBillbord& billboard, engine::Transform& target, int frames) {
    std::vector<int> turned;
    for (int i = 1; i <= frames; ++i) {
        float angle = 0.3f * static_cast<float>(i);
        target.SetPosition(billboard.transform().position() + engine::Vector3{std::sin(angle), 0, std::cos(angle)} * 10.0f);
        // Taken after the target has moved and before the frame runs, so only a turn made during
        // the frame counts.
        engine::Quaternion before = billboard.transform().rotation();
        scene.Frames(1);
        if (billboard.transform().rotation() != before) turned.push_back(i);
    }
    return turned;
}

CustomBillbord* MakeBillboard(PlayerScene& scene, int framesToSkip) {
    CustomBillbord* billboard = nullptr;
    scene.world.Build([&] {
        billboard = scene.world.CreateObject("Tag")->AddComponent<CustomBillbord>();
        billboard->framesToSkip = framesToSkip;
        // Assigned directly, since SetTarget would also recompute the interval and the counter,
        // and the tests need the values they passed.
        billboard->target = &scene.camera->transform();
    });
    return billboard;
}

TEST(CustomBillbord, ReAimsOnceEveryFramesToSkipFrames) {
    struct Case {
        int framesToSkip;
        std::vector<int> turned;
    };
    // With 5 the first turn comes in the fifth frame, not the first, so a new billboard waits a
    // full interval. An interval of 0 behaves like 1.
    const Case cases[] = {
        {5, {5, 10, 15, 20}},
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("framesToSkip " + std::to_string(c.framesToSkip));
        PlayerScene scene;
        CustomBillbord* billboard = MakeBillboard(scene, c.framesToSkip);
        EXPECT_EQ(ReAimFrames(scene, *billboard, scene.camera->transform(), 20), c.turned);
        engine::Vector3 toTarget = glm::normalize(scene.camera->transform().position() - billboard->transform().position());
        if (c.framesToSkip <= 1) {
            // The dot product of unit vectors is the cosine of their angle, so this allows less
            // than one degree.
            EXPECT_GT(glm::dot(billboard->transform().forward(), toTarget), 0.9999f) << "faces its target";
        }
    }
}

TEST(CustomBillbord, WithoutATargetItOnlyCounts) {
    PlayerScene scene;
    CustomBillbord* billboard = MakeBillboard(scene, 3);
    billboard->target = nullptr;
    scene.Frames(7);
    // With an interval of 3 the counter runs 1, 2, 0, 1, 2, 0, 1 over seven frames: it wraps even
    // though nothing turns.
    EXPECT_EQ(billboard->framesCounter, 1);
    EXPECT_EQ(billboard->transform().rotation(), engine::kIdentity);
}

// "Quality" above 1 halves the base interval; otherwise the current interval stays.
struct QualityCase {
    std::optional<int> stored;  // absent: the engine's current quality level decides
    int engineLevel;
    int newBase;
    int framesToSkip;
};
// Halving drops the fraction: 3 gives 1 and 11 gives 5. A stored value outranks the engine's
// level, as {2, 0, 4, 2} shows. Rows ending in 10 keep the interval MakeBillboard was given, not
// the new base.
const QualityCase kQualityCases[] = {
    {0, 2, 4, 10}, {1, 2, 4, 10}, {2, 0, 4, 2}, {5, 0, 3, 1},
    {std::nullopt, 2, 4, 2}, {std::nullopt, 1, 4, 10}, {2, 0, 11, 5},
};

TEST(CustomBillbord, SetNewBaseSkipFrameHalvesTheBaseOnlyAtHighQuality) {
    for (const QualityCase& c : kQualityCases) {
        SCOPED_TRACE("stored " + (c.stored ? std::to_string(*c.stored) : std::string("none")) + ", engine " +
                     std::to_string(c.engineLevel) + ", base " + std::to_string(c.newBase));
        PlayerScene scene;
        engine::QualitySettings::SetQualityLevel(c.engineLevel);
        // Rows without a stored value depend on the new scene starting with none, or the 5 of an
        // earlier row would still count.
        if (c.stored) engine::Settings::SetInt("Quality", *c.stored);
        CustomBillbord* billboard = MakeBillboard(scene, 10);
        billboard->SetNewBaseSkipFrame(c.newBase);
        EXPECT_EQ(billboard->baseFramesToSkip, c.newBase);
        EXPECT_EQ(billboard->framesToSkip, c.framesToSkip);
    }
}

TEST(CustomBillbord, SetTargetStartsEachBillboardAtItsOwnPhase) {
    PlayerScene scene;
    engine::Settings::SetInt("Quality", 0);
    std::set<int> phases;
    for (int i = 0; i < 40; ++i) {
        CustomBillbord* billboard = MakeBillboard(scene, 10);
        billboard->SetTarget(&scene.camera->transform());
        EXPECT_EQ(billboard->framesToSkip, 10);
        EXPECT_GE(billboard->framesCounter, 0);
        EXPECT_LT(billboard->framesCounter, 10);
        phases.insert(billboard->framesCounter);
    }
    EXPECT_GT(phases.size(), 3u);
    engine::Settings::SetInt("Quality", 2);
    for (int i = 0; i < 40; ++i) {
        CustomBillbord* billboard = MakeBillboard(scene, 10);
        billboard->SetTarget(&scene.camera->transform());
        EXPECT_EQ(billboard->framesToSkip, 5) << "high quality halves the base";
        EXPECT_LT(billboard->framesCounter, 5);
    }
    engine::Settings::SetInt("Quality", 0);
    CustomBillbord* single = MakeBillboard(scene, 1);
    // An interval of 1 leaves 0 as the only phase, so the planted 7 must be overwritten.
    single->framesCounter = 7;
    single->SetTarget(&scene.camera->transform());
    EXPECT_EQ(single->framesCounter, 0);
}

TEST(CustomBillbord, DistanceDoublesTheIntervalBeyondFiftyUnits) {
    PlayerScene scene;
    CustomBillbord* billboard = MakeBillboard(scene, 10);
    // Both results come from this base, 4 and then 4 * 2 = 8; the interval of 10 set above is
    // replaced.
    billboard->baseFramesToSkip = 4;
    scene.camera->transform().SetPosition({0, 0, 49});
    billboard->RecalculateFrameSkipsDistance();
    EXPECT_EQ(billboard->framesToSkip, 4);
    scene.camera->transform().SetPosition({0, 0, 51});
    billboard->RecalculateFrameSkipsDistance();
    EXPECT_EQ(billboard->framesToSkip, 8);
}

// The player's tag: base 3 after aiming at the camera, so every frame at high quality and
// the template's 10 frames at low quality.
TEST(PlayerTag, ReAimsEveryFrameAtHighQualityAndEveryTenthAtLow) {
    struct Case {
        int quality;
        int framesToSkip;
        std::size_t turnsIn30Frames;
    };
    // At high quality base 3 halves to 1. An interval of 10 gives three turns in any 30
    // consecutive frames, whatever phase the tag starts at.
    for (Case c : {Case{2, 1, 30}, Case{1, 10, 3}, Case{0, 10, 3}}) {
        SCOPED_TRACE("Quality " + std::to_string(c.quality));
        PlayerScene scene;
        engine::Settings::SetInt("Quality", c.quality);
        PlayerGameObject* player = scene.AddPlayer();
        scene.Frames(2);
        ASSERT_TRUE(player->billboard);
        auto* tag = player->billboard->GetComponent<CustomBillbord>();
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->target.get(), &scene.camera->transform());
        EXPECT_EQ(tag->baseFramesToSkip, 3);
        EXPECT_EQ(tag->framesToSkip, c.framesToSkip);
        EXPECT_EQ(ReAimFrames(scene, *tag, scene.camera->transform(), 30).size(), c.turnsIn30Frames);
    }
}

TEST(PlayerTag, HangsTwoUnitsAboveThePlayerWithTheBarBeneathIt) {
    PlayerScene scene;
    PlayerGameObject* player = scene.AddPlayer();
    player->transform().SetPosition({3, 1, -4});
    player->transform().SetEulerAngles({0, 90, 0});
    scene.Frames(2);
    ASSERT_TRUE(player->billboard);
    EXPECT_EQ(player->billboard->parent(), &player->transform());
    EXPECT_EQ(player->billboard->localPosition(), (engine::Vector3{0, 2, 0}));
    ASSERT_TRUE(player->healthBar);
    engine::Transform& bar = player->healthBar->transform();
    // Beneath is meant in the hierarchy: the bar is a child of the tag and sits at the same place,
    // not lower.
    EXPECT_EQ(bar.parent(), player->billboard.get());
    EXPECT_LT(glm::distance(bar.position(), player->billboard->position()), 1e-5f) << "at the tag's position";
}

// The tag template is looked up once per world, also when the lookup finds nothing.
TEST(PlayerTag, TheTemplateIsLoadedOncePerWorld) {
    PlayerScene bare(/*withHealthManager=*/true, /*withBillboard=*/false);
    PlayerGameObject* untagged = bare.AddPlayer();
    bare.Frames(2);
    EXPECT_FALSE(untagged->billboard);
    ASSERT_TRUE(untagged->healthBar);
    EXPECT_EQ(untagged->healthBar->transform().parent(), &untagged->transform()) << "without a tag the bar hangs under the player";

    PlayerScene other;
    PlayerGameObject* tagged = other.AddPlayer();
    other.Frames(2);
    EXPECT_TRUE(tagged->billboard) << "another world looks it up for itself";

    // The template is registered only now, after the first lookup in this world found nothing; a
    // fresh lookup would find it and give the next player a tag.
    bare.RegisterBillboard();
    // Another world was set up in between, so this one is made current again before it gets a
    // player.
    bare.world.MakeCurrent();
    PlayerGameObject* later = bare.AddPlayer("Later");
    bare.Frames(2);
    EXPECT_FALSE(later->billboard) << "the first lookup is kept";
}

}  // namespace
