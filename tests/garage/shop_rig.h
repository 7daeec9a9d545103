#pragma once
#include <string>
#include <vector>

#include "content/garage_scene.h"
#include "garage/shop_ui.h"
#include "platform/rendering.h"
#include "platform/scene.h"
#include "platform/settings.h"
#include "services/ads_world.h"

// The smallest garage: build index 1 holds a ShopUI over `carCount` bare display cars with a
// caption, two cameras tagged as main cameras and, with `withAds`, the ads facade; build index
// 2 stands for the driving scene. Settings written before Open() are what the garage finds.
struct ShopRig : AdsTestWorld {
    std::vector<bool> rewarded;
    int carCount = 7;
    bool withAds = true;

    ShopUI* shop = nullptr;
    std::vector<engine::GameObject*> cars;
    engine::RichTextLabel* caption = nullptr;

    explicit ShopRig(std::vector<bool> isRewarded, engine::SimulatedAds::Options options = QuickAds())
        : AdsTestWorld(options), rewarded(std::move(isRewarded)) {
        world.RegisterScene(1, "Garage", [this] { Build(); });
        world.RegisterScene(2, "Drive", [] { engine::CreateObject("Road"); });
    }

    // Opens (or reopens) the garage and runs its first frame.
    void Open() {
        world.OpenScene(1);
        world.Step(0.1);
    }
    int Scene() const { return world.ActiveScene().buildIndex; }
    std::string Caption() const { return caption->GetText(); }
    // The one active display car, or -1 when none or several are.
    int ShownCar() const {
        int shown = -1;
        for (int i = 0; i < static_cast<int>(cars.size()); ++i) {
            if (!cars[static_cast<std::size_t>(i)]->activeSelf()) continue;
            if (shown >= 0) return -1;
            shown = i;
        }
        return shown;
    }
    static int Locked(int car) { return engine::Settings::GetInt(ShopUI::RewardedCarKey(car), 0); }

private:
    void Build() {
        if (withAds) content::AddAdsManager();
        shop = engine::CreateObject("Shop")->AddComponent<ShopUI>();
        cars.clear();
        for (int i = 0; i < carCount; ++i) {
            cars.push_back(engine::CreateObject("Display " + std::to_string(i)));
            shop->realCars.emplace_back(cars.back());
        }
        shop->isRewarded = rewarded;
        caption = engine::CreateObject("Caption")->AddComponent<engine::RichTextLabel>();
        shop->buttonText = caption;
        for (const char* name : {"Garage Camera", "Main Camera"}) {
            engine::GameObject* camera = engine::CreateObject(name);
            camera->SetTag("MainCamera");
            (name[0] == 'G' ? shop->garageCam : shop->mainCam) = camera->AddComponent<engine::Camera>();
        }
        shop->mainCam->gameObject().SetActive(false);
    }
};
