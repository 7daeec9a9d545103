/*
 * Parks a car on TriggerPOI spots and checks how progress fills while it stays, drains after it
 * leaves, and ends in completion or abandonment. PoiWorld builds the spots, and Place and Park
 * move the car in and out of their zones. In UI mode a spot reports to one shared POIScreen
 * overlay; in Transform mode it scales its own indicator instead. The tests read the outcome from
 * the "Done" and "Player left" log entries, the onCollected event and the overlay's bar.
 */
#include <gtest/gtest.h>

#include <vector>

#include "challenges/animation_type.h"
#include "challenges/car_enter_trigger.h"
#include "challenges/delivery_world.h"
#include "challenges/player_car_delivery_setup.h"
#include "challenges/poi_screen.h"
#include "challenges/trigger_poi.h"
#include "platform/rendering.h"
#include "platform/ui.h"

namespace {

// Points of interest facing +z with one zone the car fits in, the overlay registered, and the
// car carrying its relay.
struct PoiWorld : ZoneWorld {
    // Leaving the overlay resource out lets a test check that spots work without a screen.
    explicit PoiWorld(bool withOverlay = true) {
        if (withOverlay) world.RegisterResource(POIScreen::RESOURCE, POIScreen::MakeTemplate());
        PlayerCarDeliverySetup::EnsureOnLocalCar();
    }

    TriggerPOI* Spot(engine::Vector3 at, AnimationType mode, float yaw = 0) {
        TriggerPOI* spot = nullptr;
        world.Build([&] {
            auto* object = engine::CreateObject("Spot");
            object->transform().SetPositionAndRotation(at, engine::Euler(0, yaw, 0));
            spot = object->AddComponent<TriggerPOI>();
            spot->_animationType = mode;
            // The zone is centred one unit above the spot, so its height of 2 starts at the
            // ground.
            spot->carEnters = {Zone(object->transform(), {0, 1, 0}, {4, 2, 6})};
            auto* indicator = engine::CreateObject("Indicator", &object->transform());
            // The height of 4 is what the spot takes as full size; later growth is measured
            // against it.
            indicator->transform().SetLocalScale({2, 4, 2});
            engine::CreateObject("Mesh", &indicator->transform())->AddComponent<engine::MeshRenderer>();
            spot->_indicatorTr = &indicator->transform();
            spot->_poiIncrease = Mat("Increase");
            spot->_poiDecrease = Mat("Decrease");
        });
        // One frame lets the spot set itself up: after it the indicator is hidden and startY holds
        // the authored height.
        Frames(1);
        return spot;
    }

