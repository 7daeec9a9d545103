/*
 * Drives the player's car into a crate stack in the full city and checks the stack's dissolve from
 * the outside. The stack must fade and lose its colliders after the hit, then return with its
 * former material once enough time has passed.
 */
#include <gtest/gtest.h>

#include "content/city_effects.h"
#include "content/city_world.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/vehicle.h"
#include "player/dissolver.h"

namespace {

TEST(CityCrates, ACarRunningIntoAStackMakesItFadeAndLetCarsThroughThenItComesBack) {
    CityWorld w;
    w.RunFor(1);
    engine::GameObject* stack = engine::GameObject::Find("Crate Stack 0");
    ASSERT_NE(stack, nullptr);
    auto* renderer = stack->GetComponent<engine::MeshRenderer>();
    // Kept from before the hit, because the final check compares the material's identity and not
    // just its look.
    const auto crate = renderer->sharedMaterial();
    std::vector<engine::Collider*> colliders = stack->GetComponentsInChildren<engine::Collider>();
    ASSERT_EQ(colliders.size(), 2u);

    GameController* game = GameController::Instance.get().get();
    ASSERT_TRUE(game && game->playerCar);
    auto* car = game->playerCar->GetComponent<engine::Rigidbody>();
    const engine::Vector3 spot = content::CityEffectSpots::Crates().at(0);
    // From 8 m south at 10 m/s the car needs about 0.8 s to arrive, which leaves part of the 1.5 s
    // run for the fade.
    car->SetPosition(spot + engine::Vector3{0, 0.1f, -8});
    car->SetRotation(engine::Euler(0, 0, 0));
    car->SetVelocity({0, 0, 10});
    w.RunFor(1.5);

    // Still busy although fully faded, since the return of the stack belongs to the same run.
    EXPECT_TRUE(stack->GetComponent<Dissolver>()->processing);
    for (engine::Collider* c : colliders) EXPECT_FALSE(c->enabled());
    EXPECT_EQ(renderer->sharedMaterial()->color.a, 0);
    EXPECT_EQ(renderer->sharedMaterial()->name, "DissolveMat");

    w.RunFor(12);
    for (engine::Collider* c : colliders) EXPECT_TRUE(c->enabled());
    EXPECT_EQ(renderer->sharedMaterial(), crate);
    EXPECT_FALSE(stack->GetComponent<Dissolver>()->processing);
}

}  // namespace
