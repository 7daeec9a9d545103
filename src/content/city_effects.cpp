/*
 * Places the city's explosive barrels and crate stacks and builds the meshes, materials and
 * templates they need. AddCityEffects puts everything under one root: it registers the dissolve
 * material, then walks the two lists of spots, which are worked out from the street grid. The
 * barrels share one flash template. In a crate stack both boxes listen for a car and pass the hit
 * to the single Dissolver on the lower one.
 */
#include "content/city_effects.h"

#include <cmath>
#include <numbers>
#include <string>

#include "content/blocks.h"
#include "content/city_scene.h"
#include "engine/world.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "player/dissolver.h"
#include "player/explosion.h"
#include "player/player.h"

namespace content {

namespace {

constexpr float kBarrelHeight = 1.2f;
// Used for both the explosion's reach and the size of the shock sphere, so that what is seen
// matches what is hit.
constexpr float kBlastRadius = 10;
constexpr float kCrateSide = 1.2f;

// A sphere of latitude rings, for the shock sphere.
std::shared_ptr<engine::Mesh> SphereMesh(float radius, int rings, int segments) {
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->name = "Sphere";
    for (int r = 0; r <= rings; ++r) {
        const float theta = std::numbers::pi_v<float> * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2 * std::numbers::pi_v<float> * static_cast<float>(s) / static_cast<float>(segments);
            // On a sphere round the origin the unit direction is also the normal, so the position
            // is just this vector times the radius.
            const engine::Vector3 normal{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            mesh->vertices.push_back(normal * radius);
            mesh->normals.push_back(normal);
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // a is a corner of the quad and b the vertex straight below it, one row further on.
            // With 10 segments, ring 1 and segment 2 give a = 13 and b = 24.
            const int a = r * (segments + 1) + s;
            const int b = a + segments + 1;
            // This winding makes the faces point outwards. At the poles one triangle of each quad
            // has practically no area, because its row collapses to a point.
            mesh->triangles.insert(mesh->triangles.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
    // Must follow the filling of the vertices, from which the bounds are taken.
    mesh->RecalculateBounds();
    return mesh;
}

// The flash of a blast; gone after a moment.
class ExplosionFlash : public engine::Component {
public:
    // The countdown to removal begins when the flash itself starts, so each one clears itself away
    // and the barrel need not keep track of it.
    void Start() override { engine::Destroy(&gameObject(), 1.5f); }
};

engine::Template ExplosionFXTemplate() {
    return engine::Template("Explosion FX", [](engine::GameObject& root) {
        root.AddComponent<engine::MeshFilter>()->sharedMesh = SphereMesh(2, 6, 10);
        root.AddComponent<engine::MeshRenderer>()->SetSharedMaterial(Paint("Flash", {1, 0.7f, 0.2f, 0.8f}));
        root.AddComponent<ExplosionFlash>();
    });
}

// Crates give way to a car: they fade out quickly and come back a while later.
class DissolveOnCarHit : public engine::Component {
public:
    // Seconds the fade takes.
    static constexpr float kFade = 0.4f;
    // Seconds before the crates come back.
    static constexpr float kBack = 12;

    void OnCollisionEnter(const engine::Collision& collision) override {
        if (!collision.gameObject || !collision.gameObject->CompareTag("Car")) return;
        // The top crate has no Dissolver of its own; the search upwards finds the one on the
        // stack. A hit on either box therefore dissolves the same stack.
        if (auto* dissolver = GetComponentInParent<Dissolver>()) dissolver->StartDissolve(0, kFade, kBack);
    }
};

// Takes the point on the ground and lifts the barrel by half its height. The spawn point, shock
// sphere and sound must all be handed to the explosion here, as it is given them by reference.
void AddExplosive(int index, engine::Vector3 at, const engine::Template& fx, engine::Transform* parent) {
    engine::GameObject* barrel = Box("Explosive Barrel " + std::to_string(index), at + engine::Vector3{0, kBarrelHeight / 2, 0},
                                     {0.8f, kBarrelHeight, 0.8f}, Paint("Explosive", {0.8f, 0.1f, 0.05f, 1}), true, parent);
    auto* explosion = barrel->AddComponent<Explosion>();
    explosion->radius = kBlastRadius;
    explosion->force = CityEffectSpots::kBlastForce;
    explosion->FX = fx;

    engine::GameObject* spawn = engine::CreateObject("Spawn Point", &barrel->transform());
    // Relative to the barrel's centre, this is the middle of its lid, 1.2 above the ground.
    spawn->transform().SetLocalPosition({0, kBarrelHeight / 2, 0});
    explosion->spawnPoint = spawn;

    engine::GameObject* sphere = engine::CreateObject("Shock Sphere", &barrel->transform());
    sphere->AddComponent<engine::MeshFilter>()->sharedMesh = SphereMesh(kBlastRadius, 8, 16);
    sphere->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(Paint("Shock", {1, 0.85f, 0.5f, 0.35f}));
    // Scale zero hides the sphere until it is enlarged. Its mesh already has the blast radius, so
    // at scale 1 it shows the full reach of 10.
    sphere->transform().SetLocalScale(engine::Vector3(0));
    explosion->sphere = sphere;

    auto* sound = barrel->AddComponent<engine::AudioSource>();
    sound->clip = std::make_shared<engine::AudioClip>(engine::AudioClip{"Explosion", 1.5f});
    explosion->explosionSource = sound;
}

void AddCrateStack(int index, engine::Vector3 at, engine::Transform* parent) {
    const auto wood = Paint("Crate", {0.6f, 0.45f, 0.25f, 1});
    engine::GameObject* stack = Box("Crate Stack " + std::to_string(index), at + engine::Vector3{0, kCrateSide / 2, 0},
                                    engine::Vector3(kCrateSide), wood, true, parent);
    stack->AddComponent<Dissolver>();
    stack->AddComponent<DissolveOnCarHit>();
    // One and a half sides up puts this centre at 1.8, so the crate rests on the lower one's top
    // at 1.2. It is a child of the lower crate and shares its wood material.
    engine::GameObject* top = Box("Top Crate", at + engine::Vector3{0, kCrateSide * 1.5f, 0}, engine::Vector3(kCrateSide), wood,
                                  true, &stack->transform());
    top->AddComponent<DissolveOnCarHit>();
}

}  // namespace

std::shared_ptr<engine::Material> DissolveMaterial() {
    auto material = Paint("DissolveMat", engine::kColorWhite);
    // Without a transparent shader the colour's alpha would not show, and fading relies on it.
    material->shader = "Transparent";
    return material;
}

void RegisterDissolveMaterial(engine::World& world) {
    if (!world.FindMaterial("DissolveMat")) world.RegisterMaterial("DissolveMat", DissolveMaterial());
}

std::vector<engine::Vector3> CityEffectSpots::Explosives() {
    // Two metres inside the kerb, halfway between two crossings.
    const float kerb = CityGrid::kStreetWidth / 2 - 2;
    // Half a pitch along one axis gives the midpoint between crossings, and the kerb offset on the
    // other axis moves the spot to the side of that street. The first two spots lie on streets
    // along z, the last two on streets along x.
    const float half = CityGrid::kPitch / 2;
    return {
        CityGrid::Crossing(1, 1) + engine::Vector3{-kerb, 0, half},
        CityGrid::Crossing(3, 2) + engine::Vector3{kerb, 0, half},
        CityGrid::Crossing(1, 3) + engine::Vector3{half, 0, kerb},
        CityGrid::Crossing(2, 4) + engine::Vector3{-half, 0, -kerb},
    };
}

std::vector<engine::Vector3> CityEffectSpots::Crates() {
    // With crates 1.2 wide this leaves 0.9 between their outer face and the kerb.
    const float kerb = CityGrid::kStreetWidth / 2 - 1.5f;
    // A third of the way along the block, whereas the barrels stand at the half.
    const float third = CityGrid::kPitch / 3;
    return {
        CityGrid::Crossing(0, 1) + engine::Vector3{kerb, 0, third},
        CityGrid::Crossing(4, 2) + engine::Vector3{-kerb, 0, third},
        CityGrid::Crossing(2, 1) + engine::Vector3{third, 0, -kerb},
        CityGrid::Crossing(3, 3) + engine::Vector3{-third, 0, kerb},
    };
}

void AddCityEffects() {
    engine::GameObject* root = engine::CreateObject("Effects");
    // The root is created first because it supplies the world; the material is registered before
    // the first Dissolver is added.
    RegisterDissolveMaterial(root->world());
    const engine::Template fx = ExplosionFXTemplate();
    int index = 0;
    for (engine::Vector3 at : CityEffectSpots::Explosives()) AddExplosive(index++, at, fx, &root->transform());
    // Starts again so that the stacks are also numbered from 0.
    index = 0;
    for (engine::Vector3 at : CityEffectSpots::Crates()) AddCrateStack(index++, at, &root->transform());
    // After the game controller, whose car changes it follows.
    root->AddComponent<Player>();
}

}  // namespace content
