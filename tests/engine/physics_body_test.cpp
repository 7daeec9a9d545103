/*
 * Drops, pushes, teleports and blasts simple shapes in small worlds and compares the outcome with
 * mechanics worked out by hand. A test builds its scene, advances it in steps of 0.02 s and reads
 * poses, velocities or the collisions gathered by a listening component. Forces, moves and changed
 * settings are given between steps; a force shows in the velocity after the next step, an impulse
 * at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/rendering.h"
#include "support/physics_scene.h"

namespace {

using engine::GameObject;
using engine::Physics;
using engine::Rigidbody;
using engine::Vector3;
using engine::World;
using namespace physics_scene;

TEST(PhysicsBodies, BoxDroppedFromTenMetresLandsAfterFreeFallTime) {
    // Long frames run many steps each; the callback still sees its own step's time.
    for (double frame : {0.02, 0.5}) {
        SCOPED_TRACE(frame);
        World world;
        Ground(world);
        GameObject* box = Box(world, {0, 10.5f, 0}, Vector3(1), 2);  // bottom face 10 m up
        auto* heard = box->AddComponent<Heard>();
        // Stops at the first collision or after 150 frames. The fall takes √(20 / 9.81) ≈ 1.43 s,
        // so a frame of 0.5 s needs three. Reporting that third frame's end, 1.5 s, would miss the
        // 0.03 s tolerance.
        for (int i = 0; i < 150 && heard->collisions.empty(); ++i) world.Step(frame);
        ASSERT_EQ(heard->collisionTimes.size(), 1u);
        EXPECT_NEAR(heard->collisionTimes[0], std::sqrt(2 * 10 / 9.81f), 0.03f);

        Steps(world, 100);
        EXPECT_NEAR(box->transform().position().y, 0.5f, 0.02f) << "rests on the ground";
        EXPECT_LT(glm::length(BodyOf(box)->velocity()), 0.05f);
        EXPECT_EQ(heard->collisions.size(), 1u) << "resting contact is one collision, not one per step";
    }
}

TEST(PhysicsBodies, CollisionCarriesImpulseContactsAndTheOtherCollider) {
    World world;
    GameObject* ground = Ground(world);
    auto* groundHeard = ground->AddComponent<Heard>();
    GameObject* box = Box(world, {0, 5.5f, 0}, Vector3(1), 3);
    auto* heard = box->AddComponent<Heard>();
    Steps(world, 100);

    ASSERT_EQ(heard->collisions.size(), 1u);
    const engine::Collision& hit = heard->collisions[0];
    EXPECT_EQ(hit.gameObject, ground);
    EXPECT_EQ(hit.gameObject->tag(), "Ground");
    EXPECT_EQ(hit.collider, ground->GetComponent<engine::BoxCollider>());
    EXPECT_EQ(hit.rigidbody, nullptr);
    // Falling 5 m: about 9.9 m/s stopped by the ground, so the impulse is about m·v, upward.
    EXPECT_NEAR(hit.impulse.y, 3 * std::sqrt(2 * 9.81f * 5), 6.0f);
    // This is the other side's velocity minus the receiver's: 0 - (-9.9) = +9.9 m/s, pointing up
    // for the falling box.
    EXPECT_NEAR(hit.relativeVelocity.y, std::sqrt(2 * 9.81f * 5), 0.5f);
    ASSERT_GE(hit.contactCount(), 1);
    for (const auto& c : hit.contacts) {
        EXPECT_NEAR(c.point.y, 0, 0.3f);
        EXPECT_NEAR(c.normal.y, 1, 1e-3f) << "normals point toward the receiver";
        EXPECT_EQ(c.thisCollider, box->GetComponent<engine::BoxCollider>());
    }

    ASSERT_EQ(groundHeard->collisions.size(), 1u);
    const engine::Collision& seen = groundHeard->collisions[0];
    EXPECT_EQ(seen.gameObject, box);
    EXPECT_EQ(seen.rigidbody, BodyOf(box));
    EXPECT_NEAR(seen.impulse.y, -hit.impulse.y, 1e-3f);
    EXPECT_NEAR(seen.contacts[0].normal.y, -1, 1e-3f);
}

TEST(PhysicsBodies, SeveralCollidersUnderOneBodyMoveAsOne) {
    World world;
    Ground(world);
    GameObject* root = nullptr;
    GameObject* arm = nullptr;
    // The second sphere sits on a child without a body of its own, so the one Rigidbody on the
    // root has to take in both.
    world.Build([&] {
        root = world.CreateObject("Dumbbell");
        root->transform().SetPosition({0, 3, 0});
        root->AddComponent<engine::SphereCollider>()->radius = 0.5f;
        arm = world.CreateObject("Far end", &root->transform());
        arm->transform().SetLocalPosition({2, 0, 0});
        arm->AddComponent<engine::SphereCollider>()->radius = 0.5f;
        root->AddComponent<Rigidbody>()->SetMass(2);
    });
    Rigidbody* body = BodyOf(root);
    EXPECT_EQ(arm->GetComponent<engine::SphereCollider>()->attachedRigidbody(), body);
    EXPECT_NEAR(body->worldCenterOfMass().x, 1, 1e-4f) << "the centre of mass sits between the spheres";
    Steps(world, 150);
    // Both spheres rest on the ground; the child kept its place relative to the root.
    EXPECT_NEAR(root->transform().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(arm->transform().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(glm::length(arm->transform().position() - root->transform().position()), 2, 1e-3f);
}

TEST(PhysicsBodies, DragSlowsByTheStepFactorAndGravityCanBeSwitchedOff) {
    World world;
    GameObject* box = Box(world, {0, 10, 0}, Vector3(1), 1);
    Rigidbody* body = BodyOf(box);
    body->SetUseGravity(false);
    body->SetDrag(1);
    body->SetVelocity({10, 0, 0});
    Steps(world, 50);
    // A step multiplies the speed by 1 - 1 · 0.02 = 0.98, so 50 steps leave 10 · 0.98^50 ≈ 3.64
    // m/s. The continuous formula, 10 / e ≈ 3.68, would fall outside the tolerance.
    EXPECT_NEAR(body->velocity().x, 10 * std::pow(1 - 0.02f, 50.0f), 0.02f);
    EXPECT_NEAR(box->transform().position().y, 10, 1e-4f);
}

TEST(PhysicsBodies, MovedTransformTeleportsTheBodyAndKeepsItsVelocity) {
    World world;
    GameObject* box = Box(world, {0, 10, 0}, Vector3(1), 1);
    Rigidbody* body = BodyOf(box);
    body->SetUseGravity(false);
    body->SetVelocity({1, 0, 0});
    Steps(world, 10);
    box->transform().SetPosition({50, 20, 0});
    Steps(world, 1);
    // The 0.2 m covered before the move no longer counts: the body starts from 50 and adds one
    // step at 1 m/s, 0.02 m.
    EXPECT_NEAR(box->transform().position().x, 50.02f, 1e-3f);
    EXPECT_NEAR(box->transform().position().y, 20, 1e-3f);
    EXPECT_NEAR(body->velocity().x, 1, 1e-4f);
}

TEST(PhysicsBodies, KinematicBodyFollowsMovePositionAndPushesDynamicOnes) {
    World world;
    Ground(world);
    GameObject* pusher = Box(world, {-3, 0.5f, 0}, Vector3(1), 50, "Pusher");
    BodyOf(pusher)->SetIsKinematic(true);
    GameObject* crate = Box(world, {0, 0.5f, 0}, Vector3(1), 1, "Crate");
    Steps(world, 10);
    // A new target is set ahead of each step, 0.05 m further on, and the last is -3 + 0.05 · 100 =
    // 2. Two half-widths of 0.5 separate the centres, so the crate must end near x = 3 or beyond.
    for (int i = 0; i < 100; ++i) {
        BodyOf(pusher)->MovePosition({-3 + 0.05f * static_cast<float>(i + 1), 0.5f, 0});
        world.Step(0.02);
    }
    EXPECT_NEAR(pusher->transform().position().x, 2, 1e-3f);
    EXPECT_GT(crate->transform().position().x, 2.9f) << "the crate was pushed ahead of the pusher";
    EXPECT_NEAR(pusher->transform().position().y, 0.5f, 1e-4f) << "gravity does not move a kinematic body";
}

TEST(PhysicsBodies, ExplosionPushesNearBodiesHarderAndNothingOutsideItsRadius) {
    World world;
    Vector3 centre{0, 0, 0};
    struct Target {
        float distance;
        Rigidbody* body;
    };
    std::vector<Target> targets;
    for (float d : {2.0f, 6.0f, 12.0f}) {
        GameObject* box = Box(world, {d, 0, 0}, Vector3(0.5f), 1);
        BodyOf(box)->SetUseGravity(false);
        targets.push_back({d, BodyOf(box)});
    }
    // The three pushes are given before the one step that turns them into velocity. Distance
    // counts to the body's centre: 2 m gives the factor 1 - 2 / 10 = 0.8 and 8 m/s. At 12 m,
    // beyond the radius, the velocity stays exactly zero.
    for (const Target& t : targets) t.body->AddExplosionForce(500, centre, 10);
    world.Step(0.02);
    // Force 500 N for one step at 1 kg: (1 - d / 10) · 500 · 0.02 m/s, away from the centre.
    EXPECT_NEAR(targets[0].body->velocity().x, 0.8f * 10, 0.05f);
    EXPECT_NEAR(targets[1].body->velocity().x, 0.4f * 10, 0.05f);
    EXPECT_EQ(targets[2].body->velocity(), Vector3(0));
}

TEST(PhysicsBodies, ExplosionUpwardsModifierLiftsThePush) {
    World world;
    GameObject* box = Box(world, {3, 0, 0}, Vector3(0.5f), 1);
    Rigidbody* body = BodyOf(box);
    body->SetUseGravity(false);
    // An impulse acts at once, so the velocity is read without a step. The push runs from (0, -3,
    // 0) to (3, 0, 0), and 10 N·s on 1 kg splits into about 7.07 m/s on both x and y.
    body->AddExplosionForce(10, {0, 0, 0}, 0, 3, engine::ForceMode::Impulse);
    // A radius of 0 reaches at full strength; the centre seems 3 m lower, so the push is at 45°.
    EXPECT_NEAR(body->velocity().x, 10 / std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(body->velocity().y, 10 / std::sqrt(2.0f), 1e-3f);
}

// Two worlds run side by side with their own simulations, and the same inputs give the
// same trajectory in both, and again in a world run on its own.
TEST(PhysicsBodies, TwoWorldsStepIndependentlyAndRepeatExactly) {
    // Builds the same stack from fixed numbers in a fixed order. The boxes are shifted sideways by
    // 0.3 and 0.2 m from one to the next, so they land off centre, where a small difference
    // between runs can grow.
    auto build = [](World& world) {
        Ground(world);
        std::vector<GameObject*> boxes;
        for (int i = 0; i < 6; ++i) {
            float f = static_cast<float>(i);
            boxes.push_back(Box(world, {0.3f * f, 1 + 1.1f * f, 0.2f * f}, Vector3(1), 1 + f));
        }
        BodyOf(boxes[0])->SetVelocity({2, 0, 1});
        return boxes;
    };
    auto poses = [](const std::vector<GameObject*>& boxes) {
        std::vector<std::pair<Vector3, engine::Quaternion>> out;
        for (GameObject* b : boxes) out.emplace_back(b->transform().position(), b->transform().rotation());
        return out;
    };
    std::vector<std::pair<Vector3, engine::Quaternion>> sideBySide;
    {
        World a;
        auto inA = build(a);
        World b;
        auto inB = build(b);
        for (int i = 0; i < 200; ++i) {
            a.Step(0.02);
            b.Step(0.02);
        }
        sideBySide = poses(inA);
        EXPECT_EQ(sideBySide, poses(inB));
    }
    World alone;
    auto boxes = build(alone);
    Steps(alone, 200);
    // No tolerance on purpose: the same inputs must give identical floats. Both earlier worlds are
    // destroyed by now, so this also shows that the result does not depend on a neighbour.
    EXPECT_EQ(poses(boxes), sideBySide);
    EXPECT_GT(glm::length(sideBySide[0].first - Vector3(0, 1, 0)), 0.5f) << "the scene did move";
}

// A square of two triangles, `half` wide each way, at height y.
std::shared_ptr<engine::Mesh> Floor(float half, float y) {
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->vertices = {{-half, y, -half}, {half, y, -half}, {half, y, half}, {-half, y, half}};
    // Wound so that the faces point up: for corners 0, 2, 1 the edges (2h, 0, 2h) and (2h, 0, 0),
    // with h for half, have the cross product (0, 4h², 0).
    mesh->triangles = {0, 2, 1, 0, 3, 2};
    return mesh;
}

TEST(PhysicsBodies, MeshCollidersCarryBodiesAndReadTheirVerticesAgainWhenGivenTheMesh) {
    World world;
    std::shared_ptr<engine::Mesh> mesh = Floor(20, 0);
    engine::MeshCollider* floor = nullptr;
    world.Build([&] { floor = world.CreateObject("Floor")->AddComponent<engine::MeshCollider>(); });
    floor->SetSharedMesh(mesh);
    GameObject* crate = Box(world, {0, 3, 0}, Vector3(1), 1);
    Steps(world, 100);
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.03f);

    engine::RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({5, 4, 5}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.distance, 4, 1e-4f);
    // The vertices change without the collider being told, so the ray from y = 4 still measures 4.
    // Handing over the same pointer again has to count as new data; after a step the ray measures
    // 4 - 1 = 3. It comes down at x = z = 5, clear of the crate.
    for (auto& v : mesh->vertices) v.y = 1;
    ASSERT_TRUE(Physics::Raycast({5, 4, 5}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.distance, 4, 1e-4f) << "edited vertices count once the mesh is given again";
    floor->SetSharedMesh(mesh);
    world.Step(0.02);
    ASSERT_TRUE(Physics::Raycast({5, 4, 5}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.distance, 3, 1e-4f);

    // Under a rigid body a mesh acts as its convex hull: a mesh box rests like a box.
    auto cube = std::make_shared<engine::Mesh>();
    for (float x : {-0.5f, 0.5f}) {
        for (float y : {-0.5f, 0.5f}) {
            for (float z : {-0.5f, 0.5f}) cube->vertices.push_back({x, y, z});
        }
    }
    GameObject* hull = nullptr;
    world.Build([&] {
        hull = world.CreateObject("Hull");
        hull->transform().SetPosition({5, 4, 0});
        hull->AddComponent<engine::MeshCollider>()->SetSharedMesh(cube);
        hull->AddComponent<Rigidbody>();
    });
    Steps(world, 150);
    // The floor was raised to y = 1 above, so a cube of half-height 0.5 rests at 1.5.
    EXPECT_NEAR(hull->transform().position().y, 1.5f, 0.06f);
}

TEST(PhysicsBodies, ColliderSettingsChangedAtRunTimeTakeEffect) {
    World world;
    GameObject* shelf = Box(world, {0, 2, 0}, {2, 0.2f, 2}, 0, "Shelf");
    auto* heard = shelf->AddComponent<Heard>();
    GameObject* crate = Box(world, {0, 3, 0}, Vector3(0.5f), 1);
    Steps(world, 60);
    EXPECT_NEAR(crate->transform().position().y, 2.35f, 0.03f) << "resting on the shelf";

    // The flag is a plain field and nothing is called after setting it, so the simulation has to
    // pick up the change when it steps. In 0.6 s the crate falls about 1.8 m, from 2.35 to about
    // 0.6.
    shelf->GetComponent<engine::BoxCollider>()->isTrigger = true;
    Steps(world, 30);
    EXPECT_LT(crate->transform().position().y, 1.5f) << "a trigger holds nothing";
    EXPECT_EQ(heard->exits.size(), 1u);

    auto* box = shelf->GetComponent<engine::BoxCollider>();
    box->isTrigger = false;
    // A length of 40 reaches z = ±20, so the ray at z = 15 now hits; before, the shelf ended at z
    // = 1. Its top is at 2.1, hence 5 - 2.1 = 2.9 m.
    box->size = {2, 0.2f, 40};
    world.Step(0.02);
    engine::RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 5, 15}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, box);
    EXPECT_NEAR(hit.distance, 2.9f, 1e-4f);
}

TEST(PhysicsBodies, DisabledBodyLeavesTheSimulationAndItsCollidersBecomeStatic) {
    World world;
    Ground(world);
    GameObject* box = Box(world, {0, 5, 0}, Vector3(1), 1);
    Steps(world, 5);
    // Switched off in mid-fall, the box has to hang at exactly the height it had, which is why the
    // comparison below has no tolerance.
    BodyOf(box)->SetEnabled(false);
    float y = box->transform().position().y;
    Steps(world, 20);
    EXPECT_EQ(box->transform().position().y, y);
    GameObject* falling = Box(world, {0, 8, 0}, Vector3(1), 1);
    Steps(world, 150);
    EXPECT_NEAR(falling->transform().position().y, y + 1, 0.03f) << "lands on the frozen box";
    BodyOf(box)->SetEnabled(true);
    Steps(world, 200);
    EXPECT_NEAR(box->transform().position().y, 0.5f, 0.03f);
}

}  // namespace
