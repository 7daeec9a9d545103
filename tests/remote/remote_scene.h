#pragma once
#include <memory>
#include <string>
#include <vector>

#include "content/remote_player_template.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "player/emote_manager.h"
#include "player/player_game_object.h"
#include "player/player_scene.h"
#include "remote/interpolator_base.h"
#include "remote/mp_player.h"
#include "remote/player_skin_changer.h"
#include "vehicle/stock_car.h"

// A driving scene with a multiplayer manager (yaw-only ticks, so test ticks stay short), two
// emotes and one remote player made from the real template with three stock cars. Each emote
// records, when it is made, where the remote player's shown model stands, so a test can tell
// whether a jump came before it. Frames are 1/64 s.
struct RemoteScene : PlayerScene {
    static constexpr int kCars = 3;

    CoolMultiplayerManager* manager = nullptr;
    EmoteManager* emotes = nullptr;
    MPPlayer* player = nullptr;
    PlayerSkinChanger* skins = nullptr;
    PlayerGameObject* playerObject = nullptr;
    // The model's position at each emote's creation, in order.
    std::shared_ptr<std::vector<engine::Vector3>> emotedAt = std::make_shared<std::vector<engine::Vector3>>();

    explicit RemoteScene(bool rigidBodySync = false) {
        world.Build([&] {
            manager = world.CreateObject("Server")->AddComponent<CoolMultiplayerManager>();
            manager->FullRotationSync = false;
            manager->UseRigidbodySync = rigidBodySync;
            emotes = world.CreateObject("Emotes")->AddComponent<EmoteManager>();
            for (int i = 0; i < 2; ++i) {
                auto record = emotedAt;
                emotes->_emotePresets.push_back({engine::Template("Emote " + std::to_string(i), [this, record](engine::GameObject&) {
                                                     engine::GameObject* model = playerObject ? playerObject->mp_model.get() : nullptr;
                                                     record->push_back(model ? model->transform().position() : engine::Vector3(-1));
                                                 }),
                                                 nullptr});
            }
        });
        std::vector<content::CarModel> cars;
        for (int i = 0; i < kCars; ++i) {
            cars.push_back({"Car " + std::to_string(i), [](engine::GameObject& root) { BuildStockCar(root); }});
        }
        engine::GameObject* root = engine::Instantiate(content::RemotePlayerTemplate(cars));
        root->transform().SetPosition({10, 0, 5});
        player = root->GetComponent<MPPlayer>();
        skins = root->GetComponent<PlayerSkinChanger>();
        playerObject = root->GetComponent<PlayerGameObject>();
    }

    engine::GameObject& Model(int skin) const { return *skins->cars.at(static_cast<std::size_t>(skin)); }
    engine::Rigidbody& Body(int skin) const { return *Model(skin).GetComponent<engine::Rigidbody>(); }
    DamageController& Damage(int skin) const { return *Model(skin).GetComponent<DamageController>(); }
    // Interpolators on the model that still run.
    int RunningInterpolators(int skin) const {
        int running = 0;
        for (InterpolatorBase* i : Model(skin).GetComponents<InterpolatorBase>()) running += i->isActiveAndEnabled() ? 1 : 0;
        return running;
    }
};
