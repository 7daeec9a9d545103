/*
 * Checks the timing of a dissolve, the materials and colliders it changes, and a small component
 * whose counter flips with the physics steps. A Fence gives the dissolver two solid objects at
 * different depths, and its helpers ask about all renderers or colliders together. The tests start
 * a dissolve with a delay, a fade time and a reload time, run the clock to chosen moments and
 * compare the state just before and after each change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/time.h"
#include "player/dissolver.h"
#include "player/player_dissolve_caster.h"
#include "support/test_world.h"

namespace {

constexpr double kFrame = 1.0 / 64.0;

// A fence of wood with a metal post under it and a bare child between them, both solid.
struct Fence : TestWorld {
    std::shared_ptr<engine::Material> dissolve = std::make_shared<engine::Material>("DissolveMat");
    std::shared_ptr<engine::Material> wood = std::make_shared<engine::Material>("Wood");
    std::shared_ptr<engine::Material> metal = std::make_shared<engine::Material>("Metal");
    Dissolver* dissolver = nullptr;
    std::vector<engine::MeshRenderer*> renderers;
    std::vector<engine::BoxCollider*> colliders;

    Fence() {
        dissolve->shader = "Transparent";
        wood->color = {0.6f, 0.4f, 0.2f, 1};
        // The dissolver is never given this material directly, so it has to be registered under
        // its name before a dissolve starts.
        world.RegisterMaterial("DissolveMat", dissolve);
        world.Build([&] {
            engine::GameObject* fence = world.CreateObject("Fence");
            Solid(*fence, wood);
            // This object has neither renderer nor collider, so reaching the post takes a search
            // through all descendants and not just direct children.
            engine::GameObject* bare = world.CreateObject("Bare", &fence->transform());
            engine::GameObject* post = world.CreateObject("Post", &bare->transform());
            Solid(*post, metal);
            dissolver = fence->AddComponent<Dissolver>();
        });
    }

    void Solid(engine::GameObject& o, std::shared_ptr<engine::Material> material) {
        auto* renderer = o.AddComponent<engine::MeshRenderer>();
        renderer->SetSharedMaterial(std::move(material));
        // The order of the Solid calls fixes the indices: 0 is the fence and 1 is the post.
        renderers.push_back(renderer);
        colliders.push_back(o.AddComponent<engine::BoxCollider>());
    }

    double Now() { return world.clocks().time; }
    void RunTo(double time) {
        // A time already reached is skipped, so the clock is never asked to run for a negative
        // span.
        if (time > Now()) world.RunFor(time - Now(), kFrame);
    }
    float Alpha() const { return renderers[0]->sharedMaterial()->color.a; }
    // True only if all colliders are in the expected state. With one on and one off, both
    // Solidity(true) and Solidity(false) are false, so a half-finished change cannot pass.
    bool Solidity(bool expected) const {
        for (auto* c : colliders) {
            if (c->enabled() != expected) return false;
        }
        return true;
    }
    // Compares pointers, so an equal-looking copy of the material does not count.
    bool Wearing(const std::shared_ptr<engine::Material>& material) const {
        for (auto* r : renderers) {
            if (r->sharedMaterial() != material) return false;
        }
        return true;
    }
};

TEST(Dissolve, NoDelayNoFadeNoReloadIsGoneAtOnceForGood) {
    Fence w;
    w.world.Step(kFrame);
    // With no delay and no fade the result is there before the next frame, and a reload of 0 means
    // it never comes back.
    w.dissolver->StartDissolve(0, 0, 0);
    EXPECT_EQ(w.Alpha(), 0);
    EXPECT_TRUE(w.Solidity(false));
    const auto fading = w.renderers[0]->sharedMaterial();
    EXPECT_NE(fading, w.dissolve) << "an own copy, not the project's material";
    EXPECT_EQ(fading->shader, "Transparent");
    EXPECT_TRUE(w.Wearing(fading)) << "every renderer shares the copy";
    EXPECT_FALSE(w.dissolver->processing);

    w.RunTo(100);
    EXPECT_EQ(w.Alpha(), 0);
    EXPECT_TRUE(w.Solidity(false));
    EXPECT_EQ(w.dissolve->color, engine::kColorWhite) << "the project's material is untouched";
}

TEST(Dissolve, WaitsFadesStaysOpenThenComesBackWithTheFirstMaterial) {
    Fence w;
    w.world.Step(kFrame);
    const double t0 = w.Now();
    // The phases follow one another: waiting until t0 + 1, fading until t0 + 3, open until t0 + 8.
    w.dissolver->StartDissolve(1, 2, 5);
    EXPECT_TRUE(w.dissolver->processing);

    w.RunTo(t0 + 1 - kFrame);
    EXPECT_EQ(w.renderers[0]->sharedMaterial(), w.wood) << "still waiting";
    EXPECT_EQ(w.renderers[1]->sharedMaterial(), w.metal);

    w.RunTo(t0 + 2);  // halfway through the fade
    const engine::Color halfway = w.renderers[0]->sharedMaterial()->color;
    EXPECT_NEAR(halfway.a, 0.5f, 0.02f);
    // The colour comes from the wood, as the dissolve material itself is white.
    EXPECT_FLOAT_EQ(halfway.r, 0.6f) << "only the alpha falls";
    EXPECT_FLOAT_EQ(halfway.g, 0.4f);
    EXPECT_FLOAT_EQ(halfway.b, 0.2f);
    EXPECT_TRUE(w.Solidity(true)) << "colliders stay while fading";

    // Two frames of slack on either side of a deadline allow for the change landing on a frame
    // boundary.
    w.RunTo(t0 + 3 + 2 * kFrame);
    EXPECT_EQ(w.Alpha(), 0);
    EXPECT_TRUE(w.Solidity(false));

    w.RunTo(t0 + 8 - 2 * kFrame);
    EXPECT_TRUE(w.Solidity(false));
    EXPECT_TRUE(w.dissolver->processing);
    w.RunTo(t0 + 8 + 2 * kFrame);
    EXPECT_TRUE(w.Solidity(true));
    EXPECT_TRUE(w.Wearing(w.wood)) << "the post comes back in the fence's former material too";
    EXPECT_FALSE(w.dissolver->processing);

    w.dissolver->StartDissolve(0, 0, 0);
    EXPECT_EQ(w.Alpha(), 0) << "idle again: a new dissolve runs";
}

TEST(Dissolve, ASecondStartWhileRunningIsIgnored) {
    Fence w;
    w.world.Step(kFrame);
    const double t0 = w.Now();
    w.dissolver->StartDissolve(1, 2, 5);
    w.RunTo(t0 + 0.5);
    // If this call were accepted, its zero times would change materials and colliders at once, so
    // the checks can follow without running a frame.
    w.dissolver->StartDissolve(0, 0, 0);
    EXPECT_EQ(w.renderers[1]->sharedMaterial(), w.metal);
    EXPECT_EQ(w.renderers[0]->sharedMaterial(), w.wood);
    EXPECT_TRUE(w.Solidity(true));
    w.RunTo(t0 + 2);
    EXPECT_NEAR(w.Alpha(), 0.5f, 0.02f) << "the first dissolve's timing holds";
}

TEST(Dissolve, ABodyFallsThroughOnceTheColliderIsGone) {
    Fence w;
    engine::Rigidbody* box = nullptr;
    w.world.Build([&] {
        engine::GameObject* o = w.world.CreateObject("Box");
        // The box starts just above its resting height of 1 and has settled by the time the
        // dissolve begins.
        o->transform().SetPosition({0, 1.1f, 0});
        o->AddComponent<engine::BoxCollider>();
        box = o->AddComponent<engine::Rigidbody>();
    });
    w.RunTo(1);
    EXPECT_NEAR(box->position().y, 1, 0.05f) << "rests on the fence";
    // The colliders go at about 1.5 s, leaving half a second to fall, and the reload of 0 keeps
    // them from coming back under the box.
    w.dissolver->StartDissolve(0, 0.5f, 0);
    w.RunTo(2);
    EXPECT_LT(box->position().y, 0) << "fell through";
}

// An independent count of physics steps on the same object, so the caster is measured against what
// really ran.
struct StepCounter : engine::Component {
    int steps = 0;
    void FixedUpdate() override { ++steps; }
};

TEST(PlayerDissolveCaster, FlipsOnEveryPhysicsStep) {
    TestWorld t;
    PlayerDissolveCaster* caster = nullptr;
    StepCounter* counter = nullptr;
    t.world.Build([&] {
        engine::GameObject* o = t.world.CreateObject("Caster");
        counter = o->AddComponent<StepCounter>();
        caster = o->AddComponent<PlayerDissolveCaster>();
    });
    for (int frame = 0; frame < 6; ++frame) {
        t.world.Step(t.world.clocks().fixedDeltaTime);
        // Comparing parity with the counted steps keeps the check valid even if a frame runs no
        // step or more than one.
        EXPECT_EQ(caster->counter, counter->steps % 2) << "after " << counter->steps << " steps";
    }
    // Guards against a loop in which hardly any step ran. Six frames of one step length each may
    // fall one short through rounding.
    EXPECT_GE(counter->steps, 5);
}

}  // namespace
