/*
 * Checks the ten seconds during which bodies on the guarded layer pass through each other, using
 * two overlapping boxes instead of real cars. The collision setting is read straight from the
 * physics engine, and the distance between the boxes shows whether it takes effect. Time is
 * measured on the real clock, because the guard has to last equally long at any game speed.
 */
#include <gtest/gtest.h>

#include "platform/physics.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "player/player.h"
#include "support/test_world.h"

namespace {

constexpr double kFrame = 1.0 / 64.0;
constexpr int kLayer = 6;

// Two boxes on layer 6 placed inside each other, without gravity, a game controller with two
// cars to choose from, and the guard.
struct Guarded : TestWorld {
    engine::Rigidbody* first = nullptr;
    engine::Rigidbody* second = nullptr;
    GameController* game = nullptr;
    CarController* cars[2] = {};
    Player* player = nullptr;

    Guarded() {
        world.Build([&] {
            game = world.CreateObject("Game Controller")->AddComponent<GameController>();
            for (int i = 0; i < 2; ++i) {
                cars[i] = world.CreateObject("Car " + std::to_string(i))->AddComponent<CarController>();
                game->cars.emplace_back(cars[i]);
            }
            first = Box("First", {0, 0, 0});
            // Half a unit from the first box, so the two overlap from the start and the solver
            // would push them apart at once if the guard were off.
            second = Box("Second", {0.5f, 0, 0});
            player = world.CreateObject("Player")->AddComponent<Player>();
        });
    }

    engine::Rigidbody* Box(std::string name, engine::Vector3 at) {
        engine::GameObject* o = world.CreateObject(std::move(name));
        o->SetLayer(kLayer);
        o->transform().SetPosition(at);
        o->AddComponent<engine::BoxCollider>();
        auto* body = o->AddComponent<engine::Rigidbody>();
        body->SetUseGravity(false);
        return body;
    }

    double Real() { return clock->Now(); }
    // Steps frames of fixed length until the real clock arrives, so it also finishes at time scale
    // 0, where game time stands still. The 1e-9 keeps a rounding error from adding a frame.
    void RunToReal(double seconds) {
        while (Real() + 1e-9 < seconds) world.Step(kFrame);
    }
    static bool Ignored() { return engine::Physics::GetIgnoreLayerCollision(kLayer, kLayer); }
    float Gap() const { return second->position().x - first->position().x; }
};

TEST(PlayerGuard, OverlappingBodiesSeparateOnlyAfterTenSecondsOfRealTimeAtAnyTimeScale) {
    for (float scale : {1.0f, 0.0f, 0.25f}) {
        SCOPED_TRACE(scale);
        Guarded w;
        engine::Time::SetTimeScale(scale);
        w.RunToReal(9.9);
        EXPECT_TRUE(Guarded::Ignored());
        EXPECT_FALSE(engine::Physics::GetIgnoreLayerCollision(kLayer, 0)) << "other layers are left alone";
        EXPECT_NEAR(w.Gap(), 0.5f, 1e-4) << "passing through each other";
        w.RunToReal(10.1);
        EXPECT_FALSE(Guarded::Ignored());
        // At scale 0 the bodies cannot move, so normal speed is restored before looking for the
        // separation.
        engine::Time::SetTimeScale(1);
        w.RunToReal(11);
        EXPECT_GT(w.Gap(), 0.9f) << "pushed apart once the guard is over";
    }
}

TEST(PlayerGuard, ChangingTheCarRestartsTheFullGuard) {
    Guarded w;
    w.RunToReal(8);
    w.game->SelectNextCar();
    // The change at 8 s moves the end from 10 s to 18 s; 17.9 s and 18.1 s lie on either side of
    // it.
    w.RunToReal(17.9);
    EXPECT_TRUE(Guarded::Ignored()) << "ten seconds from the change, not from the start";
    EXPECT_NEAR(w.Gap(), 0.5f, 1e-4);
    w.RunToReal(18.1);
    EXPECT_FALSE(Guarded::Ignored());
}

TEST(PlayerGuard, TheFirstPlayerStaysTheInstance) {
    Guarded w;
    w.world.Build([&] { w.world.CreateObject("Later")->AddComponent<Player>(); });
    w.world.Step(kFrame);
    EXPECT_EQ(Player::Instance.get().get(), w.player);
}

TEST(PlayerGuard, AGuardCutShortByTheSceneEndingLeavesCollisionsOn) {
    Guarded w;
    w.RunToReal(1);
    EXPECT_TRUE(Guarded::Ignored());
    // The ignore setting belongs to the physics engine, not to the player object, so destroying
    // the player has to switch it off again; left on, it would carry over into the next scene.
    engine::DestroyImmediate(&w.player->gameObject());
    EXPECT_FALSE(Guarded::Ignored()) << "the setting outlives the scene";
    EXPECT_FALSE(Player::Instance.get());
}

}  // namespace
