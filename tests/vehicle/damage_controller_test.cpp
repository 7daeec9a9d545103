/*
 * Crashes a stock car into a wall, or hands it hits directly, and checks what the damage
 * controller does to mesh, lamps, bonnet, bumper and mass, and how the two restores undo it. Crash
 * runs the whole collision in its constructor, so a test starts with the damage done and compares
 * it with the mesh copies taken beforehand. ForceMPRestore has to finish within the call, while
 * Restore mends the parts at once and eases the dents out over later frames. Checks made right
 * after a restore must therefore come before the next step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vehicle/driving_world.h"

namespace {

using engine::Vector3;

// A stock car 8 m short of a wall, hitting it at `speed`; every damage event is kept.
struct Crash {
    DrivingWorld d;
    std::vector<DamageRecord> records;
    std::vector<Vector3> pristine;
    std::vector<Vector3> pristineNormals;

    // A `bodyMass` of 0 keeps the stock mass. Multiplier, mass and subscription are set before the
    // car moves, so they hold for the first contact.
    explicit Crash(float speed, float multiplier = 1, float bodyMass = 0) {
        physics_scene::Box(d.world, {0, 2, 12}, {12, 4, 1}, 0, "Wall");  // face at z = 11.5
        d.car.damage->deformationMultiplier = multiplier;
        if (bodyMass > 0) d.car.body->SetMass(bodyMass);
        // The handler keeps `this`, so a Crash has to stay where it was built and must not be
        // copied or moved.
        d.car.damage->OnDamage.Subscribe([this](const DamageRecord& r) { records.push_back(r); });
        // Copies, not references: dents change the shared mesh in place, and later checks need the
        // old vertices.
        pristine = d.car.bodyMesh->sharedMesh->vertices;
        pristineNormals = d.car.bodyMesh->sharedMesh->normals;
        // Lets the suspension settle for 0.4 s before the speed is set.
        d.Steps(20);
        d.car.body->SetVelocity({0, 0, speed});
        d.Steps(100);
    }
    const std::vector<Vector3>& vertices() const { return d.car.bodyMesh->sharedMesh->vertices; }
};

TEST(DamageController, WallImpactRaisesADamageEventWhoseForceGrowsWithSpeed) {
    Crash slow(10);
    Crash fast(20, 1.5f);
    // One collision has to give one record, even though the car stays near the wall for many
    // steps; ASSERT also guards the index below.
    ASSERT_EQ(slow.records.size(), 1u);
    ASSERT_EQ(fast.records.size(), 1u);
    const DamageRecord& hit = fast.records[0];
    float slowForce = glm::length(slow.records[0].damageForce);
    float fastForce = glm::length(hit.damageForce);
    // Twice the speed should give about twice the impulse, and the multiplier of 1.5 travels in
    // its own field without scaling the force. The expected 24000 has a margin of 4800 either way.
    EXPECT_GT(fastForce, 1.7f * slowForce);
    // The wall stops a 1200 kg car: the impulse is about its momentum, pushing it back.
    EXPECT_NEAR(fastForce, 1200 * 20, 0.2f * 1200 * 20);
    // At least 95% of the force must point straight back, which allows about 18° of deviation.
    EXPECT_LT(hit.damageForce.z, -0.95f * fastForce);
    EXPECT_NEAR(hit.point.z, 11.5f, 0.3f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-3f) << "pointing into the car";
    EXPECT_NEAR(hit.massFactor, 1000.0f / 1200.0f, 1e-4f);
    EXPECT_EQ(hit.damageMultiplier, 1.5f);
}

TEST(DamageController, BumpsBelowTheThresholdDoNoDamage) {
    Crash bump(1);
    EXPECT_TRUE(bump.records.empty());
    EXPECT_EQ(bump.vertices(), bump.pristine);
    EXPECT_FALSE(bump.d.car.bumper->isDetached());
}

// The same crash with half and with full multiplier. The full one must dent clearly deeper, yet
// stay within maxDeformation.
TEST(DamageController, DentsTheMeshNearTheHitByTheDeformationMultiplier) {
    Crash soft(10, 0.5f);
    Crash hard(10, 1);
    EXPECT_GT(soft.d.car.damage->deepestDent(), 0.02f);
    EXPECT_GT(hard.d.car.damage->deepestDent(), 1.6f * soft.d.car.damage->deepestDent());
    EXPECT_LE(hard.d.car.damage->deepestDent(), hard.d.car.damage->maxDeformation + 1e-4f);
    // Only the front gave way; the tail (local z = -2) is untouched.
    const auto& v = hard.vertices();
    // Denting moves vertices without adding or reordering any, so index i names the same vertex in
    // both arrays.
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (hard.pristine[i].z < -1) {
            EXPECT_EQ(v[i], hard.pristine[i]);
        }
        if (hard.pristine[i].z > 1.99f) {
            EXPECT_LE(v[i].z, hard.pristine[i].z) << "pushed in, not out";
        }
    }
}

struct PartsCase {
    float speed;
    bool lampsWorn;
    bool lampsBroken;
    bool bonnetMoved;
};
// Speeds must rise from row to row, because the test expects each moved bonnet to sit further back
// than the previous one. Worn means below full health, so a broken lamp counts as worn too.
const PartsCase kPartsCases[] = {
    {1, false, false, false},  // below the threshold
    {10, true, false, true},
    {20, true, true, true},
};

TEST(DamageController, HitsWearTheHeadlightsUntilTheyBreakAndPushTheBonnetIn) {
    float lastOffset = 0;
    for (const auto& c : kPartsCases) {
        Crash crash(c.speed);
        const StockCar& car = crash.d.car;
        for (DamageablePart* lamp : car.headlights) {
            EXPECT_EQ(lamp->health() < lamp->maxHealth, c.lampsWorn) << c.speed << " m/s";
            EXPECT_EQ(lamp->isBroken(), c.lampsBroken) << c.speed << " m/s";
            // Broken and zero health have to go together: a lamp that is merely worn keeps some
            // health and stays lit.
            EXPECT_EQ(lamp->health() == 0, c.lampsBroken);
            EXPECT_EQ(lamp->GetComponent<engine::MeshRenderer>()->enabled(), !c.lampsBroken) << "a broken lamp is dark";
        }
        MovablePart& bonnet = *car.bonnet;
        EXPECT_EQ(bonnet.isMoved(), c.bonnetMoved) << c.speed << " m/s";
        if (!c.bonnetMoved) continue;
        // The subtracted vector is the bonnet's rest position in the stock car, so `shift` is how
        // far the hit moved it, and its length must match what offset() reports.
        Vector3 shift = bonnet.transform().localPosition() - Vector3(0, 1.02f, 1.3f);
        EXPECT_LT(shift.z, -0.03f) << "pushed back, away from the wall";
        EXPECT_NEAR(glm::length(shift), bonnet.offset(), 1e-4f);
        EXPECT_LE(bonnet.offset(), bonnet.maxOffset + 1e-5f);
        EXPECT_GT(bonnet.offset(), lastOffset) << "further by the harder hit";
        EXPECT_GT(engine::Angle(bonnet.transform().localRotation() * engine::kVectorForward, engine::kVectorForward), 1)
            << "and tilted";
        lastOffset = bonnet.offset();
    }
}

TEST(DamageController, AHeadlightWearsHitByHitAndForceMPRestoreMendsIt) {
    DrivingWorld d;
    DamageablePart& lamp = *d.car.headlights[0];
    // Placed 0.3 m outward from the left lamp, so that one is within reach of the hit and the
    // right one is not.
    Vector3 at = lamp.transform().position() + Vector3(-0.3f, 0, 0);  // the left corner
    d.car.damage->TakeHit({0, 0, -10000}, at, {0, 0, -1});
    EXPECT_NEAR(lamp.health(), 40, 1e-3f);
    EXPECT_FALSE(lamp.isBroken());
    // The same hit again: the lamp has 40 left, which is not enough, and health ends at exactly 0
    // instead of going negative.
    d.car.damage->TakeHit({0, 0, -10000}, at, {0, 0, -1});
    EXPECT_TRUE(lamp.isBroken());
    EXPECT_EQ(lamp.health(), 0);
    EXPECT_EQ(d.car.headlights[1]->health(), d.car.headlights[1]->maxHealth) << "the right lamp is out of reach";
    d.car.damage->ForceMPRestore();
    EXPECT_EQ(lamp.health(), lamp.maxHealth);
    EXPECT_TRUE(lamp.GetComponent<engine::MeshRenderer>()->enabled());
}

// A remote copy runs at half its mass; a restore gives back what the parts took, nothing more.
TEST(DamageController, RestoresGiveBackOnlyTheMassThePartsTook) {
    for (const bool forced : {false, true}) {
        // Half of the stock 1200 kg. A restore that wrote back the stock mass would double this
        // car's weight, so it has to add back just what the lost parts took.
        Crash crash(20, 1, 600);
        ASSERT_TRUE(crash.d.car.bumper->isDetached());
        // Without this the test could pass with no mass ever taken.
        ASSERT_LT(crash.d.car.body->mass(), 600);
        if (forced) {
            crash.d.car.damage->ForceMPRestore();
        } else {
            crash.d.car.damage->Restore();
        }
        EXPECT_FLOAT_EQ(crash.d.car.body->mass(), 600) << (forced ? "ForceMPRestore" : "Restore");
    }
}

TEST(DamageController, ForceMPRestoreUndoesEverythingAtOnceWithoutMovingTheCar) {
    Crash crash(20);
    DamageController& damage = *crash.d.car.damage;
    // The four assertions make sure there is a dent, a loose bumper, a broken lamp and a moved
    // bonnet to undo.
    ASSERT_GT(damage.deepestDent(), 0.1f);
    ASSERT_TRUE(crash.d.car.bumper->isDetached());
    ASSERT_TRUE(crash.d.car.headlights[0]->isBroken());
    ASSERT_TRUE(crash.d.car.bonnet->isMoved());
    EXPECT_LT(crash.d.car.body->mass(), 1200) << "the bumper took its mass with it";
    crash.d.Steps(50);  // let it settle
    Vector3 position = crash.d.root->transform().position();
    engine::Quaternion rotation = crash.d.root->transform().rotation();

    // Supplies the expected bounds, computed from the undamaged vertices alone.
    engine::Mesh undamaged;
    undamaged.vertices = crash.pristine;
    undamaged.RecalculateBounds();
    // A reference into the shared mesh, so the checks below read what the restore wrote.
    engine::Bounds& bounds = crash.d.car.bodyMesh->sharedMesh->bounds;
    bounds = {};  // stale on purpose: the restore must compute them afresh

    damage.ForceMPRestore();
    EXPECT_EQ(crash.vertices(), crash.pristine);
    EXPECT_EQ(bounds.center, undamaged.bounds.center) << "bounds recalculated";
    EXPECT_EQ(bounds.extents, undamaged.bounds.extents);
    ASSERT_EQ(crash.d.car.bodyMesh->sharedMesh->normals.size(), crash.pristineNormals.size());
    for (std::size_t i = 0; i < crash.pristineNormals.size(); ++i) {
        // Normals get a small tolerance, while the vertices above must match exactly.
        EXPECT_NEAR(glm::length(crash.d.car.bodyMesh->sharedMesh->normals[i] - crash.pristineNormals[i]), 0, 1e-4f);
    }
    EXPECT_FLOAT_EQ(damage.deepestDent(), 0);
    EXPECT_EQ(crash.d.car.body->mass(), 1200);
    EXPECT_EQ(damage.initialMass(), 1200);
    DetachablePart& bumper = *crash.d.car.bumper;
    EXPECT_FALSE(bumper.isDetached());
    EXPECT_EQ(bumper.transform().parent(), &crash.d.root->transform());
    EXPECT_NEAR(glm::length(bumper.transform().localPosition() - Vector3(0, 0.6f, 2.1f)), 0, 1e-4f);
    // The loose bumper had a body of its own; if that stayed, it would not move as part of the
    // car.
    EXPECT_EQ(bumper.GetComponent<engine::Rigidbody>(), nullptr);
    for (DamageablePart* lamp : crash.d.car.headlights) {
        EXPECT_FALSE(lamp->isBroken());
        EXPECT_EQ(lamp->health(), lamp->maxHealth);
        EXPECT_TRUE(lamp->GetComponent<engine::MeshRenderer>()->enabled());
    }
    MovablePart& bonnet = *crash.d.car.bonnet;
    EXPECT_FALSE(bonnet.isMoved());
    EXPECT_EQ(bonnet.offset(), 0);
    EXPECT_EQ(bonnet.transform().localPosition(), Vector3(0, 1.02f, 1.3f));
    EXPECT_EQ(bonnet.transform().localRotation(), engine::kIdentity);
    // The instant restore must not leave the lifting and easing of the gradual one switched on, or
    // later frames would go on changing the car.
    EXPECT_FALSE(damage.moveWhileRestoring);
    EXPECT_FALSE(damage.restoreMeshesSmoothly);
    EXPECT_FALSE(damage.isRestoring());
    // No step has run since the position was stored, so exact equality is fair and any difference
    // comes from the restore.
    EXPECT_EQ(crash.d.root->transform().position(), position) << "neither lifted";
    EXPECT_EQ(crash.d.root->transform().rotation(), rotation) << "nor turned";

    crash.d.Steps(50);
    EXPECT_NEAR(crash.d.root->transform().position().y, position.y, 0.02f) << "the bumper's collider is the car's again";
}

TEST(DamageController, RestoreLiftsTheCarAndEasesTheDentsOut) {
    Crash crash(15);
    DamageController& damage = *crash.d.car.damage;
    float dent = damage.deepestDent();
    ASSERT_GT(dent, 0.1f);
    crash.d.Steps(50);
    float y = crash.d.root->transform().position().y;
    damage.Restore();
    // Read before a step, so gravity has not yet pulled the car down from the lift.
    EXPECT_NEAR(crash.d.root->transform().position().y, y + damage.restoreLift, 1e-3f);
    EXPECT_TRUE(damage.isRestoring());
    EXPECT_FALSE(crash.d.car.headlights[0]->isBroken()) << "parts at once";
    EXPECT_FALSE(crash.d.car.bonnet->isMoved());
    // A single frame must ease the dent a little but leave over half of it: from 0.2 m, the rest
    // has to lie between 0.1 and 0.2 m.
    crash.d.world.Step(1.0 / 60.0);
    float eased = damage.deepestDent();
    EXPECT_LT(eased, dent);
    EXPECT_GT(eased, 0.5f * dent) << "smoothly, not at once";
    // Six seconds let the easing finish, and it has to end on the exact original vertices, not
    // just near them.
    crash.d.world.RunFor(6);
    EXPECT_FALSE(damage.isRestoring());
    EXPECT_EQ(crash.vertices(), crash.pristine);
    EXPECT_EQ(crash.d.car.body->mass(), 1200);
}

}  // namespace
