#include "content/remote_player_template.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/world.h"
#include "platform/ui.h"
#include "player/custom_billbord.h"
#include "player/player.h"
#include "player/player_game_object.h"
#include "remote/mp_player.h"
#include "remote/player_skin_changer.h"

namespace content {

namespace {

// The interpolator moves only the shown car model, never the root, while the player's own tag,
// health bar and emotes are made under the root: every other child of the root is carried
// along by the model's offset from the root, so they hang over the car wherever it drives.
class RideWithShownCar : public engine::Component {
public:
    // Each rider remembers the offset it already carries, so only the difference is added each
    // frame and whatever else moves the child is kept. Without a shown model the riders stay where
    // they are.
    void LateUpdate() override {
        if (!player) player = GetComponent<PlayerGameObject>();
        if (!skins) skins = GetComponent<PlayerSkinChanger>();
        engine::GameObject* model = player ? player->mp_model.get() : nullptr;
        if (!model) return;
        const engine::Vector3 offset = model->transform().position() - transform().position();
        // Children destroyed since the last frame leave a null reference; dropping them keeps the
        // list from growing as emotes come and go.
        std::erase_if(riders, [](const Rider& r) { return !r.node; });
        engine::Transform& root = transform();
        for (int i = 0; i < root.childCount(); ++i) {
            engine::Transform* child = root.GetChild(i);
            // The car models are passed over because moving the shown one would change the very
            // offset being applied.
            if (IsCarModel(child->gameObject())) continue;
            auto known = std::find_if(riders.begin(), riders.end(), [&](const Rider& r) { return r.node == child; });
            if (known == riders.end()) {
                riders.push_back({engine::Ref<engine::Transform>(child), engine::Vector3(0)});
                // Adding to the vector may move its storage and end the validity of the old
                // iterator, so it is taken afresh. A new rider has carried nothing yet and gets
                // the full offset at once.
                known = riders.end() - 1;
            }
            if (known->carried == offset) continue;
            // If the child has carried 5 along x and the offset is now 7, it moves by 7 - 5 = 2.
            child->SetPosition(child->position() + offset - known->carried);
            known->carried = offset;
        }
    }

private:
    struct Rider {
        engine::Ref<engine::Transform> node;
        // The offset already applied to it.
        engine::Vector3 carried{0};
    };

    bool IsCarModel(const engine::GameObject& object) const {
        if (!skins) return false;
        return std::any_of(skins->cars.begin(), skins->cars.end(),
                           [&](const engine::Ref<engine::GameObject>& car) { return car == &object; });
    }

    engine::Ref<PlayerGameObject> player;
    engine::Ref<PlayerSkinChanger> skins;
    std::vector<Rider> riders;
};

}  // namespace

engine::Template RemotePlayerTemplate(std::vector<CarModel> cars) {
    // The list is shared and constant, so copies of the template's function hold one list between
    // them and do not copy every model.
    auto list = std::make_shared<const std::vector<CarModel>>(std::move(cars));
    return engine::Template("Remote Player", [list](engine::GameObject& root) {
        auto* mp = root.AddComponent<MPPlayer>();
        auto* player = root.AddComponent<PlayerGameObject>();
        player->IsPlayerSelf = false;
        mp->playerGameObject = player;
        auto* skins = root.AddComponent<PlayerSkinChanger>();
        root.AddComponent<RideWithShownCar>();

        for (const CarModel& car : *list) {
            engine::GameObject* model = engine::CreateObject(car.name, &root.transform());
            // shown only when its skin is chosen
            model->SetActive(false);
            // A car without a build function still gets its empty object and its place in the
            // list, so skins->cars[i] stays car i.
            if (car.build) car.build(*model);
            model->SetLayer(Player::kGuardedLayer);
            skins->cars.emplace_back(model);
        }

        engine::GameObject* tag = engine::CreateObject("Name Tag", &root.transform());
        tag->AddComponent<engine::Canvas>();
        mp->_nameBillbord = tag->AddComponent<CustomBillbord>();
        engine::GameObject* nick = engine::CreateObject("Nickname", &tag->transform());
        mp->_nickNameT = nick->AddComponent<engine::RichTextLabel>();

        engine::GameObject* panel = engine::CreateObject("Extra Info", &root.transform());
        panel->SetActive(false);
        mp->platfromPanel = panel;
        mp->_idT = engine::CreateObject("ID", &panel->transform())->AddComponent<engine::RichTextLabel>();
        engine::GameObject* icons[4] = {nullptr, nullptr, nullptr, nullptr};
        const char* names[4] = {"Web", "Android", "iOS", "Desktop"};
        // The icons start hidden one by one as well as through the panel, so showing the panel
        // alone reveals no platform. The order of the names must match the four assignments below.
        for (int i = 0; i < 4; ++i) {
            icons[i] = engine::CreateObject(names[i], &panel->transform());
            icons[i]->SetActive(false);
        }
        mp->web = icons[0];
        mp->andr = icons[1];
        mp->ios = icons[2];
        mp->desktop = icons[3];
    });
}

void RegisterRemotePlayerTemplate(engine::World& world, std::vector<CarModel> cars) {
    // Online play loads the template by this exact name, so the two strings have to change
    // together.
    world.RegisterResource("Remote Player", RemotePlayerTemplate(std::move(cars)));
}

}  // namespace content
