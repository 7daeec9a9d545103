/*
 * Registers the city scene and builds it whenever the scene is loaded: ground, streets, blocks,
 * lamps, game controller, online room, player car, points of interest and effects. BuildCity runs
 * the steps in an order that matters, since later ones use what earlier ones made; the lamps, for
 * instance, take their material from the atmosphere component. Room parameters link the room to
 * the scenery: CityAtmosphere reads "Lights" and "Weather" once in Start and then follows their
 * changes. The car models are recipes, run on a root object only when a car is built.
 */
#include "content/city_scene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "content/autopilot.h"
#include "content/blocks.h"
#include "content/city_effects.h"
#include "content/city_poi.h"
#include "content/online_play.h"
#include "content/pause_screen.h"
#include "content/player_car.h"
#include "content/text_table.h"
#include "engine/world.h"
#include "garage/car_spawner.h"
#include "multiplayer/room_state_manager.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "vehicle/stock_car.h"

namespace content {

namespace {

constexpr float kBuildingSide = 16;  // four buildings to a block, with a pavement around them

// Scales every point by the same factor, so the curve keeps its shape and its peak stays at the
// same engine speed. Calling it twice on one car multiplies the factors.
void ScaleTorque(CarController& car, float factor) {
    for (TorquePoint& point : car.carEngine.torqueCurve) point.torque *= factor;
}

// The car's shell in one paint, so players tell the models apart (the stock car is unpainted).
void PaintShell(engine::GameObject& root, const std::shared_ptr<engine::Material>& paint) {
    // A part that is missing is skipped, and one without a renderer gets one, so the shell may
    // lack some of these parts without stopping the build.
    for (const char* part : {"Body", "Cabin", "Front bumper"}) {
        engine::Transform* found = root.transform().Find(part);
        if (!found) continue;
        auto* renderer = found->gameObject().GetComponent<engine::MeshRenderer>();
        if (!renderer) renderer = found->gameObject().AddComponent<engine::MeshRenderer>();
        renderer->SetSharedMaterial(paint);
    }
}

// The stock car with its own mass, its engine's torque scaled and its own paint.
CarModel TunedStockCar(std::string name, float mass, float torqueFactor, engine::Color color) {
    // Made once per model, not per car: the builder below holds the shared pointer, so all cars of
    // the model wear the same material. The name must be read here, before it is moved from.
    auto paint = Paint(name + " Paint", color);
    return {std::move(name), [mass, torqueFactor, paint](engine::GameObject& root) {
                StockCar car = BuildStockCar(root);
                PaintShell(root, paint);
                // Springs and dampers follow the mass, so every car sits at the stock car's
                // ride height with its damping: a heavy van on stock springs bottoms out.
                const float load = mass / car.body->mass();
                for (CarWheel& wheel : car.controller->wheels) {
                    if (!wheel.wheelCollider) continue;
                    wheel.wheelCollider->suspensionSpring.spring *= load;
                    wheel.wheelCollider->suspensionSpring.damper *= load;
                }
                // Comes after the load ratio is worked out. Set earlier, the body would already
                // report the new mass, the ratio would be 1 and the springs would stay stock.
                car.body->SetMass(mass);
                ScaleTorque(*car.controller, torqueFactor);
            }};
}

void AddStreetsAndBlocks(CityAtmosphere& atmosphere) {
    engine::Transform* city = &engine::CreateObject("City")->transform();
    // From outer edge to outer edge of the grid: 2 * 108 + 14 = 230 m. The ground adds 100 m of
    // grass on each side, and its centre at -0.5 with a height of 1 puts its top at y = 0.
    const float span = 2 * CityGrid::kHalfSpan + CityGrid::kStreetWidth;
    engine::GameObject* ground = Box("Ground", {0, -0.5f, 0}, {span + 200, 1, span + 200},
                                     Paint("Grass", {0.3f, 0.55f, 0.25f, 1}), true, city);
    ground->SetTag("Ground");

    // The streets are paint on the ground: the wheels roll on the ground's collider alone.
    const auto asphalt = Paint("Asphalt", {0.2f, 0.2f, 0.22f, 1});
    for (int k = 0; k < CityGrid::kStreets; ++k) {
        const float line = CityGrid::Line(k);
        Box("Street X " + std::to_string(k), {line, 0.005f, 0}, {CityGrid::kStreetWidth, 0.01f, span}, asphalt, false, city);
        // Raised a millimetre above the other direction's strips (tops at 0.011 and 0.010), so the
        // two surfaces do not flicker where they cross.
        Box("Street Z " + std::to_string(k), {0, 0.006f, line}, {span, 0.01f, CityGrid::kStreetWidth}, asphalt, false, city);
    }

    const auto pavement = Paint("Pavement", {0.6f, 0.6f, 0.58f, 1});
    const engine::Color facades[] = {{0.75f, 0.7f, 0.6f, 1}, {0.55f, 0.6f, 0.7f, 1}, {0.7f, 0.5f, 0.45f, 1}};
    const float quarter = CityGrid::kBlock / 4;
    // Blocks lie between streets, so there is one fewer per direction than streets: 4 by 4. Each
    // centre is the midpoint of two opposite crossings, e.g. x = (-108 - 54) / 2 = -81 for i = 0.
    for (int i = 0; i + 1 < CityGrid::kStreets; ++i) {
        for (int j = 0; j + 1 < CityGrid::kStreets; ++j) {
            const std::string id = std::to_string(i) + "," + std::to_string(j);
            const engine::Vector3 centre = (CityGrid::Crossing(i, j) + CityGrid::Crossing(i + 1, j + 1)) * 0.5f;
            engine::GameObject* block = Box("Block " + id, centre + engine::Vector3{0, 0.1f, 0},
                                            {CityGrid::kBlock, 0.2f, CityGrid::kBlock}, pavement, true, city);
            for (int q = 0; q < 4; ++q) {
                // Varied but repeatable, so every build of the city gives the same skyline.
                // Heights run from 8 to 33 m in steps of 5: i = 1, j = 2, q = 3 gives 26 % 6 = 2,
                // hence 18 m.
                const float height = 8.0f + static_cast<float>((i * 7 + j * 5 + q * 3) % 6) * 5.0f;
                // The low bit of q picks the side in x, the high bit the side in z. With centres
                // 10 m out and sides of 16 m, a building covers 2 to 18 m from the block's centre,
                // leaving 2 m of pavement at the edge and 4 m between buildings.
                const engine::Vector3 offset{(q % 2 ? 1.0f : -1.0f) * quarter, height / 2, (q / 2 ? 1.0f : -1.0f) * quarter};
                Box("Building " + id + "." + std::to_string(q), centre + offset, {kBuildingSide, height, kBuildingSide},
                    Paint("Facade", facades[(i + j + q) % 3]), true, &block->transform());
            }
        }
    }

    // A lamp on a corner of every crossing, on the pavement.
    const float corner = CityGrid::kStreetWidth / 2 + 1;
    for (int i = 0; i < CityGrid::kStreets; ++i) {
        for (int j = 0; j < CityGrid::kStreets; ++j) {
            // The offset of 8 m is half a street plus 1 m. On the last street of either direction
            // it flips sign, because beyond it there is only grass: for i = 4 the lamp stands at x
            // = 108 - 8 = 100.
            const engine::Vector3 at = CityGrid::Crossing(i, j) +
                                       engine::Vector3{i + 1 < CityGrid::kStreets ? corner : -corner, 3,
                                                       j + 1 < CityGrid::kStreets ? corner : -corner};
            engine::GameObject* lamp = Box("Street Lamp " + std::to_string(i) + "," + std::to_string(j), at,
                                           {0.3f, 6, 0.3f}, atmosphere.lampOff, false, city);
            atmosphere.lamps.emplace_back(lamp->GetComponent<engine::MeshRenderer>());
        }
    }
}

// Makes the spawner's car the game controller's player car as soon as it exists, so that the
// scene's components see it from their creation on.
class SelectSpawnedCar : public engine::Component {
public:
    engine::Ref<CarSpawner> spawner;