    static int Overlays() { return static_cast<int>(engine::FindObjectsOfType<POIScreen>().size()); }
    // Needs an open overlay; Instance() is null before the first report and after a close, so
    // check for that first.
    static float Bar() { return POIScreen::Instance()->_fillBar->fillAmount(); }
    static engine::Color BarColour() { return POIScreen::Instance()->_fillBar->color; }
};

TEST(PointOfInterest, HoldingTheSpotForItsDurationCompletesItOnce) {
    PoiWorld w;
    TriggerPOI* spot = w.Spot({0, 0, 0}, AnimationType::UI);
    int collected = 0;
    spot->onCollected.Subscribe([&] { ++collected; });
    w.Place({0, 0, 0}, 60);  // any way but square across counts
    EXPECT_TRUE(spot->isPlayerInTrigger);
    EXPECT_EQ(PoiWorld::Overlays(), 1);
    w.RunFor(2.9);
    // The spot takes 3 s, so 2.9 s should fill the bar to about 0.967; the tolerance covers the
    // frames that Place itself runs.
    EXPECT_NEAR(PoiWorld::Bar(), 2.9f / 3, 0.03f);
    EXPECT_EQ(w.log->Count("Done"), 0);
    w.RunFor(0.15);
    EXPECT_EQ(w.log->Count("Done"), 1);
    EXPECT_EQ(collected, 1);
    // Closing clears the instance at once, while the overlay object is gone only after a further
    // frame, hence the separate count below.
    EXPECT_EQ(POIScreen::Instance(), nullptr);
    w.Frames(1);
    EXPECT_EQ(PoiWorld::Overlays(), 0);

    // Staying put does not start it again; coming back does.
    w.RunFor(1);
    EXPECT_FALSE(spot->triggerC);
    // The first of the car's colliders to leave finds the others still in: that starts a
    // round which drains away at once.
    w.Park();
    EXPECT_EQ(w.log->Count("Player left"), 1);
    w.Place({0, 0, 0});
    EXPECT_TRUE(spot->triggerC);
    w.RunFor(3.1);
    EXPECT_EQ(collected, 2);
    EXPECT_EQ(w.log->Count("Player left"), 1);
}

TEST(PointOfInterest, LeavingAfterTwoSecondsDrainsInTwoThirdsOfASecond) {
    PoiWorld w;
    TriggerPOI* spot = w.Spot({0, 0, 0}, AnimationType::UI);
    int collected = 0;
    spot->onCollected.Subscribe([&] { ++collected; });
    w.Place({0, 0, 0});
    w.RunFor(2 - 2 * ZoneWorld::kFrame);  // the car is on the spot from the first of Place's frames
    EXPECT_NEAR(spot->progress(), 2, 0.05f);
    EXPECT_EQ(PoiWorld::BarColour(), engine::kColorGreen);
    // Moved by hand and stepped a single frame, so that the colour is read in the very frame in
    // which the car leaves.
    w.car.body->transform().SetPosition(ZoneWorld::kParking);
    w.Frames(1);
    EXPECT_FALSE(spot->isPlayerInTrigger);
    EXPECT_EQ(PoiWorld::BarColour(), engine::kColorRed);  // the frame it leaves
    // Progress drains three times as fast as it fills: 2 s of it lasts 0.667 s, so it is not yet
    // empty after 0.6 s and is empty after 0.7 s.
    w.RunFor(0.6);
    EXPECT_EQ(w.log->Count("Player left"), 0);
    w.RunFor(0.1);
    EXPECT_EQ(w.log->Count("Player left"), 1);
    EXPECT_EQ(collected, 0);
    EXPECT_FALSE(spot->triggerC);
    EXPECT_EQ(POIScreen::Instance(), nullptr);
}

TEST(PointOfInterest, ComingBackWhileDrainingFillsOnFromWhereItWas) {
    PoiWorld w;
    TriggerPOI* spot = w.Spot({0, 0, 0}, AnimationType::UI);
    w.Place({0, 0, 0});
    w.RunFor(2);
    w.Park();
    w.RunFor(0.3);
    const float left = spot->progress();
    // About 0.32 s of draining at three per second takes 0.96 off the 2 s, which leaves roughly
    // 1.04.
    EXPECT_NEAR(left, 2 - 0.32f * 3, 0.1f);
    w.Place({0, 0, 0});
    EXPECT_EQ(PoiWorld::BarColour(), engine::kColorGreen);
    EXPECT_GT(spot->progress(), left);
    // Only the remainder has to be held. The run stops 0.1 s short of it and the next one passes
    // it, which proves that progress was neither reset nor lost.
    w.RunFor(3 - left - 0.1);
    EXPECT_EQ(w.log->Count("Done"), 0);
    w.RunFor(0.2);
    EXPECT_EQ(w.log->Count("Done"), 1);
    EXPECT_EQ(w.log->Count("Player left"), 0);
}

TEST(PointOfInterest, TheIndicatorGrowsAndHidesAgainOnCompletionAndOnAbandonment) {
    PoiWorld w;
    TriggerPOI* spot = w.Spot({0, 0, 0}, AnimationType::Transform);
    engine::GameObject& indicator = spot->_indicatorTr->gameObject();
    EXPECT_FALSE(indicator.activeSelf());
    EXPECT_FLOAT_EQ(spot->startY, 4);
    ASSERT_TRUE(spot->_indicatorMeshRenderer);

    w.Place({0, 0, 0});
    EXPECT_TRUE(indicator.activeSelf());
    EXPECT_EQ(spot->_indicatorMeshRenderer->sharedMaterial()->name, "Increase");
    w.RunFor(1.5);
    const engine::Vector3 half = spot->_indicatorTr->localScale();
    EXPECT_FLOAT_EQ(half.x, 2);
    EXPECT_FLOAT_EQ(half.z, 2);
    // The height runs 5 % ahead of progress: halfway it is 0.5 * 1.05 * 4 = 2.1, while the width
    // and depth keep their authored 2.
    EXPECT_NEAR(half.y, 0.5f * 1.05f * 4, 0.1f);
    w.RunFor(1.4);  // past 95 %: full height already
    // At 2.9 s progress is 0.967, and times 1.05 that is 1.015, which is capped at the full height
    // of 4.
    EXPECT_FLOAT_EQ(spot->_indicatorTr->localScale().y, 4);
    w.RunFor(0.2);
    EXPECT_EQ(w.log->Count("Done"), 1);
    EXPECT_FALSE(indicator.activeSelf());
    EXPECT_EQ(POIScreen::Instance(), nullptr);  // this mode never opens the overlay

    w.Park();
    EXPECT_EQ(spot->_indicatorMeshRenderer->sharedMaterial()->name, "Decrease");
    w.RunFor(0.1);
    // Leaving after completion also logs "Player left", so the log is emptied to count the next
    // round alone.
    w.log->Clear();
    w.Place({0, 0, 0});
    w.RunFor(1);
    w.Park();
    EXPECT_TRUE(indicator.activeSelf());
    // One second of progress drains in a third of a second, so 0.5 s is enough to end the round.
    w.RunFor(0.5);
    EXPECT_EQ(w.log->Count("Player left"), 1);
    EXPECT_FALSE(indicator.activeSelf());
}

TEST(PointOfInterest, AnyWayButAcrossCountsUnlessTheSpotIsStricter) {
    PoiWorld w;
    TriggerPOI* spot = w.Spot({0, 0, 0}, AnimationType::UI);
    for (float yaw : {89.0f, 91.0f, 135.0f, -100.0f}) {
        w.Place({0, 0, 0}, yaw);
        EXPECT_TRUE(spot->isPlayerInTrigger) << yaw;
        w.Park();
    }
    // The angle is taken against the spot's axis in either direction: 45 exceeds 30 and is refused
    // although the zone reports the car, while 155 is 25 away from facing backwards and is
    // accepted.
    spot->accaptableAngle = 30;
    w.Place({0, 0, 0}, 45);
    EXPECT_TRUE(spot->carEnters[0]->IsPlayerInTrigger());
    EXPECT_FALSE(spot->isPlayerInTrigger);
    w.Park();
    w.Place({0, 0, 0}, 155);
    EXPECT_TRUE(spot->isPlayerInTrigger);
}

TEST(PointOfInterest, TwoSpotsShareOneOverlayAndAClosedOneIsMadeAfresh) {
    PoiWorld w;
    TriggerPOI* near = w.Spot({0, 0, 0}, AnimationType::UI);
    TriggerPOI* longer = w.Spot({0, 0, 0}, AnimationType::UI);
    // Both spots fill from the same moment, but this one outlasts the other by two seconds, so it
    // is still reporting when the first closes the shared overlay.
    longer->WaitDuration = 5;
    w.Place({0, 0, 0});
    EXPECT_TRUE(near->triggerC && longer->triggerC);
    w.RunFor(1);
    EXPECT_EQ(PoiWorld::Overlays(), 1);
    w.RunFor(2.1);
    EXPECT_EQ(w.log->Count("Done"), 1);
    // The longer spot's next report opens a new overlay.
    w.Frames(2);
    EXPECT_EQ(PoiWorld::Overlays(), 1);
    ASSERT_NE(POIScreen::Instance(), nullptr);
    // The new overlay shows this spot's own progress, 3.1 of 5 s or 0.62, and does not start from
    // zero.
    EXPECT_NEAR(PoiWorld::Bar(), 3.1f / 5, 0.03f);
    w.RunFor(2);
    EXPECT_EQ(w.log->Count("Done"), 2);
    w.Frames(1);
    EXPECT_EQ(PoiWorld::Overlays(), 0);
}

TEST(PointOfInterest, WithoutTheOverlayResourceReportsDoNothing) {
    PoiWorld w(false);
    TriggerPOI* spot = w.Spot({0, 0, 0}, AnimationType::UI);
    // Called directly with no spot active: with no template to build from, both calls must return
    // without creating an overlay.
    POIScreen::ReportProgress(0.5f, engine::kColorGreen);
    POIScreen::CloseScreen();
    w.Place({0, 0, 0});
    w.RunFor(3.1);
    EXPECT_EQ(w.log->Count("Done"), 1);
    EXPECT_EQ(POIScreen::Instance(), nullptr);
    EXPECT_EQ(PoiWorld::Overlays(), 0);
    EXPECT_FALSE(spot->triggerC);
}

TEST(PointOfInterest, DisablePointHidesTheSpotASecondLaterWithItsLook) {
    PoiWorld w;
    TriggerPOI* spot = w.Spot({0, 0, 0}, AnimationType::Transform);
    auto retired = ZoneWorld::Mat("Retired");
    spot->onCollected.Subscribe(*spot, [spot, retired] { spot->DisablePoint(retired); });
    w.Place({0, 0, 0});
    // Completion comes at about 3 s and triggers DisablePoint, so the new material is on while the
    // object is still active; one second more passes the delayed switch-off.
    w.RunFor(3.1);
    EXPECT_EQ(spot->_indicatorMeshRenderer->sharedMaterial(), retired);
    EXPECT_TRUE(spot->gameObject().activeSelf());
    w.RunFor(1);
    EXPECT_FALSE(spot->gameObject().activeSelf());
    spot->EnablePoint();
    EXPECT_TRUE(spot->gameObject().activeSelf());
}

}  // namespace
