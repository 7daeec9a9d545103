/*
 * Checks SpawnObjects, which spreads props over the rectangle between two corner objects.
 * SpawnWorld builds the ground, the corners and a spawner with two templates, then runs the first
 * frame, in which the spawning takes place. Each attempt casts one ray; a hit logs "Did Hit" and
 * places a prop one unit above the ground, a miss places nothing. The tests then compare the Prop
 * components with the log.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "content/blocks.h"
#include "platform/log.h"
#include "services/spawn_objects.h"
#include "support/test_world.h"

namespace {

// Marks a spawned object and records its template, so that props can be found and counted by kind.
struct Prop : engine::Component {
    std::string kind;
};

engine::Template PropTemplate(std::string kind) {
    // The kind is captured by value, because the builder runs after this function has returned.
    return engine::Template(kind, [kind](engine::GameObject& root) { root.AddComponent<Prop>()->kind = kind; });
}

// Ground whose top is at y = 2 over x from `groundFromX` to 20 and z from -20 to 20; nothing
// elsewhere. The spawner's corners are set by the case.
struct SpawnWorld : TestWorld {
    SpawnObjects* spawner = nullptr;

    SpawnWorld(engine::Vector3 start, engine::Vector3 end, int count, float groundFromX) {
        world.Build([&] {
            const float width = 20 - groundFromX;
            // The box is given by its centre and size. With groundFromX = 0 the width is 20 and
            // the centre x = 10, so it covers 0 to 20; centre y 1.5 and height 1 put the top at 2.
            content::Box("Ground", {groundFromX + width / 2, 1.5f, 0}, {width, 1, 40}, content::Paint("Ground", {}), true);
            engine::GameObject* a = world.CreateObject("Start");
            a->transform().SetPosition(start);
            engine::GameObject* b = world.CreateObject("End");
            b->transform().SetPosition(end);
            spawner = world.CreateObject("Spawner")->AddComponent<SpawnObjects>();
            spawner->startT = &a->transform();
            spawner->endT = &b->transform();
            spawner->count = count;
            spawner->_object = {PropTemplate("Cone"), PropTemplate("Barrel")};
        });
        world.Step();
    }
};

TEST(SpawnObjects, CornersEitherWayRoundGiveTheSameArea) {
    // The same rectangle from both diagonals, each in both directions. The corners' heights differ
    // between pairs and must not matter.
    const engine::Vector3 corners[][2] = {
        {{-8, 0, -6}, {8, 3, 6}}, {{8, 0, 6}, {-8, 5, -6}}, {{8, 0, -6}, {-8, 0, 6}}, {{-8, 0, 6}, {8, 0, -6}}};
    for (const auto& pair : corners) {
        SpawnWorld w(pair[0], pair[1], 60, -20);
        EXPECT_EQ(w.spawner->minX, -8);
        EXPECT_EQ(w.spawner->maxX, 8);
        EXPECT_EQ(w.spawner->minZ, -6);
        EXPECT_EQ(w.spawner->maxZ, 6);
        std::map<std::string, int> kinds;
        const auto props = engine::FindObjectsOfType<Prop>();
        EXPECT_EQ(props.size(), 60u) << "all over ground: every attempt places one";
        for (Prop* p : props) {
            const engine::Vector3 at = p->transform().position();
            EXPECT_GE(at.x, -8);
            EXPECT_LE(at.x, 8);
            EXPECT_GE(at.z, -6);
            EXPECT_LE(at.z, 6);
            EXPECT_NEAR(at.y, 3, 1e-3) << "one above the ground's top";
            EXPECT_EQ(p->transform().parent(), nullptr);
            EXPECT_EQ(p->transform().rotation(), engine::Quaternion(1, 0, 0, 0));
            ++kinds[p->kind];
        }
        // If both templates are equally likely, 60 props of a single kind have a chance of 2 in
        // 2^60, so this does not fail by bad luck.
        EXPECT_GT(kinds["Cone"], 0);
        EXPECT_GT(kinds["Barrel"], 0);
        EXPECT_EQ(w.log->Count("Did Hit"), 60);
    }
}

TEST(SpawnObjects, RaysOverEmptySpacePlaceNothingAndAreNotRetried) {
    // Ground only east of x = 0; the area spans x from -10 to 10.
    SpawnWorld w({10, 0, 10}, {-10, 0, -10}, 200, 0);
    const auto props = engine::FindObjectsOfType<Prop>();
    EXPECT_GT(props.size(), 0u);
    // Only the eastern half of the area has ground, so the exact number is open. Retrying each
    // miss until it hit would bring the count to 200.
    EXPECT_LT(props.size(), 200u);
    EXPECT_EQ(w.log->Count("Did Hit"), static_cast<int>(props.size()));
    for (Prop* p : props) EXPECT_GE(p->transform().position().x, 0);
}

TEST(SpawnObjects, AMissingCornerIsAnErrorAndSpawnsNothing) {
    TestWorld w;
    w.world.Build([&] {
        // Neither startT nor endT is assigned; the spawner has to report that once and leave the
        // frame running.
        auto* spawner = w.world.CreateObject("Spawner")->AddComponent<SpawnObjects>();
        spawner->_object = {PropTemplate("Cone")};
    });
    w.world.Step();
    EXPECT_TRUE(engine::FindObjectsOfType<Prop>().empty());
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 1);
}

}  // namespace
