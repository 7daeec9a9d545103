/*
 * Checks in the whole city world that cars ignore collisions with each other for ten seconds after
 * the start, and for another ten after the player picks a different car.
 */
#include <gtest/gtest.h>

#include "content/city_world.h"
#include "platform/physics.h"
#include "platform/vehicle.h"
#include "player/player.h"

namespace {

TEST(CityGuard, TheCarsPassThroughEachOtherForTenSecondsAfterTheStartAndAfterAChange) {
    CityWorld w;
    w.RunFor(1);
    ASSERT_TRUE(Player::Instance.get());
    GameController* game = GameController::Instance.get().get();
    ASSERT_TRUE(game && game->playerCar);
    EXPECT_EQ(game->playerCar->gameObject().layer(), Player::kGuardedLayer);
    EXPECT_TRUE(engine::Physics::GetIgnoreLayerCollision(Player::kGuardedLayer, Player::kGuardedLayer));

    // 1 + 9.2 s is just past ten. After the change, 9.8 s is still inside the new period and 10.2
    // s is outside it.
    w.RunFor(9.2);
    EXPECT_FALSE(engine::Physics::GetIgnoreLayerCollision(Player::kGuardedLayer, Player::kGuardedLayer));

    game->SelectNextCar();
    EXPECT_TRUE(engine::Physics::GetIgnoreLayerCollision(Player::kGuardedLayer, Player::kGuardedLayer));
    w.RunFor(9.8);
    EXPECT_TRUE(engine::Physics::GetIgnoreLayerCollision(Player::kGuardedLayer, Player::kGuardedLayer));
    w.RunFor(0.4);
    EXPECT_FALSE(engine::Physics::GetIgnoreLayerCollision(Player::kGuardedLayer, Player::kGuardedLayer));
}

}  // namespace