    // Does nothing when the spawner, its car or the game controller is absent. The spawner must
    // have made its car by the time this runs.
    void Awake() override {
        engine::GameObject* spawned = spawner ? spawner->playerCar.get() : nullptr;
        auto* car = spawned ? spawned->GetComponent<CarController>() : nullptr;
        GameController* game = GameController::Find();
        if (car && game) game->SelectCar(*car);
    }
};

// With the autopilot on, every model's template attaches the driver, so whichever car is spawned
// drives itself. The start is (0, 0, -96): 12 m north of the crossing's centre, 5 m clear of the
// cross street.
void AddCityPlayerCar(const std::vector<CarModel>& cars, bool autopilot) {
    engine::GameObject* spawnerObject = engine::CreateObject("Car Spawner");
    engine::GameObject* start = engine::CreateObject("Start Position", &spawnerObject->transform());
    // On the middle street, just past the southern crossing, facing north.
    start->transform().SetPosition(CityGrid::Crossing(CityGrid::kStreets / 2, 0) + engine::Vector3{0, 0, 12});
    auto* spawner = spawnerObject->AddComponent<CarSpawner>();
    spawner->startPosition = &start->transform();
    spawner->car.clear();
    for (const CarModel& model : cars) {
        spawner->car.push_back(
            autopilot ? PlayerCarTemplate(model, [](CarController& car) { AttachDriver<Autopilot>(car); }) : PlayerCarTemplate(model));
    }
    // Wakes after the spawner, which was added first.
    spawnerObject->AddComponent<SelectSpawnedCar>()->spawner = spawner;
}

void BuildCity(const CityOptions& options, const std::vector<CarModel>& cars) {
    AddMainCamera({0, 120, -CityGrid::kHalfSpan - 60}, 45);

    auto* atmosphere = engine::CreateObject("Atmosphere")->AddComponent<CityAtmosphere>();
    // Both lamp materials must exist before the streets are built, because each lamp is created
    // with lampOff.
    atmosphere->lampOff = Paint("Lamp Off", {0.25f, 0.25f, 0.25f, 1});
    atmosphere->lampOn = Paint("Lamp On", {1, 0.9f, 0.6f, 1});
    atmosphere->lampOn->SetFloat("_EmissionStrength", 2);

    AddStreetsAndBlocks(*atmosphere);
    engine::CreateObject("Game Controller")->AddComponent<GameController>();
    AddPauseScreen();
    RoomStateManager* roomState = AddOnlinePlay(options);
    // Added while the scene is being built, since CityAtmosphere looks through the list just once,
    // in Start. A parameter added after that would be neither applied nor followed.
    roomState->roomParams.push_back({"Lights", "off", {}});
    roomState->roomParams.push_back({"Weather", "clear", {}});
    atmosphere->roomState = roomState;
    AddCityPlayerCar(cars, options.autopilot);
    AddCityPointsOfInterest();
    AddCityEffects();
}

}  // namespace

// Rounds each coordinate to the nearest centre line and accepts it within 7 m: 60 gives round(168
// / 54) = 3, whose line is at 54, so it is on a street. One matching axis is enough, but both must
// lie within 115 m, or a street would run on for ever beyond the grid.
bool CityGrid::OnStreet(engine::Vector3 point) {
    const float half = kStreetWidth / 2;
    auto nearLine = [half](float v) {
        const float k = std::round((v + kHalfSpan) / kPitch);
        return k >= 0 && k < kStreets && std::abs(v - Line(static_cast<int>(k))) <= half;
    };
    const bool insideX = std::abs(point.x) <= kHalfSpan + half;
    const bool insideZ = std::abs(point.z) <= kHalfSpan + half;
    return insideX && insideZ && (nearLine(point.x) || nearLine(point.z));
}

void CityAtmosphere::Start() {
    if (!roomState) return;
    for (RoomStateManager::StateParam& param : roomState->roomParams) {
        if (param.Name == "Lights") {
            ApplyLights(param.Data);
            // The callback captures this component, so its subscription is kept in a member beside
            // the state it uses.
            listening.push_back(param.OnChange.Listen([this](const std::string& value) { ApplyLights(value); }));
        } else if (param.Name == "Weather") {
            ApplyWeather(param.Data);
            listening.push_back(param.OnChange.Listen([this](const std::string& value) { ApplyWeather(value); }));
        }
    }
}

// Only the exact text "on" lights the lamps; every other value, the empty one included, turns them
// off. Lamps that no longer exist are skipped.
void CityAtmosphere::ApplyLights(const std::string& value) {
    const bool on = value == "on";
    for (engine::Ref<engine::MeshRenderer>& lamp : lamps) {
        if (lamp) lamp->SetSharedMaterial(on ? lampOn : lampOff);
    }
}

// As with the lights, anything but the exact text "fog" means clear, with the density put back to
// 0.
void CityAtmosphere::ApplyWeather(const std::string& value) {
    const bool fog = value == "fog";
    engine::RenderSettings::SetFog(fog);
    engine::RenderSettings::state().fogDensity = fog ? kFogDensity : 0;
}

// Arguments are mass and torque factor, so pull per kilogram goes with factor / mass: of the tuned
// cars the Roadster (1.2 / 950) has the most and the Van (1.25 / 1800) the least.
std::vector<CarModel> CityCars() {
    return {
        {"Hatchback", [](engine::GameObject& root) { BuildStockCar(root); }},
        TunedStockCar("Coupe", 1050, 1.3f, {0.8f, 0.12f, 0.1f, 1}),
        TunedStockCar("Van", 1800, 1.25f, {0.92f, 0.92f, 0.9f, 1}),
        TunedStockCar("Pickup", 1600, 1.35f, {0.15f, 0.3f, 0.75f, 1}),
        TunedStockCar("Roadster", 950, 1.2f, {0.1f, 0.6f, 0.3f, 1}),
        TunedStockCar("Muscle", 1450, 1.6f, {0.35f, 0.1f, 0.45f, 1}),
        TunedStockCar("Rally", 1120, 1.4f, {0.95f, 0.5f, 0.1f, 1}),
    };
}

void RegisterCityScene(engine::World& world, CityOptions options) {
    const std::vector<CarModel> cars = CityCars();
    RegisterOnlineResources(world);
    // The builder runs after this function has returned, so it owns its options and cars. The text
    // table is applied last, once the scene's objects are there.
    world.RegisterScene(kCityScene, "City", [options = std::move(options), cars] {
        BuildCity(options, cars);
        ApplyTextTable();
    });
}

}  // namespace content
