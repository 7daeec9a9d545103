/*
 * Checks the two points of interest in the city by placing the local car on them and letting
 * virtual time pass. The fixture builds the city, steps one frame and caches the points and the
 * car; its helpers find a spot by its mode and set the car down on it. The tests first check the
 * wiring, then hold the car on each spot in turn and follow the shared count of collected points.
 */
#include <gtest/gtest.h>

#include "challenges/player_car_delivery_setup.h"
#include "challenges/poi_screen.h"
#include "challenges/trigger_poi.h"
#include "content/city_poi.h"
#include "content/city_world.h"
#include "platform/physics.h"
#include "platform/vehicle.h"

namespace {

using content::CityPointsOfInterest;

struct CityPoiWorld : CityWorld {
    CityPointsOfInterest* points = nullptr;
    CarController* car = nullptr;

    CityPoiWorld() {
        // One frame runs before the lookups; both pointers stay null if their object is not found,
        // and the first test asserts them.
        Frame();
        points = engine::FindObjectOfType<CityPointsOfInterest>();
        GameController* game = GameController::Find();
        car = game ? game->playerCar.get() : nullptr;
    }

    // Returns the first spot with this mode and skips empty references; null when none matches.
    TriggerPOI* Spot(AnimationType mode) const {
        for (const auto& spot : points->spots) {
            if (spot && spot->_animationType == mode) return spot.get();
        }
        return nullptr;
    }

    // The car at rest on `at`, facing `heading`.
    void Put(engine::Vector3 at, float heading) {
        engine::Rigidbody* body = car->rigidbody();
        body->transform().SetPositionAndRotation(at, engine::Euler(0, heading, 0));
        // Both velocities are cleared, or the car would carry its old motion off the spot after
        // the move.
        body->SetVelocity({0, 0, 0});
        body->SetAngularVelocity({0, 0, 0});
        Frame();
        Frame();
    }
};

TEST(CityPointsOfInterest, OneSpotOfEachKindOnTheStreetsHearTheLocalCarThroughOneRelay) {
    CityPoiWorld w;
    ASSERT_TRUE(w.points && w.car);
    ASSERT_EQ(w.points->spots.size(), 2u);
    TriggerPOI* indicator = w.Spot(AnimationType::Transform);
    TriggerPOI* overlay = w.Spot(AnimationType::UI);
    ASSERT_TRUE(indicator && overlay);
    for (TriggerPOI* spot : {indicator, overlay}) {
        EXPECT_TRUE(content::CityGrid::OnStreet(spot->transform().position()));
        ASSERT_EQ(spot->carEnters.size(), 1u);
        EXPECT_EQ(spot->carEnters[0]->triggerPOI.get(), spot);
    }
    ASSERT_TRUE(indicator->_indicatorTr && indicator->_indicatorMeshRenderer);
    EXPECT_FALSE(indicator->_indicatorTr->gameObject().activeSelf());
    EXPECT_TRUE(engine::Resources::Load(POIScreen::RESOURCE));
    EXPECT_EQ(w.car->gameObject().GetComponents<PlayerCarDeliverySetup>().size(), 1u);
    // The relay count is taken again a second later, to show that running on does not add another
    // to the car.
    w.RunFor(1);
    EXPECT_EQ(w.car->gameObject().GetComponents<PlayerCarDeliverySetup>().size(), 1u);
}

TEST(CityPointsOfInterest, HoldingTheCarOnEachSpotCompletesItAndTheCityCountsIt) {
    CityPoiWorld w;
    TriggerPOI* overlay = w.Spot(AnimationType::UI);
    // The car faces opposite to the spot's heading, and the hold still has to count.
    w.Put(CityPointsOfInterest::OverlaySpot(), CityPointsOfInterest::kOverlayHeading + 180);
    EXPECT_TRUE(overlay->isPlayerInTrigger);
    w.RunFor(1.5);
    ASSERT_NE(POIScreen::Instance(), nullptr);
    // Half full after about 1.5 s means a hold of about 3 s; the 1.6 s that follow bring the total
    // to 3.1 s and complete it.
    EXPECT_NEAR(POIScreen::Instance()->_fillBar->fillAmount(), 0.5f, 0.05f);
    w.RunFor(1.6);
    EXPECT_EQ(w.points->collected, 1);
    EXPECT_EQ(POIScreen::Instance(), nullptr);

    TriggerPOI* indicator = w.Spot(AnimationType::Transform);
    w.Put(CityPointsOfInterest::IndicatorSpot(), CityPointsOfInterest::kIndicatorHeading);
    EXPECT_TRUE(indicator->_indicatorTr->gameObject().activeSelf());
    w.RunFor(3.1);
    EXPECT_EQ(w.points->collected, 2);
    EXPECT_FALSE(indicator->_indicatorTr->gameObject().activeSelf());
    EXPECT_EQ(w.log->Count("Done"), 2);
}

}  // namespace
