/*
 * Checks what a health bar displays and when it hides, in game time. A fresh scene is built per
 * case, the clock is moved to a known second, the health is changed, and visibility is sampled
 * just before and just after the expected moment. The last test drives the bar through a player
 * instead of calling it directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "player/health_bar.h"
#include "player/player_game_object.h"
#include "player_scene.h"

namespace {

struct BarCase {
    int health;
    int maxHealth;
    float fill;
    const char* label;
    // Game seconds counted from the SetHealth call.
    double hidesAfter;
};

// The label shows the raw number while the fill is limited to 0..1: 150 of 100 reads "150" with
// fill 1. The delay is 2 s, or about 1.33 s when health equals the maximum, which holds for 0 of 0
// but not for 150 of 100.
const BarCase kBarCases[] = {
    {50, 100, 0.5f, "50", 2},
    {100, 100, 1, "100", 2 / 1.5},  // a full bar disappears sooner
    {-20, 100, 0, "-20", 2},
    {150, 100, 1, "150", 2},
    {0, 0, 0, "0", 2 / 1.5},  // a received maximum of 0
    {5, 0, 1, "5", 2},
};

HealthBar* MakeBar() {
    return engine::Instantiate(PlayerScene::HealthBarTemplate())->GetComponent<HealthBar>();
}

TEST(HealthBar, ShowsTheValueThenHidesAfterItsDelay) {
    for (const BarCase& c : kBarCases) {
        SCOPED_TRACE(std::to_string(c.health) + " of " + std::to_string(c.maxHealth));
        PlayerScene scene;
        HealthBar* bar = MakeBar();
        scene.AdvanceTo(1);
        bar->SetHealth(c.health, c.maxHealth);
        EXPECT_FLOAT_EQ(bar->_heatlhBar->fillAmount(), c.fill);
        EXPECT_EQ(PlayerScene::Shown(*bar), c.label);
        EXPECT_TRUE(PlayerScene::Visible(*bar));
        scene.AdvanceTo(1 + c.hidesAfter - 0.05);
        EXPECT_TRUE(PlayerScene::Visible(*bar));
        scene.AdvanceTo(1 + c.hidesAfter + 0.05);
        EXPECT_FALSE(PlayerScene::Visible(*bar));
    }
}

TEST(HealthBar, ASecondChangeKeepsTheBarForTheFullDelayAfterIt) {
    PlayerScene scene;
    HealthBar* bar = MakeBar();
    scene.AdvanceTo(1);
    bar->SetHealth(50, 100);
    scene.AdvanceTo(2);
    bar->SetHealth(40, 100);
    // The change at 1 s alone would hide the bar at 3 s; the one at 2 s moves that to 4 s.
    scene.AdvanceTo(3.95);
    EXPECT_TRUE(PlayerScene::Visible(*bar)) << "the first timer was stopped";
    scene.AdvanceTo(4.05);
    EXPECT_FALSE(PlayerScene::Visible(*bar));
    bar->SetHealth(30, 100);
    EXPECT_TRUE(PlayerScene::Visible(*bar)) << "a hidden bar shows again";
}

// The first showing at start uses the template's delay; later ones the local player's 4 s.
TEST(HealthBar, TheLocalPlayersBarStaysLongerThanARemotePlayers) {
    struct Case {
        bool self;
        double hidesAfterHit;
    };
    for (Case c : {Case{true, 4}, Case{false, 2}}) {
        SCOPED_TRACE(c.self ? "local" : "remote");
        PlayerScene scene;
        PlayerGameObject* player = scene.AddPlayer("Car", c.self);
        scene.Frames(2);
        ASSERT_TRUE(player->healthBar);
        HealthBar& bar = *player->healthBar;
        double shownAt = scene.Now();
        EXPECT_TRUE(PlayerScene::Visible(bar));
        EXPECT_EQ(PlayerScene::Shown(bar), "100");
        scene.AdvanceTo(shownAt + 2 / 1.5 - 0.05);
        EXPECT_TRUE(PlayerScene::Visible(bar));
        scene.AdvanceTo(shownAt + 2 / 1.5 + 0.05);
        EXPECT_FALSE(PlayerScene::Visible(bar)) << "full at start: the template's 2 s / 1.5";

        scene.AdvanceTo(5);
        // Leaves 90 of 100, so the shorter delay of a full bar does not apply, and regeneration is
        // still 6 s away.
        player->TakeDamage(10);
        scene.AdvanceTo(5 + c.hidesAfterHit - 0.05);
        EXPECT_TRUE(PlayerScene::Visible(bar));
        scene.AdvanceTo(5 + c.hidesAfterHit + 0.05);
        EXPECT_FALSE(PlayerScene::Visible(bar));
    }
}

}  // namespace
