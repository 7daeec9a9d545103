/*
 * Builds the chaos level's scene and ends its play. The registered builder lays out the yard and
 * the loop of props, places the player's car and then creates the HUD and countdown. The loop is
 * returned as a route in driving order, which goes to the autopilot if one was asked for. The
 * level wiring holds the chaos manager and the timer, and its LevelOver cuts the manager off from
 * the car and parks the autopilot.
 */
#include "content/chaos_level.h"

#include <memory>
#include <string>
#include <vector>

#include "challenges/bush_destructable.h"
#include "challenges/bush_splush.h"
#include "challenges/destroyer_object.h"
#include "challenges/destructable_health.h"
#include "challenges/destructable_prop.h"
#include "challenges/multi_trigger.h"
#include "challenges/physics_joint_setup.h"
#include "content/blocks.h"
#include "content/online_play.h"
#include "content/chaos_autopilot.h"
#include "content/pause_screen.h"
#include "content/player_car.h"
#include "content/text_table.h"
#include "engine/world.h"
#include "platform/physics.h"
#include "platform/vehicle.h"
#include "vehicle/stock_car.h"

namespace content {

namespace {


// Selects the size, paint, collider type and breakable component that AddProp gives a prop. Crates
// and cones use the same component with different settings.
enum class PropKind { Plant, Crate, Bush, Barrel, Cone, Sign };

// One side of the loop, in driving order.
constexpr PropKind kSide[ChaosYard::kPropsPerSide] = {PropKind::Plant, PropKind::Crate,  PropKind::Bush, PropKind::Barrel,
                                                       PropKind::Cone,  PropKind::Plant, PropKind::Sign};

// One set of materials shared by all props of a loop. The set itself is a local of AddLoop; the
// props and debris templates hold their own shared pointers, so the materials outlive it.
struct Paints {
    std::shared_ptr<engine::Material> leaves = Paint("Leaves", {0.2f, 0.6f, 0.2f, 1});
    std::shared_ptr<engine::Material> wood = Paint("Wood", {0.6f, 0.42f, 0.2f, 1});
    std::shared_ptr<engine::Material> splinters = Paint("Splinters", {0.5f, 0.35f, 0.18f, 1});
    std::shared_ptr<engine::Material> cone = Paint("Cone", {1, 0.45f, 0.05f, 1});
    std::shared_ptr<engine::Material> barrel = Paint("Barrel", {0.7f, 0.1f, 0.1f, 1});
    std::shared_ptr<engine::Material> scrap = Paint("Scrap", {0.3f, 0.3f, 0.3f, 1});
    std::shared_ptr<engine::Material> dust = Paint("Dust", {0.8f, 0.75f, 0.6f, 0.5f});
    std::shared_ptr<engine::Material> sign = Paint("Sign", {0.9f, 0.9f, 0.2f, 1});
};

// A visible box placed in its parent's space (for template builders, whose root is placed later).
engine::GameObject* LocalBox(std::string name, engine::Transform& parent, engine::Vector3 centre, engine::Vector3 size,
                             std::shared_ptr<engine::Material> material) {
    engine::GameObject* box = engine::CreateObject(std::move(name), &parent);
    // A local position, unlike in Box: the pieces then follow the template's root wherever that is
    // put.
    box->transform().SetLocalPosition(centre);
    box->AddComponent<engine::MeshFilter>()->sharedMesh = MakeBoxMesh(size, 1);
    box->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(std::move(material));
    return box;
}

// Debris lying flat: pieces of a broken prop.
engine::Template Debris(std::string name, std::shared_ptr<engine::Material> material, float spread) {
    // The lambda captures by value because the template keeps it after this function has returned.
    return engine::Template(name, [name, material, spread](engine::GameObject& root) {
        // Three pieces lie in a diagonal row round the root. With spread 0.5 they sit at x = -0.5,
        // 0 and 0.5 and z = -0.25, 0 and 0.25, each 0.5 wide, so they meet edge to edge along x.
        // They have no colliders and cannot block a car.
        for (int k = 0; k < 3; ++k) {
            const float side = static_cast<float>(k - 1) * spread;
            LocalBox(name + " Piece " + std::to_string(k), root.transform(), {side, 0.05f, side * 0.5f},
                     {spread, 0.1f, spread * 0.6f}, material);
        }
    });
}

// Takes the point on the ground where the prop stands, not its centre: a crate 1.2 high gets its
// centre at 0.6. With trigger set, cars drive through the prop and the overlap is reported;
// without it they collide with it.
engine::GameObject* PropObject(std::string name, engine::Transform* parent, engine::Vector3 at, engine::Vector3 size,
                               std::shared_ptr<engine::Material> material, bool trigger) {
    engine::GameObject* prop = Box(std::move(name), at + engine::Vector3(0, size.y / 2, 0), size, std::move(material),
                                   true, parent);
    // Box was called with solid set, so the collider is there to be fetched.
    prop->GetComponent<engine::BoxCollider>()->isTrigger = trigger;
    return prop;
}

// The number makes the object's name unique and also picks a sign's joint limit, so changing the
// order in which props are created changes the signs too.
engine::GameObject* AddProp(PropKind kind, int number, engine::Vector3 at, engine::Transform* props, const Paints& paint) {
    const std::string id = " " + std::to_string(number);
    switch (kind) {
        case PropKind::Plant: {
            engine::GameObject* plant = PropObject("Plant" + id, props, at, {1, 1.2f, 1}, paint.leaves, true);
            plant->AddComponent<BushSplush>();
            return plant;
        }
        case PropKind::Crate: {
            engine::GameObject* crate = PropObject("Crate" + id, props, at, {1.2f, 1.2f, 1.2f}, paint.wood, true);
            auto* prop = crate->AddComponent<DestructableProp>();
            // Only a template is stored here; the pieces are not part of the standing crate.
            prop->_destroyedTemplate = Debris("Broken Crate", paint.splinters, 0.5f);
            return crate;
        }
        case PropKind::Bush: {
            engine::GameObject* bush = PropObject("Bush" + id, props, at, {1.6f, 1.4f, 1.6f}, paint.leaves, true);
            bush->AddComponent<BushDestructable>()->destroyedTemplate = Debris("Broken Bush", paint.leaves, 0.6f);
            return bush;
        }
        case PropKind::Barrel: {
            // Solid: the car crashes into it, and a hit at speed bursts it.
            engine::GameObject* barrel = PropObject("Barrel" + id, props, at, {0.9f, 1.3f, 0.9f}, paint.barrel, false);
            auto* health = barrel->AddComponent<DestructableHealth>();
            health->health = 250;
            // Two templates with different looks: translucent dust for damage and grey scrap for
            // the destroyed barrel.
            health->DamageTemplate = Debris("Barrel Dust", paint.dust, 0.8f);
            health->DestroyedTemplate = Debris("Barrel Wreck", paint.scrap, 0.5f);
            return barrel;
        }
        case PropKind::Cone: {
            engine::GameObject* cone = PropObject("Cone" + id, props, at, {0.5f, 0.8f, 0.5f}, paint.cone, true);
            auto* prop = cone->AddComponent<DestructableProp>();
            prop->splush = false;
            prop->_destroyedTemplate = Debris("Knocked Cone", paint.cone, 0.3f);
            return cone;
        }
        case PropKind::Sign: {
            // A sign board held up by a breakable joint; the car knocks it off.
            engine::GameObject* sign = PropObject("Sign" + id, props, at + engine::Vector3(0, 0.3f, 0), {1, 1, 1},
                                                  paint.sign, false);
            auto* held = sign->AddComponent<PhysicsJointSetup>();
            // Signs come last on each side of the loop, so their numbers are 6, 13, 20 and 27.
            // Those on the west and east sides (6 and 20) get limit 0, and those on the north and
            // south sides get 15.
            held->angleLimit = number % 2 == 0 ? 0 : 15;
            return sign;
        }
    }
    return nullptr;
}

// The loop of props, in driving order: north along the west side, east along the north side,
// south along the east side, west along the south side.
std::vector<engine::Ref<engine::GameObject>> AddLoop(engine::Transform* props) {
    const Paints paint;
    std::vector<engine::Ref<engine::GameObject>> route;
    const float L = ChaosYard::kLoopHalf;
    // Centres the row on its side: seven props 7.5 apart span 45, so they run from -22.5 to 22.5.
    // That leaves 7.5 free before each corner at 30 for the car to turn in.
    const float first = -ChaosYard::kPropSpacing * (ChaosYard::kPropsPerSide - 1) / 2;
    struct Side {
        engine::Vector3 start;
        engine::Vector3 along;
    };
    // Each side starts near the end of the one before, which keeps the route continuous. The west
    // side ends at (-30, 0, 22.5) and the north side begins at (-22.5, 0, 30).
    const Side sides[] = {{{-L, 0, first}, {0, 0, 1}}, {{first, 0, L}, {1, 0, 0}}, {{L, 0, -first}, {0, 0, -1}},
                          {{-first, 0, -L}, {-1, 0, 0}}};
    // Runs on across the sides and into the flower bed: the loop takes 0 to 27 and the bed 28 to
    // 33.
    int number = 0;
    for (const Side& side : sides) {
        for (int k = 0; k < ChaosYard::kPropsPerSide; ++k) {
            const engine::Vector3 at = side.start + side.along * (ChaosYard::kPropSpacing * static_cast<float>(k));
            // The order of insertion is the order in which the autopilot visits the props.
            route.emplace_back(AddProp(kSide[k], number++, at, props, paint));
        }
    }
    // A flower bed in the middle: plants that count only for whoever strays there.
    engine::GameObject* bed = engine::CreateObject("Flower Bed", props);
    bed->AddComponent<MultiTrigger>();
    // Two rows of three plants round the origin, at x = -2, 0 and 2 and z = -1 and 1. They are
    // left out of the route, so the autopilot never aims at them.
    for (int k = 0; k < 6; ++k) {
        AddProp(PropKind::Plant, number++, {static_cast<float>(k % 3) * 2 - 2, 0, static_cast<float>(k / 3) * 2 - 1},
                &bed->transform(), paint);
    }
    return route;
}

void AddYard() {
    const WalledGround yard = AddWalledGround("Chaos Yard", ChaosYard::kHalfSide, {0.22f, 0.22f, 0.24f, 1},
                                              Paint("Concrete", {0.65f, 0.65f, 0.62f, 1}));
    // The component goes on the four walls only; the ground is not in this array.
    for (engine::GameObject* wall : yard.walls) wall->AddComponent<DestroyerObject>();
}

// The manager sits on the canvas object itself, outside both panels. The total's label also hangs
// directly under the canvas, so it does not depend on either panel being shown, while the current
// and best scores start hidden with theirs.
ChaosManager* AddChaosHud() {
    engine::GameObject* hud = engine::CreateObject("Chaos HUD");
    hud->AddComponent<engine::Canvas>();
    auto* manager = hud->AddComponent<ChaosManager>();
    manager->RetriveTime = ChaosYard::kRetriveTime;
    engine::UIContainer* current = HudPanel("Current Chaos", hud->transform());
    manager->_currentContainer = current;
    manager->_gainScore = HudLabel("Chaos Score", current->transform());
    manager->_gainMultiplier = HudLabel("Speed Multiplier", current->transform(), 30);
    HudCaption("Chaos Caption", current->transform(), "Chaos score");
    engine::UIContainer* best = HudPanel("Best Chaos", hud->transform());
    manager->_HSContainer = best;
    manager->_HSScore = HudLabel("Best Chaos Score", best->transform());
    HudCaption("Best Caption", best->transform(), "Best");
    manager->_totalScore = HudLabel("Total Chaos Score", hud->transform());
    // Gives the label a reading before any score has been made.
    manager->_totalScore->SetText("0");
    return manager;
}

// The order matters where one step feeds the next: the loop must exist before the driver can take
// its route, and the HUD and countdown are made as the wiring is filled in.
void BuildChaosLevel(const CityOptions& options, const std::vector<CarModel>& cars) {
    AddMainCamera({0, 80, -90}, 45);
    AddYard();
    engine::CreateObject("Game Controller")->AddComponent<GameController>();
    AddPauseScreen();
    AddOnlinePlay(options);
    engine::Transform* props = &engine::CreateObject("Props")->transform();
    std::vector<engine::Ref<engine::GameObject>> route = AddLoop(props);
    // South of the loop's west side, facing north up it.
    CarController* car = AddPlayerCar(cars, {-ChaosYard::kLoopHalf, 0, -ChaosYard::kLoopHalf - 8});
    // The driver takes over the route by move, so it is empty afterwards. Without the autopilot it
    // is simply dropped; the props stay, as the scene owns them and the route merely refers to
    // them.
    if (car && options.autopilot) AttachDriver<ChaosAutopilot>(*car)->route = std::move(route);
    auto* wiring = engine::CreateObject("Level Wiring")->AddComponent<ChaosLevelWiring>();
    wiring->manager = AddChaosHud();
    wiring->timer = AddLevelCountdown();
}

}  // namespace

void ChaosLevelWiring::LevelOver() {
    // Done before the drivers are parked, and skipped if the manager is gone.
    if (manager) manager->playerRB = nullptr;
    // A parked autopilot answers every input request with full brake. When a player drives, there
    // is no such driver in the scene and this does nothing.
    ParkDrivers<ChaosAutopilot>();
}

void RegisterChaosLevel(engine::World& world, const CityOptions& options) {
    RegisterOnlineResources(world);
    const std::vector<CarModel> cars = CityCars();
    // Options and cars are captured by value, since the builder is kept by the world beyond this
    // call. The car list is read once, at registration.
    world.RegisterScene(kChaosLevel, "Chaos Yard", [options, cars] {
        BuildChaosLevel(options, cars);
        // Runs last, when the labels and captions of the whole level exist.
        ApplyTextTable();
    });
}

}  // namespace content
