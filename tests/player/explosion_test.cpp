/*
 * Tests what sets an explosion off, where its push is centred, and how long the sphere and the
 * explosive outlast it. Blast builds a fresh set of bodies per case, and a test either rams the
 * barrel with the car or calls Explode directly. The sphere's growth decides when the explosive
 * disappears, so the timing tests vary its starting scale or take it away.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/time.h"
#include "player/explosion.h"
#include "support/test_world.h"

namespace {

constexpr double kFrame = 1.0 / 64.0;

// An explosive at the origin under a "Props" object, its spawn point 6 m east, a free-floating
// crate 3 m east (between the two) and a car 4 m south, all without gravity.
struct Blast : TestWorld {
    Explosion* explosion = nullptr;
    engine::GameObject* sphere = nullptr;
    engine::GameObject* props = nullptr;
    engine::Rigidbody* crate = nullptr;
    engine::Rigidbody* car = nullptr;
    engine::AudioSource* sound = nullptr;

    // A sphere scale of 0 gives the full growth phase, while a scale of 1 or more leaves none.
    explicit Blast(bool isCar = false, std::string carTag = "Car", engine::Vector3 sphereScale = engine::Vector3(0)) {
        world.Build([&] {
            props = world.CreateObject("Props");
            engine::GameObject* barrel = world.CreateObject("Barrel", &props->transform());
            barrel->transform().SetPosition({0, 1, 0});
            barrel->AddComponent<engine::BoxCollider>();
            explosion = barrel->AddComponent<Explosion>();
            explosion->isCar = isCar;
            engine::GameObject* spawn = world.CreateObject("Spawn", &barrel->transform());
            // Set in world space after parenting, so the barrel's own height of 1 is not added
            // again.
            spawn->transform().SetPosition({6, 1, 0});
            spawn->transform().SetRotation(engine::Euler(0, 90, 0));
            explosion->spawnPoint = spawn;
            sphere = world.CreateObject("Sphere", &barrel->transform());
            sphere->transform().SetLocalScale(sphereScale);
            explosion->sphere = sphere;
            // An empty object is enough, because the tests only look it up by name and read its
            // placement.
            explosion->FX = engine::Template("Blast FX", [](engine::GameObject&) {});
            sound = barrel->AddComponent<engine::AudioSource>();
            explosion->explosionSource = sound;

            crate = AddBody("Crate", {3, 1, 0}, "Untagged");
            car = AddBody("Car", {0, 1, -4}, std::move(carTag));
        });
    }

    engine::Rigidbody* AddBody(std::string name, engine::Vector3 at, std::string tag) {
        engine::GameObject* o = world.CreateObject(std::move(name));
        o->SetTag(std::move(tag));
        o->transform().SetPosition(at);
        o->AddComponent<engine::BoxCollider>();
        auto* body = o->AddComponent<engine::Rigidbody>();
        // Without gravity a body at rest stays at exactly zero velocity, so whatever speed the
        // crate shows comes from the blast.
        body->SetUseGravity(false);
        return body;
    }

    // Sends the car into the explosive and runs until they have touched.
    void RamTheBarrel() {
        world.Step(kFrame);
        car->SetVelocity({0, 0, 10});
        // The car has about 3 m to cover before the boxes meet, some 0.3 s at 10 m/s. At the end
        // of the run the blast is therefore only about 0.2 s old and the sphere still visible.
        world.RunFor(0.5, kFrame);
    }
    bool Armed() const { return explosion->gameObject().activeSelf(); }
    double Now() { return world.clocks().time; }
};

TEST(Explosion, ACarSetsItOffAndBodiesArePushedAwayFromTheChosenCentre) {
    struct Case {
        bool isCar;
        float crateDirectionX;  // the crate lies between the explosive and the spawn point
    };
    // The crate at x 3 lies between both centres: a blast at x 0 pushes it towards +x, one at x 6
    // towards -x.
    for (Case c : {Case{false, 1}, Case{true, -1}}) {
        SCOPED_TRACE(c.isCar ? "centre at the spawn point" : "centre at the explosive");
        Blast w(c.isCar);
        w.RamTheBarrel();
        const engine::Vector3 pushed = w.crate->velocity();
        EXPECT_GT(pushed.x * c.crateDirectionX, 1) << pushed.x;
        EXPECT_GT(pushed.y, 0) << "the upward modifier lifts the push";
        EXPECT_TRUE(w.sphere->activeSelf());
        EXPECT_EQ(w.sphere->transform().parent(), &w.props->transform()) << "the sphere leaves the explosive";

        engine::GameObject* fx = engine::GameObject::Find("Blast FX");
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->transform().parent(), nullptr);
        // The effect appears at the spawn point in both cases, even when the push is centred on
        // the explosive.
        EXPECT_NEAR(glm::distance(fx->transform().position(), engine::Vector3(6, 1, 0)), 0, 1e-4);
        EXPECT_NEAR(fx->transform().eulerAngles().y, 90, 1e-3);

        EXPECT_EQ(w.sound->playCount(), 1);
        EXPECT_FLOAT_EQ(w.sound->volume, 0.3f);
        EXPECT_GE(w.sound->pitch, 2);
        EXPECT_LE(w.sound->pitch, 3.25f);

        // Growth and the final delay take 0.6 s together, so another second is ample.
        w.world.RunFor(1, kFrame);
        EXPECT_FALSE(w.Armed());
        EXPECT_FALSE(w.sphere->activeSelf());
    }
}

TEST(Explosion, OnlyACarSetsItOff) {
    Blast w(false, "Player");
    w.RamTheBarrel();
    // Losing more than half its 10 m/s shows that the car really hit the barrel, without which the
    // checks below would prove nothing.
    EXPECT_LT(w.car->velocity().z, 5) << "the car ran into the explosive";
    EXPECT_TRUE(w.Armed());
    EXPECT_FALSE(w.sphere->activeSelf()) << "hidden from the first frame";
    EXPECT_EQ(w.sound->playCount(), 0);
    EXPECT_EQ(glm::length(w.crate->velocity()), 0);
    EXPECT_EQ(engine::GameObject::Find("Blast FX"), nullptr);
}

TEST(Explosion, TheSphereGrowsForHalfASecondAndTheExplosiveGoesATenthOfASecondLater) {
    struct Case {
        float startScale;
        double growing;
    };
    // Growth ends at scale 1, so starting at 1 or 1.5 skips it and only the tenth of a second
    // remains.
    for (Case c : {Case{0, 0.5}, Case{1, 0}, Case{1.5f, 0}}) {
        SCOPED_TRACE(c.startScale);
        Blast w(false, "Untagged", engine::Vector3(c.startScale));
        w.world.Step(kFrame);
        w.explosion->Explode();
        const double blast = w.Now();
        if (c.growing > 0) {
            w.world.RunFor(c.growing / 2, kFrame);
            // From 0 to 1 in half a second is 2 per second, so 0.25 s gives 0.5, and one frame
            // more or less changes it by 2 * kFrame.
            EXPECT_NEAR(w.sphere->transform().localScale().x, 0.5, 2 * kFrame + 1e-4);
            EXPECT_NEAR(w.sphere->transform().localScale().z, 0.5, 2 * kFrame + 1e-4);
        }
        // Runs to two frames before the expected end, counted from the blast. For a start at 0
        // that is 0.6 s less two frames, minus the 0.25 s already run.
        w.world.RunFor(blast + c.growing + 0.1 - 2 * kFrame - w.Now(), kFrame);
        EXPECT_TRUE(w.sphere->activeSelf());
        EXPECT_TRUE(w.Armed());
        // Three frames lead from two before the deadline to one after it.
        w.world.RunFor(3 * kFrame, kFrame);
        EXPECT_FALSE(w.sphere->activeSelf());
        EXPECT_FALSE(w.Armed());
    }
}

TEST(Explosion, WithoutASphereTheExplosiveGoesATenthOfASecondAfterTheBlast) {
    Blast w;
    // Removed before the first step, so the explosion never gets to see a sphere.
    w.explosion->sphere = nullptr;
    w.world.Step(kFrame);
    w.explosion->Explode();
    w.world.RunFor(0.1 - 2 * kFrame, kFrame);
    EXPECT_GT(w.crate->velocity().x, 1) << "the push does not need a sphere";
    EXPECT_TRUE(w.Armed());
    w.world.RunFor(3 * kFrame, kFrame);
    EXPECT_FALSE(w.Armed());
}

}  // namespace
