/*
 * Drives a car onto delivery points and checks the run that DeliveryManager builds from them.
 * InitializeDelivery draws a random sequence and activates one point at a time; the car's relay
 * tells the zones which colliders are inside, the point checks zones and angle, and the manager
 * then fills a bar for three seconds. A finished hold moves on to the next point or ends the run,
 * while leaving early shows the bar in the bad colour for a second. DeliveryWorld builds points,
 * HUD and materials, and the tests must call InitializeDelivery before a current point exists.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "challenges/car_enter_trigger.h"
#include "challenges/delivery_manager.h"
#include "challenges/delivery_point.h"
#include "challenges/player_car_delivery_setup.h"
#include "challenges/delivery_world.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

namespace {

// Pure red and pure green make the blend easy to check: halfway between them both channels are
// 0.5.
constexpr engine::Color kBad{1, 0, 0, 1};
constexpr engine::Color kGood{0, 1, 0, 1};

// Delivery points in a row along x, 20 m apart, facing +z; the ones listed in `twoZones` have a
// front and a back zone (the car must cover both), the others one zone the car fits in.
struct DeliveryWorld : ZoneWorld {
    DeliveryManager* manager = nullptr;
    std::vector<DeliveryPoint*> points;
    engine::Canvas* canvas = nullptr;

    // twoZones holds point indices. The seed goes to ZoneWorld, and the order in which points are
    // drawn varies with it.
    explicit DeliveryWorld(int pointCount, std::set<int> twoZones = {}, std::uint32_t seed = 3) : ZoneWorld(seed) {
        world.Build([&] {
            auto* hud = engine::CreateObject("Delivery");
            canvas = hud->AddComponent<engine::Canvas>();
            manager = hud->AddComponent<DeliveryManager>();
            // Each material is named after the state it stands for, so Look can report a point's
            // state as text.
            manager->AwatingMat = Mat("Awaiting");
            manager->ProcessingMat = Mat("Processing");
            manager->GoodMat = Mat("Good");
            manager->OutMat = Mat("Out");
            manager->badColor = kBad;
            manager->goodColor = kGood;
            manager->deliveryProgressContainer = Panel("Progress", hud->transform());
            // The fill image shares an object with its panel, as the step label does further down,
            // so both belong to the panel that is shown or hidden.
            manager->fillImage = manager->deliveryProgressContainer->gameObject().AddComponent<engine::Image>();
            manager->deliveryDoneContainer = Panel("Done", hud->transform());
            manager->deliveryHUDContainer = Panel("Step", hud->transform());
            manager->stepT = manager->deliveryHUDContainer->gameObject().AddComponent<engine::RichTextLabel>();
            for (int i = 0; i < pointCount; ++i) {
                auto* object = engine::CreateObject("Point " + std::to_string(i));
                // The 20 m spacing keeps a car on one point clear of the zones of its neighbours.
                object->transform().SetPosition({20.0f * static_cast<float>(i), 0, 0});
                auto* point = object->AddComponent<DeliveryPoint>();
                point->MR = engine::CreateObject("Marker", &object->transform())->AddComponent<engine::MeshRenderer>();
                if (twoZones.count(i)) {
                    // The two zones are centred 1.5 in front of and behind the point's middle, so
                    // the car has to stand roughly centred to touch both.
                    point->carEnters = {Zone(object->transform(), {0, 1, 1.5f}, {3, 2, 1.2f}),
                                        Zone(object->transform(), {0, 1, -1.5f}, {3, 2, 1.2f})};
                } else {
                    point->carEnters = {Zone(object->transform(), {0, 1, 0}, {4, 2, 6})};
                }
                points.push_back(point);
            }
        });
        // One frame lets the new components start before a test calls the manager.
        Frames(1);
    }

    static engine::UIContainer* Panel(const char* name, engine::Transform& parent) {
        auto* panel = engine::CreateObject(name, &parent)->AddComponent<engine::UIContainer>();
        panel->startHidden = true;
        return panel;
    }

    // Null once the run has finished, so tests check it before using the point.
    DeliveryPoint* Current() const { return manager->CurrentPoint(); }
    // yaw is in degrees. forward shifts the car along world z, which is also the way the unrotated
    // points face.
    void PlaceOn(const DeliveryPoint& point, float yaw = 0, float forward = 0) {
        Place(point.transform().position() + engine::Vector3{0, 0, forward}, yaw);
    }
    std::string Step() const { return manager->stepT->GetText(); }
    std::string Look(const DeliveryPoint& point) const { return point.MR->sharedMaterial()->name; }
    bool ProgressShown() const { return !manager->deliveryProgressContainer->IsHidden(); }
    float Fill() const { return manager->fillImage->fillAmount(); }
    engine::Color BarColour() const { return manager->fillImage->color; }
    // During a run this is 1, except for the second in which a delivered point lingers beside the
    // new current one.
    int ActivePoints() const {
        int n = 0;
        for (DeliveryPoint* p : points) n += p->gameObject().activeSelf() ? 1 : 0;
        return n;
    }
};

TEST(DeliveryRun, TwoPointsReadZeroThenOneAndTheHudGoesWhenTheSecondIsDelivered) {
    DeliveryWorld w(4);
    w.manager->InitializeDelivery();
    ASSERT_EQ(w.manager->deliveryPoints.size(), 4u);
    // Four points are available, but the default sequence length is two.
    ASSERT_EQ(w.manager->deliverySequence.size(), 2u);
    EXPECT_NE(w.manager->deliverySequence[0], w.manager->deliverySequence[1]);
    EXPECT_NE(w.car.controller->GetComponent<PlayerCarDeliverySetup>(), nullptr);
    EXPECT_EQ(w.Step(), "0/2");
    EXPECT_FALSE(w.manager->deliveryHUDContainer->IsHidden());
    EXPECT_EQ(w.ActivePoints(), 1);
    DeliveryPoint* first = w.Current();
    ASSERT_TRUE(first && first->gameObject().activeSelf());
    EXPECT_EQ(w.Look(*first), "Awaiting");

    w.PlaceOn(*first);
    EXPECT_EQ(w.Look(*first), "Processing");
    EXPECT_TRUE(w.ProgressShown());
    w.RunFor(1.5);
    // 1.5 s is half of the three second hold, so the fill is 0.5 and the colour is halfway from
    // bad to good. The tolerance of 0.03 stands for 0.09 s, room for the frames spent on placing
    // the car.
    EXPECT_NEAR(w.Fill(), 0.5f, 0.03f);
    EXPECT_NEAR(w.BarColour().r, 0.5f, 0.03f);
    EXPECT_NEAR(w.BarColour().g, 0.5f, 0.03f);
    // 1.5 + 1.35 = 2.85 s is just short of the hold, and the next 0.2 s crosses it.
    w.RunFor(1.35);
    EXPECT_EQ(w.Step(), "0/2");
    w.RunFor(0.2);
    EXPECT_EQ(w.Step(), "1/2");
    EXPECT_FALSE(w.ProgressShown());
    DeliveryPoint* second = w.Current();
    ASSERT_TRUE(second && second != first);
    EXPECT_TRUE(second->gameObject().activeSelf());
    // The delivered point lingers in its good look for a second.
    EXPECT_TRUE(first->gameObject().activeSelf());
    EXPECT_EQ(w.Look(*first), "Good");

    // Driving off the delivered point changes its look, nothing else.
    w.Park();
    EXPECT_EQ(w.Look(*first), "Out");
    // The point is no longer the current one, so leaving it must not count as breaking off a
    // delivery or bring the bar back.
    EXPECT_FALSE(w.manager->playerLeftProcessing);
    EXPECT_FALSE(w.ProgressShown());
    w.RunFor(1);
    EXPECT_FALSE(first->gameObject().activeSelf());

    w.PlaceOn(*second);
    w.RunFor(3.1);
    EXPECT_TRUE(w.manager->deliveryFinished);
    EXPECT_EQ(w.Step(), "1/2");  // 2/2 never shows
    EXPECT_TRUE(w.manager->deliveryHUDContainer->IsHidden());
    EXPECT_FALSE(w.manager->deliveryDoneContainer->IsHidden());
    // With the last point delivered there is no next one, so the manager gives up its current
    // point.
    EXPECT_EQ(w.Current(), nullptr);
    w.RunFor(1.1);
    EXPECT_EQ(w.ActivePoints(), 0);

    // After the run, the car coming and going is no one's business but the point's.
    second->UpdatePlayerEnter();
    // The manager must ignore a point's report once the run is over, or a bar would start filling
    // with nothing left to deliver.
    EXPECT_FALSE(w.manager->inPointProcessing);
    EXPECT_FALSE(w.ProgressShown());
}

struct AngleCase {
    float yaw;
    bool accepted;
};

class DeliveryAngle : public testing::TestWithParam<AngleCase> {};

// The car may deviate from the point's axis by less than 20 degrees, with its nose at either end.
// 19 passes and 20 fails; 161 is 19 away from 180 and passes, while 160 is 20 away and fails.
TEST_P(DeliveryAngle, TheCarMustLineUpWithThePointEitherWayRound) {
    DeliveryWorld w(1);
    w.manager->InitializeDelivery();
    DeliveryPoint* point = w.Current();
    ASSERT_NE(point, nullptr);
    w.PlaceOn(*point, GetParam().yaw);
    // The zone holds the car at each tested yaw, so a refusal comes from the angle and not from a
    // missed zone.
    EXPECT_TRUE(point->carEnters[0]->IsPlayerInTrigger());
    EXPECT_EQ(w.Look(*point), GetParam().accepted ? "Processing" : "Out");
    EXPECT_EQ(static_cast<bool>(w.manager->inPointProcessing), GetParam().accepted);
    // Slightly longer than the hold, so a refused car shows that waiting does not help.
    w.RunFor(3.1);
    EXPECT_EQ(w.manager->deliveryFinished, GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Yaws, DeliveryAngle,
                         testing::Values(AngleCase{0, true}, AngleCase{19, true}, AngleCase{20, false},
                                         AngleCase{-19, true}, AngleCase{161, true}, AngleCase{160, false},
                                         AngleCase{180, true}, AngleCase{90, false}));

TEST(DeliveryRun, APointWithTwoZonesNeedsTheCarInBoth) {
    DeliveryWorld w(1, {0});
    w.manager->InitializeDelivery();
    DeliveryPoint* point = w.Current();
    ASSERT_TRUE(point && point->carEnters.size() == 2);

    // The shift of 3.2 takes the car out of the back zone while it still touches the front one.
    w.PlaceOn(*point, 0, 3.2f);  // only the front zone under the car
    EXPECT_TRUE(point->carEnters[0]->IsPlayerInTrigger());
    EXPECT_FALSE(point->carEnters[1]->IsPlayerInTrigger());
    EXPECT_EQ(w.Look(*point), "Out");
    EXPECT_FALSE(w.manager->inPointProcessing);

    w.PlaceOn(*point);
    EXPECT_TRUE(point->carEnters[0]->IsPlayerInTrigger() && point->carEnters[1]->IsPlayerInTrigger());
    EXPECT_EQ(w.Look(*point), "Processing");
    w.RunFor(3.1);
    EXPECT_TRUE(w.manager->deliveryFinished);
}

TEST(DeliveryRun, LeavingAfterTwoSecondsKeepsTheFillInTheBadColourAndReentryStartsOver) {
    DeliveryWorld w(1);
    w.manager->InitializeDelivery();
    DeliveryPoint* point = w.Current();
    w.PlaceOn(*point);
    w.RunFor(2);
    w.Park();
    EXPECT_EQ(w.Look(*point), "Out");
    // The fill freezes at 2 s of 3 s. Only its colour changes, from the blend to plain bad.
    EXPECT_NEAR(w.Fill(), 2.0f / 3, 0.03f);
    EXPECT_EQ(w.BarColour(), kBad);
    EXPECT_TRUE(w.ProgressShown());
    // The bar stays for one second after leaving: still there at 0.9 s, gone at 1.05 s.
    w.RunFor(0.9);
    EXPECT_TRUE(w.ProgressShown());
    w.RunFor(0.15);
    EXPECT_FALSE(w.ProgressShown());

    w.PlaceOn(*point);
    EXPECT_TRUE(w.ProgressShown());
    // Close to zero rather than zero, because the hold is already running when PlaceOn returns.
    EXPECT_LT(w.Fill(), 0.05f);
    // If the earlier two seconds still counted, the delivery would be done after one more. Being
    // unfinished at 2.85 s shows that the hold began again.
    w.RunFor(2.85);
    EXPECT_FALSE(w.manager->deliveryFinished);
    w.RunFor(0.2);
    EXPECT_TRUE(w.manager->deliveryFinished);
}

TEST(DeliveryRun, LeavingEarlyShowsTheBarAQuarterFull) {
    DeliveryWorld w(1);
    w.manager->InitializeDelivery();
    w.PlaceOn(*w.Current());
    w.RunFor(0.5);
    EXPECT_LT(w.Fill(), 0.25f);
    w.Park();
    // 0.5 s of 3 s fills only 0.17, so leaving raises the bar to a minimum of 0.25. A larger fill,
    // such as the 0.67 above, is kept as it is.
    EXPECT_FLOAT_EQ(w.Fill(), 0.25f);
    EXPECT_EQ(w.BarColour(), kBad);
    // Coming back inside the second stops the countdown to hiding the bar.
    w.PlaceOn(*w.Current());
    EXPECT_FALSE(w.manager->playerLeftProcessing);
    // Longer than the one second countdown, so a countdown still running would have hidden the bar
    // by now.
    w.RunFor(1.2);
    EXPECT_TRUE(w.ProgressShown());
}

struct SizeCase {
    int points;
    // The wanted length; the real one is limited by the number of points.
    int sequenceLength;
    std::string step;  // empty: no run
};

class DeliverySequence : public testing::TestWithParam<SizeCase> {};

TEST_P(DeliverySequence, HoldsAsManyDistinctPointsAsTheLevelAllows) {
    const SizeCase& c = GetParam();
    DeliveryWorld w(c.points);
    // Must be set before InitializeDelivery, which draws the sequence from it.
    w.manager->sequenceLength = c.sequenceLength;
    w.manager->InitializeDelivery();
    // The smaller of the two numbers, and not below zero: 1 point with length 2 gives 1, 5 points
    // with length 3 give 3.
    const std::size_t expected = static_cast<std::size_t>(std::max(0, std::min(c.points, c.sequenceLength)));
    ASSERT_EQ(w.manager->deliverySequence.size(), expected);
    std::set<const DeliveryPoint*> distinct;
    // Addresses go into a set, so a point drawn twice would make it smaller than the sequence.
    for (const auto& p : w.manager->deliverySequence) distinct.insert(p.get());
    EXPECT_EQ(distinct.size(), expected);
    EXPECT_EQ(w.ActivePoints(), expected ? 1 : 0);
    EXPECT_EQ(w.manager->deliveryHUDContainer->IsHidden(), c.step.empty());
    // The label's text is optional. Without a run nothing may write it, not even 0/0, so it still
    // has no value.
    EXPECT_EQ(w.manager->stepT->text.value_or("(none)"), c.step.empty() ? "(none)" : c.step);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeliverySequence,
                         testing::Values(SizeCase{1, 2, "0/1"}, SizeCase{4, 4, "0/4"}, SizeCase{5, 3, "0/3"},
                                         SizeCase{3, 0, ""}, SizeCase{0, 2, ""}));

TEST(DeliveryRun, TheSequenceIsDrawnAtRandom) {
    std::set<std::vector<std::string>> orders;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        // The world is rebuilt in each pass, and the old one is gone before the next manager
        // claims the instance.
        DeliveryWorld w(4, {}, seed);
        w.manager->sequenceLength = 4;
        w.manager->InitializeDelivery();
        std::vector<std::string> order;
        for (const auto& p : w.manager->deliverySequence) order.push_back(p->gameObject().name);
        orders.insert(order);
    }
    // Four points can be ordered in 24 ways, so three or more different orders from eight seeds
    // rule out a fixed sequence.
    EXPECT_GT(orders.size(), 2u);
}

TEST(DeliveryRun, ASecondInitializationStartsANewRunOverTheSamePoints) {
    DeliveryWorld w(2);
    w.manager->InitializeDelivery();
    DeliveryPoint* first = w.Current();
    w.PlaceOn(*first);
    w.RunFor(3.1);
    ASSERT_EQ(w.Step(), "1/2");
    // The restart below should hit a run in full swing, with one point delivered and the second
    // one third filled.
    w.PlaceOn(*w.Current());
    w.RunFor(1);
    ASSERT_TRUE(w.manager->inPointProcessing);

    w.manager->InitializeDelivery();
    // The relay from the first run is reused. A second one would report each collider twice and
    // upset the zone counts.
    EXPECT_EQ(w.car.controller->gameObject().GetComponents<PlayerCarDeliverySetup>().size(), 1u);
    EXPECT_EQ(w.manager->deliveryPoints.size(), 2u);
    EXPECT_EQ(w.manager->deliverySequence.size(), 2u);
    EXPECT_EQ(w.Step(), "0/2");
    // The hold in progress has to be dropped, or its remaining two seconds would complete a point
    // of the new run.
    EXPECT_FALSE(w.manager->inPointProcessing);
    EXPECT_FALSE(w.ProgressShown());
    EXPECT_EQ(w.ActivePoints(), 1);
    // The point delivered just before is not hidden by its old retirement.
    DeliveryPoint* current = w.Current();
    w.RunFor(1.5);
    EXPECT_TRUE(current->gameObject().activeSelf());
    EXPECT_EQ(w.ActivePoints(), 1);

    // The sequence is drawn anew, so the current point may be the one under the car. Parking first
    // makes the next placement a fresh entry.
    w.Park();
    w.PlaceOn(*current);
    w.RunFor(3.1);
    EXPECT_EQ(w.Step(), "1/2");
}

TEST(DeliveryRun, HideAndShowGiveTheHudCanvasBackAsItWas) {
    DeliveryWorld w(1);
    w.manager->HideUI();
    // The second hide must not record the canvas as disabled, or ShowUI would restore that state
    // instead of the enabled one.
    w.manager->HideUI();
    EXPECT_FALSE(w.canvas->enabled());
    w.manager->ShowUI();
    EXPECT_TRUE(w.canvas->enabled());
    // Here the canvas is already off before hiding, so showing the HUD must leave it off.
    w.canvas->SetEnabled(false);
    w.manager->HideUI();
    w.manager->ShowUI();
    EXPECT_FALSE(w.canvas->enabled());
}

TEST(DeliveryRun, TheFirstManagerKeepsTheInstance) {
    DeliveryWorld w(1);
    DeliveryManager* later = nullptr;
    w.world.Build([&] { later = engine::CreateObject("Second")->AddComponent<DeliveryManager>(); });
    // The later manager does not take over, unlike ChaosManager, where the newest one wins.
    EXPECT_EQ(DeliveryManager::Instance(), w.manager);
    engine::DestroyImmediate(&w.manager->gameObject());
    // The instance does not pass to the second manager, although that one is still alive. It stays
    // empty until a new manager appears.
    EXPECT_EQ(DeliveryManager::Instance(), nullptr);
    DeliveryManager* third = nullptr;
    w.world.Build([&] { third = engine::CreateObject("Third")->AddComponent<DeliveryManager>(); });
    EXPECT_EQ(DeliveryManager::Instance(), third);
    EXPECT_NE(later, third);
}

// The relay counts every collider of the car that a zone holds.
TEST(DeliveryZones, CountEachOfTheCarsCollidersAndNeverGoBelowZero) {
    ZoneWorld w;
    CarEnterTrigger* zone = nullptr;
    w.world.Build([&] { zone = ZoneWorld::Zone(engine::CreateObject("Spot")->transform(), {0, 1, 0}, {6, 3, 8}); });
    // Inside before the relay exists: the zone hears nothing.
    w.Place({0, 0, 0});
    // The car is inside, but without its relay the zone is not told, so the count stays at 0.
    EXPECT_EQ(zone->playerCollidersIn, 0);
    ASSERT_NE(PlayerCarDeliverySetup::EnsureOnLocalCar(), nullptr);
    // A second call returns the component already on the car instead of adding another.
    EXPECT_EQ(PlayerCarDeliverySetup::EnsureOnLocalCar(), w.car.controller->GetComponent<PlayerCarDeliverySetup>());
    // The relay now reports exits for colliders whose entries were not counted. The count has to
    // stop at 0, since a negative one would hide the next entries.
    w.Park();
    EXPECT_EQ(zone->playerCollidersIn, 0);
    EXPECT_FALSE(zone->IsPlayerInTrigger());

    // With the relay in place from the start of this visit, the count equals the number of
    // colliders on the car.
    w.Place({0, 0, 0});
    EXPECT_EQ(zone->playerCollidersIn, ZoneWorld::kCarColliders);
    w.Place({0, 0, 5.5f});  // only the front of the car still inside
    // A partly covered car counts only the colliders that are still inside, so the zone is neither
    // empty nor full.
    EXPECT_GT(zone->playerCollidersIn, 0);
    EXPECT_LT(zone->playerCollidersIn, ZoneWorld::kCarColliders);
    w.Park();
    EXPECT_EQ(zone->playerCollidersIn, 0);

    // Switched off with the car inside, a zone hears no exits: it starts again from nothing.
    w.Place({0, 0, 0});
    zone->gameObject().SetActive(false);
    // Disabling clears the count at once. A kept count would still claim the car after it had
    // driven off unheard.
    EXPECT_EQ(zone->playerCollidersIn, 0);
    zone->gameObject().SetActive(true);
    // The car has not moved, so these frames must report its colliders as entering again for the
    // count to return to full.
    w.Frames(2);
    EXPECT_EQ(zone->playerCollidersIn, ZoneWorld::kCarColliders);
}

}  // namespace
