/*
 * Exercises what bodies report to one another and what can be asked of a scene: trigger and layer
 * filtering, joints that hold or break, ray and sphere queries, and a capsule walker. The helpers
 * build a static trigger box, a three-part body and a box hung from the world. A test adds
 * listeners, runs steps of 0.02 s (1/60 s for the walker) and reads what the listeners gathered.
 * Layer rules and queries are static calls that name no world, so a test makes its world first and
 * calls them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "support/physics_scene.h"

namespace {

using engine::Collider;
using engine::ConfigurableJoint;
using engine::ConfigurableJointMotion;
using engine::GameObject;
using engine::Physics;
using engine::Rigidbody;
using engine::Vector3;
using engine::World;
using namespace physics_scene;

// No Rigidbody is added, so the zone is static. It listens through its own Heard, which tests
// fetch from the returned object.
GameObject* TriggerZone(World& world, Vector3 position, Vector3 size, int layer = 0) {
    GameObject* zone = nullptr;
    world.Build([&] {
        zone = world.CreateObject("Zone");
        zone->SetLayer(layer);
        zone->transform().SetPosition(position);
        auto* box = zone->AddComponent<engine::BoxCollider>();
        box->size = size;
        box->isTrigger = true;
        zone->AddComponent<Heard>();
    });
    return zone;
}

// A weightless body of three boxes in a row (like a car's body, cabin and bumper).
struct Train {
    GameObject* root = nullptr;
    std::vector<GameObject*> parts;
    std::vector<Collider*> colliders;
};

Train MakeTrain(World& world, Vector3 position, int layer = 0) {
    Train t;
    world.Build([&] {
        t.root = world.CreateObject("Train");
        t.root->SetLayer(layer);
        t.root->transform().SetPosition(position);
        // Centres lie at z = 0, 1.5 and 3 from the root, so the parts reach a zone one after
        // another. Both vectors are filled together: colliders[i] is the box on parts[i].
        for (int i = 0; i < 3; ++i) {
            GameObject* part = world.CreateObject("Part " + std::to_string(i), &t.root->transform());
            part->transform().SetLocalPosition({0, 0, 1.5f * static_cast<float>(i)});
            auto* box = part->AddComponent<engine::BoxCollider>();
            t.parts.push_back(part);
            t.colliders.push_back(box);
        }
        auto* body = t.root->AddComponent<Rigidbody>();
        body->SetUseGravity(false);
        // Placed on the root beside the body, this listener gets the events of the three parts'
        // colliders.
        t.root->AddComponent<Heard>();
    });
    return t;
}

// A multiset ignores order but keeps duplicates, so a collider reported twice makes the comparison
// fail.
std::multiset<Collider*> AsSet(const std::vector<Collider*>& v) { return {v.begin(), v.end()}; }

// ---- triggers ----

TEST(PhysicsTriggers, FallingBodyEntersAndLeavesOnceEachSideHearingTheOther) {
    World world;
    Ground(world);
    GameObject* zone = TriggerZone(world, {0, 5, 0}, Vector3(2));
    GameObject* ball = nullptr;
    world.Build([&] {
        ball = world.CreateObject("Ball");
        ball->transform().SetPosition({0, 10, 0});
        ball->AddComponent<engine::SphereCollider>()->radius = 0.3f;
        ball->AddComponent<Rigidbody>();
        ball->AddComponent<Heard>();
    });
    // This is 4 s; the ball needs about 1.4 s to reach the ground, passing the zone at y 6 to 4 on
    // the way.
    Steps(world, 200);
    auto* zoneHeard = zone->GetComponent<Heard>();
    auto* ballHeard = ball->GetComponent<Heard>();
    Collider* ballCollider = ball->GetComponent<engine::SphereCollider>();
    Collider* zoneCollider = zone->GetComponent<engine::BoxCollider>();
    EXPECT_EQ(zoneHeard->enters, std::vector<Collider*>{ballCollider});
    EXPECT_EQ(zoneHeard->exits, std::vector<Collider*>{ballCollider});
    EXPECT_EQ(ballHeard->enters, std::vector<Collider*>{zoneCollider});
    EXPECT_EQ(ballHeard->exits, std::vector<Collider*>{zoneCollider});
    EXPECT_NEAR(ball->transform().position().y, 0.3f, 0.03f) << "a trigger stops nothing";
    EXPECT_TRUE(zoneHeard->collisions.empty());
}

TEST(PhysicsTriggers, BodyWithSeveralCollidersEntersAndLeavesOncePerCollider) {
    World world;
    GameObject* zone = TriggerZone(world, {0, 0, 10}, {4, 4, 1});
    Train train = MakeTrain(world, {0, 0, 0});
    // This part leads, being furthest along +z. Its own listener is to hear one enter and one
    // exit, while the root's hears three of each.
    auto* front = train.parts[2]->AddComponent<Heard>();
    BodyOf(train.root)->SetVelocity({0, 0, 10});
    Steps(world, 150);  // 30 m: through the zone and well past it
    Collider* zoneCollider = zone->GetComponent<engine::BoxCollider>();
    auto* zoneHeard = zone->GetComponent<Heard>();
    auto* rootHeard = train.root->GetComponent<Heard>();
    EXPECT_EQ(AsSet(zoneHeard->enters), AsSet(train.colliders));
    EXPECT_EQ(AsSet(zoneHeard->exits), AsSet(train.colliders));
    EXPECT_EQ(rootHeard->enters, std::vector<Collider*>(3, zoneCollider));
    EXPECT_EQ(rootHeard->exits, std::vector<Collider*>(3, zoneCollider));
    EXPECT_EQ(front->enters, std::vector<Collider*>{zoneCollider}) << "a part hears its own pair only";
    EXPECT_EQ(front->exits, std::vector<Collider*>{zoneCollider});
}

TEST(PhysicsTriggers, TriggerRidingOnABodyMeetsStaticColliders) {
    World world;
    GameObject* wall = Box(world, {0, 0, 8}, {6, 6, 1}, 0, "Wall");
    auto* wallHeard = wall->AddComponent<Heard>();
    GameObject* probe = nullptr;
    world.Build([&] {
        probe = world.CreateObject("Probe");
        auto* sphere = probe->AddComponent<engine::SphereCollider>();
        sphere->isTrigger = true;
        auto* body = probe->AddComponent<Rigidbody>();
        body->SetUseGravity(false);
        // At 5 m/s for 3 s the probe covers 15 m, well past the wall at z 7.5 to 8.5. The wall has
        // no body, so the pair counts through the probe's.
        body->SetVelocity({0, 0, 5});
        probe->AddComponent<Heard>();
    });
    Steps(world, 150);
    EXPECT_GT(probe->transform().position().z, 14) << "passes through the wall";
    EXPECT_EQ(wallHeard->enters.size(), 1u);
    EXPECT_EQ(wallHeard->exits.size(), 1u);
    EXPECT_EQ(probe->GetComponent<Heard>()->enters, std::vector<Collider*>{wall->GetComponent<engine::BoxCollider>()});
}

TEST(PhysicsTriggers, StaticObjectsAndIgnoredLayersAndDisabledReceiversHearNothing) {
    World world;
    GameObject* zone = TriggerZone(world, {0, 0, 0}, Vector3(4), 6);
    // Post and zone overlap from the start, but with no body on either side no event is due.
    GameObject* post = Box(world, {0, 0, 0}, Vector3(1), 0, "Post");  // static inside the zone
    auto* postHeard = post->AddComponent<Heard>();
    // The rule is in force before the layer 6 box exists, so that box is not to form a pair with
    // the zone even for one step.
    Physics::IgnoreLayerCollision(6, 6);
    GameObject* sameLayer = Box(world, {0, 0, 0}, Vector3(0.5f), 1, "Same layer", 6);
    BodyOf(sameLayer)->SetUseGravity(false);
    Steps(world, 5);
    auto* zoneHeard = zone->GetComponent<Heard>();
    EXPECT_TRUE(zoneHeard->enters.empty());
    EXPECT_TRUE(postHeard->enters.empty());

    // Disabling silences one receiver, not the pair: the box on layer 7 still hears of the zone.
    zoneHeard->SetEnabled(false);
    GameObject* other = Box(world, {0, 0, 0}, Vector3(0.5f), 1, "Other layer", 7);
    BodyOf(other)->SetUseGravity(false);
    auto* otherHeard = other->AddComponent<Heard>();
    Steps(world, 2);
    EXPECT_TRUE(zoneHeard->enters.empty()) << "a disabled component is not called";
    EXPECT_EQ(otherHeard->enters, std::vector<Collider*>{zone->GetComponent<engine::BoxCollider>()});
}

// ---- layers ----

TEST(PhysicsLayers, LayerSixIgnoringItselfLetsBodiesPassThroughUntilReenabled) {
    World world;
    Ground(world);
    GameObject* lower = Box(world, {0, 0.5f, 0}, Vector3(1), 1, "Lower", 6);
    GameObject* upper = Box(world, {0.1f, 1.5f, 0}, Vector3(1), 1, "Upper", 6);
    GameObject* visitor = Box(world, {0, 4, 0}, Vector3(0.5f), 1, "Other layer", 7);
    Steps(world, 20);
    EXPECT_NEAR(upper->transform().position().y, 1.5f, 0.03f) << "stacked while the layers collide";

    Physics::IgnoreLayerCollision(6, 6, true);
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(6, 6));
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(6, 7));
    // Falling 1 m takes about 0.45 s, so 1.2 s is ample. The visitor on layer 7 is not covered by
    // the rule; lying on boxes 1 m high, its centre is near 1.25, above the 0.9 asked for.
    Steps(world, 60);
    EXPECT_NEAR(upper->transform().position().y, 0.5f, 0.05f) << "fell through the lower box onto the ground";
    EXPECT_GT(visitor->transform().position().y, 0.9f) << "another layer still lands on them";
    float overlap = glm::length(upper->transform().position() - lower->transform().position());
    EXPECT_LT(overlap, 0.5f);

    Physics::IgnoreLayerCollision(6, 6, false);
    Steps(world, 100);
    Vector3 a = lower->transform().position();
    Vector3 b = upper->transform().position();
    // Upright unit boxes that stand clear of each other are 1 apart along at least one axis. Which
    // axis is not fixed, hence the largest difference, and 0.95 leaves room for slight sinking at
    // the contact.
    EXPECT_GT(std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)}), 0.95f)
        << "pushed apart once the layers collide again";
}

TEST(PhysicsLayers, OutOfRangeLayersAreRejected) {
    World world;
    Physics::IgnoreLayerCollision(32, 1);
    Physics::IgnoreLayerCollision(-1, 1);
    // An index that wrapped around would mark a real layer, 32 becoming 0 or -1 becoming 31, so
    // the loop looks at the whole range.
    for (int layer = 0; layer < 32; ++layer) EXPECT_FALSE(Physics::GetIgnoreLayerCollision(layer, 1));
}

// ---- joints ----

ConfigurableJoint* HangFromWorld(World& world, GameObject*& object, float mass) {
    // Returns the joint and hands the box back through object. With no connectedBody set, the
    // joint holds to the world. The anchor, 0.25 above the centre, is on the box's top face. Six
    // motions are locked, which keeps the box at y = 5 until a test changes them.
    ConfigurableJoint* joint = nullptr;
    object = Box(world, {0, 5, 0}, Vector3(0.5f), mass, "Lamp");
    world.Build([&] {
        joint = object->AddComponent<ConfigurableJoint>();
        joint->anchor = {0, 0.25f, 0};
        joint->xMotion = joint->yMotion = joint->zMotion = ConfigurableJointMotion::Locked;
        joint->angularXMotion = joint->angularYMotion = joint->angularZMotion = ConfigurableJointMotion::Locked;
    });
    return joint;
}

TEST(PhysicsJoints, MotionsAreLockedLimitedOrFree) {
    struct Case {
        ConfigurableJointMotion y;
        float limit;
        float expectedY;  // after 2 s
        float tolerance;
    };
    // Heights start from y = 5: held there, let down by 0.5, or in free fall for 2 s, 5 - 19.62 =
    // -14.62. No ground is made here, so the box can drop below zero.
    const Case cases[] = {
        {ConfigurableJointMotion::Locked, 0, 5, 0.01f},
        {ConfigurableJointMotion::Limited, 0.5f, 4.5f, 0.05f},
        {ConfigurableJointMotion::Free, 0, 5 - 0.5f * 9.81f * 4, 0.3f},  // falls as if unheld
    };
    for (const Case& c : cases) {
        World world;
        GameObject* lamp = nullptr;
        ConfigurableJoint* joint = HangFromWorld(world, lamp, 5);
        // The joint was set up with y locked, so the new settings are followed by Rebuild before
        // the first step.
        joint->yMotion = c.y;
        joint->linearLimit.limit = c.limit;
        joint->Rebuild();
        Steps(world, 100);
        EXPECT_NEAR(lamp->transform().position().y, c.expectedY, c.tolerance) << "limit " << c.limit;
        EXPECT_NEAR(lamp->transform().position().x, 0, 0.01f);
    }
}

// Pushes its body down with a fixed force from a chosen step on.
struct Pusher : engine::Component {
    // Number of the first call that pushes, counted from 1. With 51 the first 50 calls return
    // early; 0 or 1 pushes from the start.
    int startStep = 0;
    int step = 0;
    Vector3 force{0};
    Vector3 torque{0};
    void FixedUpdate() override {
        if (++step < startStep) return;
        auto* body = GetComponent<Rigidbody>();
        body->AddForce(force);
        body->AddTorque(torque);
    }
};

TEST(PhysicsJoints, BreaksOnceItsForceOrTorqueLimitIsExceeded) {
    struct Case {
        const char* name;
        float breakForce;
        float breakTorque;
        Vector3 force;
        Vector3 torque;
    };
    // A row sets one limit and leaves the other infinite, so the break has a single cause. The
    // 1000 N push plus the weight exceeds 500, and the torque of 400 exceeds 200.
    const Case cases[] = {
        {"force", 500, engine::kInfinity, {0, -1000, 0}, {0, 0, 0}},
        {"torque", engine::kInfinity, 200, {0, 0, 0}, {0, 0, 400}},
    };
    for (const Case& c : cases) {
        World world;
        GameObject* lamp = nullptr;
        ConfigurableJoint* joint = HangFromWorld(world, lamp, 10);  // weighs 98 N
        joint->breakForce = c.breakForce;
        joint->breakTorque = c.breakTorque;
        auto* heard = lamp->AddComponent<Heard>();
        auto* pusher = lamp->AddComponent<Pusher>();
        // Matches the 50 quiet steps below, so the push starts with the first step of the second
        // run.
        pusher->startStep = 51;
        pusher->force = c.force;
        pusher->torque = c.torque;
        Steps(world, 50);
        EXPECT_TRUE(heard->jointBreaks.empty()) << c.name << ": its own weight does not break it";
        EXPECT_NEAR(lamp->transform().position().y, 5, 0.01f) << c.name;
        EXPECT_NEAR(glm::length(joint->currentForce()), 98.1f, 2) << c.name << ": the joint carries the weight";

        Steps(world, 60);
        ASSERT_EQ(heard->jointBreaks.size(), 1u) << c.name;
        // In the torque row the force limit is infinite and no reported value could exceed it, so
        // that row is judged by the count, the removal and the fall.
        if (c.breakForce < engine::kInfinity) {
            EXPECT_GT(heard->jointBreaks[0], c.breakForce);
        }
        EXPECT_EQ(lamp->GetComponent<ConfigurableJoint>(), nullptr) << c.name << ": a broken joint is removed";
        EXPECT_LT(lamp->transform().position().y, 4) << c.name << ": falls once free";
    }
}

TEST(PhysicsJoints, JoinsTwoBodies) {
    World world;
    GameObject* top = nullptr;
    HangFromWorld(world, top, 5);
    GameObject* bottom = Box(world, {0, 4, 0}, Vector3(0.5f), 5, "Chained");
    world.Build([&] {
        auto* joint = bottom->AddComponent<ConfigurableJoint>();
        joint->connectedBody = BodyOf(top);
        // The anchor is at y = 4.5, midway between the two boxes, whose facing sides are at 4.25
        // and 4.75. The upper joint now carries the weight of both.
        joint->anchor = {0, 0.5f, 0};
        joint->xMotion = joint->yMotion = joint->zMotion = ConfigurableJointMotion::Locked;
    });
    Steps(world, 100);
    EXPECT_NEAR(bottom->transform().position().y, 4, 0.02f);
    EXPECT_NEAR(top->transform().position().y, 5, 0.02f);
}

// ---- queries ----

struct RayCase {
    const char* name;
    Vector3 origin;
    Vector3 direction;
    float maxDistance;
    int layerMask;
    engine::QueryTriggerInteraction triggers;
    const char* hitObject;  // null: no hit
    float distance;
};

TEST(PhysicsQueries, RaycastFindsTheNearestColliderItMaySee) {
    using Q = engine::QueryTriggerInteraction;
    const int all = Physics::AllLayers;
    const int defaults = Physics::DefaultRaycastLayers;
    // The two rows at x = 20, like the two at x = 40, differ in one setting, so their different
    // results have that one cause. At x = 20 the ray meets the zone's top after 5 - 3 = 2 m or,
    // with triggers ignored, the ground after 5 m. The diagonal drops 5 while moving 5 sideways:
    // 5·√2 ≈ 7.07 m.
    const RayCase cases[] = {
        {"straight down", {0, 5, 0}, {0, -1, 0}, engine::kInfinity, defaults, Q::Ignore, "Ground", 5},
        {"unnormalised direction", {0, 5, 0}, {0, -7, 0}, engine::kInfinity, defaults, Q::Ignore, "Ground", 5},
        {"too short", {0, 5, 0}, {0, -1, 0}, 4.9f, defaults, Q::Ignore, nullptr, 0},
        {"up into nothing", {0, 5, 0}, {0, 1, 0}, 100, defaults, Q::Ignore, nullptr, 0},
        {"trigger in the way", {20, 5, 0}, {0, -1, 0}, 100, defaults, Q::UseGlobal, "Zone", 2},
        {"trigger ignored", {20, 5, 0}, {0, -1, 0}, 100, defaults, Q::Ignore, "Ground", 5},
        {"ignore-raycast layer hidden", {40, 5, 0}, {0, -1, 0}, 100, defaults, Q::Ignore, "Ground", 5},
        {"ignore-raycast layer asked for", {40, 5, 0}, {0, -1, 0}, 100, all, Q::Ignore, "Hidden", 4},
        {"body part", {-20, 10, 0}, {0, -1, 0}, 100, defaults, Q::Ignore, "Part 2", 3},
        {"diagonal", {-5, 5, 0}, {1, -1, 0}, 100, defaults, Q::Ignore, "Ground", 5 * std::sqrt(2.0f)},
    };
    World world;
    Ground(world);
    TriggerZone(world, {20, 2.5f, 0}, {2, 1, 2});  // top at y = 3
    Box(world, {40, 0.5f, 0}, Vector3(1), 0, "Hidden", Physics::kIgnoreRaycastLayer);
    Train train = MakeTrain(world, {-20, 6.5f, -3});  // part 2 centred at (-20, 6.5, 0)
    for (const RayCase& c : cases) {
        engine::RaycastHit hit;
        bool any = Physics::Raycast(c.origin, c.direction, hit, c.maxDistance, c.layerMask, c.triggers);
        EXPECT_EQ(any, c.hitObject != nullptr) << c.name;
        EXPECT_EQ(Physics::Raycast(c.origin, c.direction, c.maxDistance, c.layerMask, c.triggers), any) << c.name;
        // Leaves before the hit is read: without one there is no collider to follow, and a null
        // hitObject cannot be compared with a name.
        if (!any || !c.hitObject) continue;
        EXPECT_EQ(hit.collider->gameObject().name, c.hitObject) << c.name;
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.name;
        EXPECT_NEAR(glm::length(hit.point - (c.origin + glm::normalize(c.direction) * c.distance)), 0, 1e-3f) << c.name;
    }
    engine::RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({-20, 10, 0}, {0, -1, 0}, hit));
    // The collider is on a child, yet the body reported is the one on the root.
    EXPECT_EQ(hit.rigidbody(), BodyOf(train.root));
    EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, 0, 0})) << "no direction, no hit";
}

TEST(PhysicsQueries, OverlapSphereListsEveryTouchingColliderOnce) {
    World world;
    // Within the 1.6 m asked for below: Near begins at x = 0.5, the zone at y = 1, the layer 9 box
    // at y = -0.7, and the outer parts come as close as √(0.5² + 1²) ≈ 1.12. Far begins at x = 4.5
    // and stays out.
    GameObject* near = Box(world, {1, 0, 0}, Vector3(1), 0, "Near");
    Box(world, {5, 0, 0}, Vector3(1), 0, "Far");
    GameObject* zone = TriggerZone(world, {0, 1.5f, 0}, Vector3(1));
    Train train = MakeTrain(world, {-1, 0, -1.5f});  // parts at z -1.5, 0, 1.5
    GameObject* skipped = Box(world, {0, -1.2f, 0}, Vector3(1), 0, "Layer 9", 9);

    auto names = [](const std::vector<Collider*>& found) {
        std::vector<std::string> out;
        for (Collider* c : found) out.push_back(c->gameObject().name);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto found = Physics::OverlapSphere({0, 0, 0}, 1.6f);
    EXPECT_EQ(names(found), (std::vector<std::string>{"Layer 9", "Near", "Part 0", "Part 1", "Part 2", "Zone"}));
    // Clearing bit 9 of the mask drops Layer 9, and ignoring triggers drops Zone; the other four
    // names stay.
    EXPECT_EQ(names(Physics::OverlapSphere({0, 0, 0}, 1.6f, ~(1 << 9), engine::QueryTriggerInteraction::Ignore)),
              (std::vector<std::string>{"Near", "Part 0", "Part 1", "Part 2"}));
    EXPECT_TRUE(Physics::OverlapSphere({0, 20, 0}, 1).empty());
    (void)near;
    (void)zone;
    (void)train;
    (void)skipped;
}

// ---- character controller ----

TEST(PhysicsCharacter, FallsToTheGroundAndStopsAtWalls) {
    World world;
    Ground(world);
    Box(world, {3, 1, 0}, {1, 2, 4}, 0, "Wall");  // near face at x = 2.5
    GameObject* walker = nullptr;
    engine::CharacterController* controller = nullptr;
    world.Build([&] {
        walker = world.CreateObject("Walker");
        walker->transform().SetPosition({0, 3, 0});
        controller = walker->AddComponent<engine::CharacterController>();
        controller->center = {0, 1, 0};
    });
    // The walker has no Rigidbody and moves through these calls. The velocity passed is zero, so
    // the drop from 3 m does not come from the argument. The loop lasts 2 s, against about 0.8 s
    // for a free fall.
    for (int i = 0; i < 120; ++i) {
        world.Step(1.0 / 60.0);
        controller->SimpleMove({0, 0, 0});
    }
    EXPECT_TRUE(controller->isGrounded());
    EXPECT_NEAR(walker->transform().position().y, 0, 0.05f) << "the capsule's bottom on the ground";

    for (int i = 0; i < 120; ++i) {
        world.Step(1.0 / 60.0);
        // Unhindered, 4 m/s for 2 s would reach x = 8; the wall's face at 2.5 less the capsule's
        // radius of 0.5 stops it at 2. The z speed of 0.5 m/s makes about 1 m in that time, and
        // the wall must not take it away.
        controller->SimpleMove({4, 0, 0.5f});
    }
    EXPECT_NEAR(walker->transform().position().x, 2.5f - 0.5f, 0.05f) << "stopped by the wall";
    EXPECT_GT(walker->transform().position().z, 0.8f) << "slides along it";
    EXPECT_TRUE(controller->isGrounded());
    // Move returns a set of contact flags, so the side bit is masked out and tested for non-zero.
    EXPECT_NE(controller->Move({1, 0, 0}) & engine::CollisionSides, 0);
}

}  // namespace
