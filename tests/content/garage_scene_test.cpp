/*
 * Drives the garage the way a player does, by clicking buttons found by name, and follows the
 * chosen car into the city. GarageWorld registers the game's scenes next to a simulated ads SDK,
 * and OpenGarage must run before Shop or Caption, which read the shop through its singleton. The
 * tests compare the display cars with the city's car list, check the locks kept in the settings,
 * and then choose a free car or one that costs an ad. Since a car in the scene does not carry its
 * list index, its mass serves to show which model was built.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/city_scene.h"
#include "content/game_scenes.h"
#include "content/garage_scene.h"
#include "garage/car_spawner.h"
#include "garage/shop_ui.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "player/player_game_object.h"
#include "services/ads_world.h"

namespace {

using engine::Settings;
using Showing = engine::SimulatedAds::Showing;

// Every scene of the game, opened on the garage, with the simulated ads SDK; the city's server
// is never answered.
struct GarageWorld : AdsTestWorld {
    // The device language goes to the base class, so it is fixed before the scenes are registered
    // or opened.
    explicit GarageWorld(engine::SimulatedAds::Options options = QuickAds(), std::string systemLanguage = "English")
        : AdsTestWorld(std::move(options), Device(std::move(systemLanguage))) {
        content::RegisterGameScenes(world, {"https://game.test/", "drive", false});
    }
    void OpenGarage() {
        world.OpenScene(content::kGarageScene);
        // One step lets the scene run its first frame before a test reads the shop.
        world.Step(0.1);
    }
    ShopUI& Shop() const { return *ShopUI::Instance.get(); }
    std::string Caption() const { return Shop().buttonText->GetText(); }
    // Matches the name of the button's object, not its caption, so the same call works in each
    // language. Nothing happens when no button matches; the checks after the click have to notice
    // that.
    void Click(const std::string& button) {
        for (engine::Button* b : engine::FindObjectsOfType<engine::Button>()) {
            if (b->gameObject().name == button) b->Click();
        }
    }
    // Builds a throwaway car from the model, reads its mass and destroys it at once, so the probe
    // does not stay behind among the scene's own cars.
    static float MassOf(const content::CarModel& model, engine::World& world) {
        float mass = 0;
        world.Build([&] {
            engine::GameObject* probe = engine::CreateObject("Probe");
            model.build(*probe);
            mass = probe->GetComponent<engine::Rigidbody>()->mass();
            engine::DestroyImmediate(probe);
        });
        return mass;
    }

private:
    static engine::DeviceInfo Device(std::string language) {
        engine::DeviceInfo device;
        device.systemLanguage = std::move(language);
        return device;
    }
};

TEST(GarageScene, ShowsTheCitysCarsInCarIndexOrderFromTheGarageCamera) {
    GarageWorld w;
    w.OpenGarage();
    ASSERT_EQ(w.world.ActiveScene().buildIndex, 1);
    const std::vector<content::CarModel> cars = content::CityCars();
    ASSERT_EQ(cars.size(), 7u);
    ShopUI& shop = w.Shop();
    ASSERT_EQ(shop.realCars.size(), cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        EXPECT_EQ(shop.realCars[i]->name, "Display " + cars[i].name) << i;
        // Only the first car is shown on opening; the others exist but are inactive.
        EXPECT_EQ(shop.realCars[i]->activeSelf(), i == 0) << i;
        EXPECT_FLOAT_EQ(shop.realCars[i]->GetComponent<engine::Rigidbody>()->mass(), GarageWorld::MassOf(cars[i], w.world));
    }
    EXPECT_EQ(shop.isRewarded, content::GarageRewardedCars());
    EXPECT_EQ(engine::Camera::main(), shop.garageCam.get());
    EXPECT_FALSE(shop.mainCam->gameObject().activeSelf());
    EXPECT_EQ(w.Caption(), "Chose");

    engine::Toggle* view = engine::FindObjectOfType<engine::Toggle>();
    ASSERT_NE(view, nullptr);
    // Switching the toggle off hands the view to the main camera and on gives it back to the
    // garage camera; the camera not in use has its object inactive.
    view->SetIsOn(false);
    EXPECT_EQ(engine::Camera::main(), shop.mainCam.get());
    EXPECT_FALSE(shop.garageCam->gameObject().activeSelf());
    view->SetIsOn(true);
    EXPECT_EQ(engine::Camera::main(), shop.garageCam.get());

    // The display cars stand still and no key drives them.
    const engine::Vector3 before = shop.realCars[0]->transform().position();
    // Holds the throttle axis at full for 50 steps of 0.02 s. A display car that reacted to input
    // would move much farther than the 0.001 allowed here.
    w.world.input().SetAxis("Vertical", 1);
    w.world.RunFor(1, 0.02);
    EXPECT_NEAR(glm::distance(shop.realCars[0]->transform().position(), before), 0, 1e-3f);
}

TEST(GarageScene, TheFirstRunLocksItsRewardedCarsInTheLanguageTheDeviceSpeaks) {
    struct Case {
        const char* systemLanguage;
        const char* free;
        const char* locked;
    };
    // Russian has captions of its own; German stands for a language without them and gets the
    // English ones.
    const Case cases[] = {{"Russian", "Выбрать", "За рекламу"}, {"German", "Chose", "Watch Ad"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemLanguage);
        // A new world for each language, so that each case begins as a first run.
        GarageWorld w(QuickAds(), c.systemLanguage);
        w.OpenGarage();
        const std::vector<bool> rewarded = content::GarageRewardedCars();
        for (int car = 0; car < 7; ++car) {
            // In the settings 1 means the car is still locked behind an ad and 0 means it is free
            // to choose.
            EXPECT_EQ(Settings::GetInt(ShopUI::RewardedCarKey(car)), rewarded[static_cast<std::size_t>(car)] ? 1 : 0) << car;
        }
        EXPECT_EQ(w.Caption(), c.free);
        w.Click("Next");
        EXPECT_EQ(w.Caption(), rewarded[1] ? c.locked : c.free);
    }
}

TEST(GarageScene, ChoosingAnUnlockedCarDrivesItInTheCity) {
    GarageWorld w;
    w.OpenGarage();
    // The shop opens on car 0, so three clicks on Next lead to index 3, the value expected in
    // SelectedCar below.
    for (int i = 0; i < 3; ++i) w.Click("Next");
    w.Click("Chose");
    w.world.Step(0.1);
    ASSERT_EQ(w.world.ActiveScene().buildIndex, 2);
    EXPECT_EQ(Settings::GetInt("SelectedCar"), 3);

    CarSpawner* spawner = CarSpawner::Instance.get().get();
    ASSERT_NE(spawner, nullptr);
    engine::GameObject* car = spawner->playerCar.get();
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->activeInHierarchy());
    EXPECT_NE(car->GetComponent<PlayerGameObject>(), nullptr);
    EXPECT_FLOAT_EQ(car->GetComponent<engine::Rigidbody>()->mass(), GarageWorld::MassOf(content::CityCars()[3], w.world));
    // The car starts 12 units along z from the crossing in the middle of the first row. The
    // tolerance of 0.5 leaves room for the step already simulated.
    const engine::Vector3 start = content::CityGrid::Crossing(content::CityGrid::kStreets / 2, 0) + engine::Vector3{0, 0, 12};
    EXPECT_NEAR(car->transform().position().x, start.x, 0.5f);
    EXPECT_NEAR(car->transform().position().z, start.z, 0.5f);
    GameController* game = GameController::Find();
    ASSERT_NE(game, nullptr);
    ASSERT_FALSE(game->cars.empty());
    // The spawned car is the last entry in the controller's list and also its player car; both
    // must point to the same object.
    EXPECT_EQ(game->cars.back().get(), car->GetComponent<CarController>());
    EXPECT_EQ(game->playerCar.get(), car->GetComponent<CarController>());
}

TEST(GarageScene, ARewardedCarIsDrivenAfterItsAdIsWatchedAndNotWhenSkipped) {
    struct Case {
        const char* name;
        bool skip;
        int scene;
    };
    // A watched ad leads on to the city, build index 2; a skipped one leaves the player in the
    // garage, build index 1.
    const Case cases[] = {{"watched", false, 2}, {"skipped", true, 1}};
    for (const Case& c : cases) {
        GarageWorld w(QuickAds(false, c.skip));
        w.OpenGarage();
        w.RunFor(0.6);
        w.Click("Next");
        w.Click("Chose");
        w.world.Step(0.1);
        ASSERT_EQ(w.ads->showing(), Showing::Rewarded) << c.name;
        EXPECT_EQ(engine::Time::timeScale(), 0) << c.name;
        // The time scale is 0 while the ad is open, but the world keeps stepping, so the ad can
        // still finish and the scale return to 1.
        w.RunFor(6);
        EXPECT_EQ(w.world.ActiveScene().buildIndex, c.scene) << c.name;
        EXPECT_EQ(engine::Time::timeScale(), 1) << c.name;
        // Watching clears the lock for good in the settings, while skipping leaves it at 1, so the
        // car would ask for an ad again.
        EXPECT_EQ(Settings::GetInt(ShopUI::RewardedCarKey(1)), c.skip ? 1 : 0) << c.name;
        if (!c.skip) {
            ASSERT_TRUE(CarSpawner::Instance.get()) << c.name;
            EXPECT_FLOAT_EQ(CarSpawner::Instance->playerCar->GetComponent<engine::Rigidbody>()->mass(),
                            GarageWorld::MassOf(content::CityCars()[1], w.world));
            EXPECT_TRUE(AdsManager::Instance.get()) << "the facade came along into the city";
        }
    }
}

TEST(GarageScene, TheMainMenusGarageButtonLeadsIntoTheGarage) {
    GarageWorld w;
    w.world.OpenScene(0);
    w.RunFor(0.5);
    w.Click("Garage");
    w.RunFor(0.5);
    EXPECT_EQ(w.world.ActiveScene().buildIndex, 1);
    EXPECT_EQ(w.world.ActiveScene().name, "Garage");
}

}  // namespace
