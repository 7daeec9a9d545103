/*
 * Checks a player's health over game time: damage, death, revival, immunity and regeneration. Most
 * of it is a table of timelines, played by one loop that advances the clock to a beat, acts, and
 * then compares the health and the announced change. Because reading the change flag also clears
 * it, the order of reads matters throughout. The remaining tests cover the starting values, a
 * scene without bars and the one-shot flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/health_bar.h"
#include "player/player_game_object.h"
#include "player_scene.h"

namespace {

// Check leaves the player alone and just looks; Hit calls TakeDamage with the beat's amount; Die
// calls Die and ignores the amount.
enum class Do { Check, Hit, Die };

// At game time `at`: do something, then expect the health and whether a change was
// announced (healthChanged raised) since the previous beat.
struct Beat {
    double at;
    Do what;
    int amount;
    int health;
    bool announced;
};

struct HealthCase {
    const char* name;
    std::vector<Beat> beats;
};

// Times sit 0.05 s or less from the limits being tested where the limit matters. Regeneration adds
// 10 once a second, starting 6 s after the last hit that counted: from 10 health after a hit at 1
// s, the steps fall at 7 s (20), 8 s (30) and so on to 15 s (100). The beat at 30 s is late enough
// for everything to have settled, and its flag tells whether health changed since the beat before.
const HealthCase kHealthTimeline[] = {
    {"hits 0.05 s apart count once",
     {{1.0, Do::Hit, 30, 70, true}, {1.05, Do::Hit, 30, 70, false}, {1.2, Do::Hit, 10, 60, true},
      {30, Do::Check, 0, 100, true}}},
    {"the first 0.1 s of the game clock takes no damage",
     {{0.05, Do::Hit, 30, 100, false}, {0.15, Do::Hit, 30, 70, true}, {30, Do::Check, 0, 100, true}}},
    {"a hit to exactly 0 dies; revival 0.35 s later; immune for 2.1 s",
     {{1.0, Do::Hit, 100, 0, true},
      {1.2, Do::Hit, -50, 0, false},  // the dead take nothing, not even a negative hit
      {1.34, Do::Check, 0, 0, false},
      {1.36, Do::Check, 0, 100, true},
      {2.0, Do::Hit, 50, 100, false},
      {3.05, Do::Hit, 50, 100, false},
      {3.2, Do::Hit, 50, 50, true},
      {30, Do::Check, 0, 100, true}}},
    {"a hit below 0 dies the same way",
     {{1.0, Do::Hit, 130, -30, true}, {1.36, Do::Check, 0, 100, true}, {30, Do::Check, 0, 100, false}}},
    {"Die at full health revives and makes immune without a hit",
     {{1.0, Do::Die, 0, 100, false},
      {1.34, Do::Check, 0, 100, false},
      {1.36, Do::Check, 0, 100, true},
      {2.0, Do::Hit, 10, 100, false},
      {3.2, Do::Hit, 10, 90, true},
      {30, Do::Check, 0, 100, true}}},
    {"hits every 4 s hold regeneration off; then 10 per second from 6 s on, ending exactly at full",
     {{1, Do::Hit, 45, 55, true},
      {5, Do::Hit, 5, 50, true},
      {7.05, Do::Check, 0, 50, false},
      {9, Do::Hit, 5, 45, true},
      {11.05, Do::Check, 0, 45, false},
      {14.95, Do::Check, 0, 45, false},
      {15.05, Do::Check, 0, 55, true},
      {16.05, Do::Check, 0, 65, true},
      {17.05, Do::Check, 0, 75, true},
      {18.05, Do::Check, 0, 85, true},
      {19.05, Do::Check, 0, 95, true},
      {20.05, Do::Check, 0, 100, true},
      {30, Do::Check, 0, 100, false}}},
    {"a car at 10 gains its first 10 after 6 s and is full after 14 s",
     {{1, Do::Hit, 90, 10, true},
      {6.95, Do::Check, 0, 10, false},
      {7.05, Do::Check, 0, 20, true},
      {14.95, Do::Check, 0, 90, true},
      {15.05, Do::Check, 0, 100, true},
      {30, Do::Check, 0, 100, false}}},
    {"a hit during regeneration restarts the delay",
     {{1, Do::Hit, 50, 50, true},
      {7.05, Do::Check, 0, 60, true},
      {7.5, Do::Hit, 5, 55, true},
      {13.45, Do::Check, 0, 55, false},
      {13.55, Do::Check, 0, 65, true},
      {30, Do::Check, 0, 100, true}}},
    {"a death during regeneration: the running regeneration finds full health and ends",
     {{1, Do::Hit, 50, 50, true},
      {7.05, Do::Check, 0, 60, true},
      {7.5, Do::Hit, 60, 0, true},
      {7.9, Do::Check, 0, 100, true},
      {8.05, Do::Check, 0, 100, true},  // its step at 8 s overshoots and is clamped back
      {30, Do::Check, 0, 100, false}}},
};

TEST(PlayerHealth, DamageDeathAndRegenerationFollowTheGameClock) {
    for (const HealthCase& c : kHealthTimeline) {
        SCOPED_TRACE(c.name);
        PlayerScene scene;
        PlayerGameObject* player = scene.AddPlayer();
        scene.Frames(2);
        ASSERT_TRUE(player->healthBar);
        // Reads the flag once and drops the result, so that a change raised during the first two
        // frames is not counted for the first beat.
        player->PlayerHealthChange();
        for (const Beat& b : c.beats) {
            scene.AdvanceTo(b.at);
            // The action comes before the checks, so a beat sees its own hit as well as what
            // happened on the way to its time.
            if (b.what == Do::Hit) player->TakeDamage(b.amount);
            if (b.what == Do::Die) player->Die();
            EXPECT_EQ(player->Health, b.health) << "at " << b.at;
            // Called at every beat, even when no change is expected, since a flag left unread
            // would turn up in the next one. The flag does not depend on the number: Die at full
            // health shows 100 before and after, yet the revival announces a change.
            EXPECT_EQ(player->PlayerHealthChange(), b.announced) << "at " << b.at;
            if (b.announced) {
                EXPECT_EQ(PlayerScene::Shown(*player->healthBar), std::to_string(b.health)) << "at " << b.at;
            }
        }
        // The stored handle itself must be empty, so that a later hit can start a new
        // regeneration.
        EXPECT_FALSE(player->healthRegen) << "regeneration has ended";
        EXPECT_FALSE(player->IsRunning(player->healthRegen));
    }
}

TEST(PlayerHealth, StartSetsFullHealthWhateverTheTemplateHolds) {
    PlayerScene scene;
    PlayerGameObject* player = scene.AddPlayer();
    // Written before the first frame, so that the player's start has something to overwrite.
    player->Health = 7;
    player->StartHealth = 250;
    scene.Frames(1);
    EXPECT_EQ(player->Health, 100);
    EXPECT_EQ(player->StartHealth, 100);
    EXPECT_EQ(player->GetHealthString(), "100 100");
    scene.AdvanceTo(1);
    player->TakeDamage(20);
    EXPECT_EQ(player->GetHealthString(), "80 100");
}

TEST(PlayerHealth, WithoutAHealthBarFactoryThePlayerHasNoBarAndStillTakesDamage) {
    PlayerScene scene(/*withHealthManager=*/false);
    PlayerGameObject* player = scene.AddPlayer();
    scene.Frames(2);
    EXPECT_FALSE(player->healthBar);
    EXPECT_TRUE(player->billboard);
    scene.AdvanceTo(1);
    // Takes the full 100 and kills the player; the revival 0.35 s later, at 1.35 s, must work
    // without a bar to update.
    player->TakeDamage(100);
    scene.AdvanceTo(1.5);
    EXPECT_EQ(player->Health, 100);
}

// The four one-shot flags: each getter returns its flag once and clears it.
TEST(PlayerFlags, EachIsReadOnceAndAProfileChangeTravelsWithATeleport) {
    PlayerScene scene;
    PlayerGameObject* player = scene.AddPlayer();
    player->SetProfileChanged();
    EXPECT_TRUE(player->ProfileChanged());
    // Set by SetProfileChanged along with the profile flag, so one call answers both getters.
    EXPECT_TRUE(player->Teleported());
    EXPECT_FALSE(player->ProfileChanged());
    EXPECT_FALSE(player->Teleported());

    player->SetTeleported();
    EXPECT_FALSE(player->ProfileChanged()) << "a teleport alone is no profile change";
    EXPECT_TRUE(player->Teleported());
    EXPECT_FALSE(player->Teleported());

    player->SetRestored();
    // Being restored has its own flag and does not count as a health change.
    EXPECT_FALSE(player->PlayerHealthChange());
    EXPECT_TRUE(player->PlayerRestored());
    EXPECT_FALSE(player->PlayerRestored());
}

}  // namespace
