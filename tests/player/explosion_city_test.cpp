/*
 * Rolls the player's car into an explosive barrel in the full city and watches the blast frame by
 * frame. The helper places the car, and the test then records the highest upward speed and any
 * sight of the effect until the barrel switches itself off.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "content/city_effects.h"
#include "content/city_world.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/vehicle.h"
#include "player/explosion.h"

namespace {

// Puts the player's car `behind` metres south of `target`, rolling north at 10 m/s.
engine::Rigidbody* AimThePlayersCar(engine::Vector3 target, float behind) {
    GameController* game = GameController::Instance.get().get();
    // Null tells the caller that there is no game or no car yet, so the result has to be checked
    // before use.
    if (!game || !game->playerCar) return nullptr;
    auto* body = game->playerCar->GetComponent<engine::Rigidbody>();
    body->SetPosition(target + engine::Vector3{0, 0.1f, -behind});
    body->SetRotation(engine::Euler(0, 0, 0));
    body->SetVelocity({0, 0, 10});
    // Spin left over from earlier driving would turn the car off its straight line.
    body->SetAngularVelocity(engine::Vector3(0));
    return body;
}

TEST(CityExplosives, ACarSetsOffABarrelThatKicksItUpAndIsGone) {
    CityWorld w;
    w.RunFor(1);
    const engine::Vector3 spot = content::CityEffectSpots::Explosives().at(0);
    engine::GameObject* barrel = engine::GameObject::Find("Explosive Barrel 0");
    ASSERT_NE(barrel, nullptr);
    auto* explosion = barrel->GetComponent<Explosion>();
    ASSERT_NE(explosion, nullptr);
    EXPECT_FALSE(explosion->sphere->activeSelf());
    ASSERT_TRUE(engine::GameObject::Find("Explosive Barrel 1"));

    engine::Rigidbody* car = AimThePlayersCar(spot, 8);
    ASSERT_NE(car, nullptr);
    float lift = 0;
    bool flash = false;
    // The loop stops at the barrel's end or after 96 frames, which is 1.5 s at 64 frames a second.
    // Reaching the cap with the barrel still active fails the next check.
    for (int frame = 0; frame < 96 && barrel->activeSelf(); ++frame) {
        w.Frame();
        // The peak is kept because gravity soon takes the upward speed away again.
        lift = std::max(lift, car->velocity().y);
        flash = flash || engine::GameObject::Find("Explosion FX");
    }
    EXPECT_FALSE(barrel->activeSelf()) << "gone within a second and a half";
    EXPECT_TRUE(flash);
    EXPECT_GT(lift, 2) << "the blast kicks the car upward";
    // The barrel is deactivated and not destroyed, so its components can still be read.
    EXPECT_EQ(barrel->GetComponent<engine::AudioSource>()->playCount(), 1);
    EXPECT_TRUE(engine::GameObject::Find("Explosive Barrel 1")) << "the others stay armed";
}

}  // namespace
