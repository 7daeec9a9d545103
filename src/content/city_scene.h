#pragma once
#include <string>
#include <vector>

#include "content/remote_player_template.h"
#include "multiplayer/room_state_manager.h"
#include "platform/event.h"
#include "platform/rendering.h"
#include "platform/scene.h"

namespace engine {
class World;
}

namespace content {

inline constexpr int kCityScene = 2;

// What the program that builds the city tells its ServerManager.
struct CityOptions {
    std::string serverURL;
    std::string gameFolder = "NONE";
    bool autopilot = false;  // the local car drives itself
};

// The streets of the city: a square grid of straight streets whose centre lines cross at
// `Crossing(i, j)`, with a block of buildings in every cell between them.
struct CityGrid {
    static constexpr int kStreets = 5;           // per direction
    static constexpr float kBlock = 40;          // side of a block
    static constexpr float kStreetWidth = 14;
    static constexpr float kPitch = kBlock + kStreetWidth;
    static constexpr float kHalfSpan = kPitch * (kStreets - 1) / 2;  // centre line of an outer street

    static float Line(int index) { return index * kPitch - kHalfSpan; }
    static engine::Vector3 Crossing(int i, int j) { return {Line(i), 0, Line(j)}; }
    // Whether a ground point lies on a street (not inside a block, not outside the grid).
    static bool OnStreet(engine::Vector3 point);
};

// Toggles the street lamps with the room parameter "Lights" ("on" / "off") and the fog with
// "Weather" ("clear" / "fog").
class CityAtmosphere : public engine::Component {
public:
    static constexpr float kFogDensity = 0.02f;

    engine::Ref<RoomStateManager> roomState;
    std::vector<engine::Ref<engine::MeshRenderer>> lamps;
    std::shared_ptr<engine::Material> lampOn;
    std::shared_ptr<engine::Material> lampOff;

    // Applies the room's current values, then follows their changes.
    void Start() override;
    void ApplyLights(const std::string& value);
    void ApplyWeather(const std::string& value);

private:
    std::vector<engine::Subscription> listening;
};

// The cars a player can drive here, in the order of the vehicle kit's list of all cars.
std::vector<CarModel> CityCars();

// Registers the driving scene as build index 2 with the resources it uses ("Canvas -
// Billboard", "Remote Player").
void RegisterCityScene(engine::World& world, CityOptions options);

}  // namespace content
