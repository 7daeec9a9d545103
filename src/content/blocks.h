#pragma once
#include <memory>
#include <string>

#include "platform/rendering.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/ui_containers.h"

class DriftTimer;

namespace content {

std::shared_ptr<engine::Material> Paint(std::string name, engine::Color color);

// A visible box; with `solid` it is also a static collider.
engine::GameObject* Box(std::string name, engine::Vector3 centre, engine::Vector3 size,
                        std::shared_ptr<engine::Material> material, bool solid, engine::Transform* parent = nullptr);

// The scene's main camera, looking down on the level from `at` with the given pitch.
engine::GameObject* AddMainCamera(engine::Vector3 at, float pitchDegrees);

// A level's square ground (tagged "Ground") with a low wall round it, under one parent
// object; the walls are returned north, south, east, west.
struct WalledGround {
    engine::Transform* root = nullptr;
    engine::GameObject* walls[4] = {};
};
WalledGround AddWalledGround(std::string name, float halfSide, engine::Color ground, std::shared_ptr<engine::Material> wall);

// A HUD label that sizes itself up to `fontSizeMax`.
engine::RichTextLabel* HudLabel(std::string name, engine::Transform& parent, float fontSizeMax = 72);
// A HUD panel that starts hidden.
engine::UIContainer* HudPanel(std::string name, engine::Transform& parent);
// The level's countdown on a canvas of its own, with its time and reward labels.
DriftTimer* AddLevelCountdown();

// Ends a level when its countdown is over: LevelOver runs once, on the first frame the
// countdown is seen finished, so the level can freeze its challenge and park its driver.
class LevelWiring : public engine::Component {
public:
    engine::Ref<DriftTimer> timer;

    bool levelOver() const { return over; }

    void Update() override;

protected:
    virtual void LevelOver() = 0;

private:
    bool over = false;
};

// Brings every driver of this kind in the scene to a stop for good.
template <class Driver>
void ParkDrivers() {
    for (Driver* driver : engine::FindObjectsOfType<Driver>()) driver->parked = true;
}

}  // namespace content
