/*
 * Builds the garage scene around one ShopUI: the display cars, the two cameras and the choose
 * button's caption are stored in its fields, and the buttons and the view toggle call its methods.
 * The shop knows the cars by position, so the display cars and the reward flags must follow the
 * same order as the car list. The file also supplies the ads object, which other scenes can place
 * as well.
 */
#include "content/garage_scene.h"

#include <memory>
#include <string>

#include "content/blocks.h"
#include "content/city_scene.h"
#include "content/text_table.h"
#include "engine/world.h"
#include "garage/shop_ui.h"
#include "localisation/do_not_translate.h"
#include "localisation/language_manager.h"
#include "platform/ads.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "services/ads_manager.h"

namespace content {

namespace {

// A car to look at: its body held still and its controller off, so no key drives it.
engine::GameObject* DisplayCar(const CarModel& model, engine::Transform& parent) {
    engine::GameObject* car = engine::CreateObject("Display " + model.name, &parent);
    model.build(*car);
    // The body and the controller come from the model's build function, so they can only be looked
    // up after it has run; a model that lacks either is simply left as it is.
    if (auto* body = car->GetComponent<engine::Rigidbody>()) body->SetIsKinematic(true);
    if (auto* controller = car->GetComponent<CarController>()) controller->SetEnabled(false);
    return car;
}

engine::Camera* GarageCamera(std::string name, engine::Vector3 at, engine::Vector3 euler) {
    engine::GameObject* object = engine::CreateObject(std::move(name));
    // Both carry the tag, so the main-camera lookup finds whichever is active.
    object->SetTag("MainCamera");
    object->transform().SetPosition(at);
    object->transform().SetEulerAngles(euler);
    return object->AddComponent<engine::Camera>();
}

engine::Button* GarageButton(std::string name, engine::Transform& parent) {
    engine::GameObject* object = engine::CreateObject(std::move(name), &parent);
    object->AddComponent<engine::Image>();
    return object->AddComponent<engine::Button>();
}

void BuildGarage(const std::vector<CarModel>& cars) {
    engine::CreateObject("Language")->AddComponent<VoskelTranslation::LanguageManager>();
    AddAdsManager();

    Box("Floor", {0, -0.5f, 0}, {30, 1, 30}, Paint("Garage Floor", {0.35f, 0.35f, 0.38f, 1}), true);
    // The floor's top lies at height 0 (centre -0.5, height 1), and the turntable, 0.04 thick and
    // centred at 0.02, rests exactly on it. It is not solid, unlike the floor.
    Box("Turntable", {0, 0.02f, 0}, {7, 0.04f, 7}, Paint("Turntable", {0.8f, 0.8f, 0.82f, 1}), false);

    auto* shop = engine::CreateObject("Shop")->AddComponent<ShopUI>();
    engine::Transform& showroom = engine::CreateObject("Display Cars")->transform();
    // Cars are added in list order, so realCars[i] is cars[i] and takes the reward flag at i.
    for (const CarModel& model : cars) shop->realCars.emplace_back(DisplayCar(model, showroom));
    shop->isRewarded = GarageRewardedCars();

    // The yaw of 220 degrees turns the camera from x 4.5, z 5.5 back towards the turntable at the
    // origin: sin 220 is about -0.64 and cos 220 about -0.77, the direction of (-4.5, -5.5).
    shop->garageCam = GarageCamera("Garage Camera", {4.5f, 2.2f, 5.5f}, {15, 220, 0});
    engine::Camera* driving = GarageCamera("Main Camera", {0, 2.5f, -7}, {12, 0, 0});
    // The driving view starts inactive, so the main-camera tag leads to the garage camera until
    // the view is switched.
    driving->gameObject().SetActive(false);
    shop->mainCam = driving;

    engine::GameObject* ui = engine::CreateObject("Garage UI");
    ui->AddComponent<engine::Canvas>();
    engine::Button* prev = GarageButton("Prev", ui->transform());
    // The callback holds the shop as a raw pointer, here and in the subscriptions below, so it
    // must not be called once the shop is gone.
    prev->onClick.Subscribe(*shop, [shop] { shop->PrevCar(); });
    HudCaption("Caption", prev->transform(), "Previous");
    engine::Button* next = GarageButton("Next", ui->transform());
    next->onClick.Subscribe(*shop, [shop] { shop->NextCar(); });
    HudCaption("Caption", next->transform(), "Next");
    engine::Button* chose = GarageButton("Chose", ui->transform());
    chose->onClick.Subscribe(*shop, [shop] { shop->ChoseCar(); });
    shop->buttonText = engine::CreateObject("Caption", &chose->transform())->AddComponent<engine::RichTextLabel>();
    // The shop writes this caption in the stored language itself.
    shop->buttonText->gameObject().AddComponent<VoskelTranslation::DoNotTranslate>();
    engine::GameObject* view = engine::CreateObject("Garage View", &ui->transform());
    auto* toggle = view->AddComponent<engine::Toggle>();
    toggle->onValueChanged.Subscribe(*shop, [shop](bool garage) { shop->SwitchCamera(garage); });
    HudCaption("Caption", view->transform(), "Garage view");
    HudCaption("Title", ui->transform(), "Garage");
    HudCaption("Hint", ui->transform(), "Choose your car");
}

}  // namespace

// Position i belongs to car index i: the second and the sixth of seven cars (indexes 1 and 5) are
// locked. Adding, removing or reordering the city's cars calls for the same change here.
std::vector<bool> GarageRewardedCars() { return {false, true, false, false, false, true, false}; }

// The banner and the interstitial are children of the ads object, so they belong to it and not to
// the scene that happened to place it.
void AddAdsManager() {
    engine::GameObject* object = engine::CreateObject("Ads");
    auto* ads = object->AddComponent<AdsManager>();
    engine::GameObject* banner = engine::CreateObject("Ad Banner", &object->transform());
    banner->AddComponent<engine::AdBanner>();
    // Shown once the SDK has initialised.
    banner->SetActive(false);
    ads->adBanner = banner;
    ads->adInterstitial = engine::CreateObject("Ad Interstitial", &object->transform())->AddComponent<engine::AdInterstitial>();
}

void RegisterGarageScene(engine::World& world) {
    // CityCars() is called once, at registration, and the builder keeps the result, so each
    // opening of the garage shows the same list in the same order.
    world.RegisterScene(kGarageScene, "Garage", [cars = CityCars()] {
        BuildGarage(cars);
        ApplyTextTable();
    });
}

}  // namespace content
