#pragma once
#include "platform/vehicle.h"

// The parts of a stock car that callers usually tune.
struct StockCar {
    CarController* controller = nullptr;
    DamageController* damage = nullptr;
    engine::Rigidbody* body = nullptr;
    DetachablePart* bumper = nullptr;
    DamageablePart* headlights[2] = {nullptr, nullptr};  // left, right
    MovablePart* bonnet = nullptr;
    engine::MeshFilter* bodyMesh = nullptr;
};

// Builds a rear-wheel-drive hatchback onto `root` (call it inside World::Build or a template's
// builder): 1200 kg body with body and cabin colliders, a dentable body mesh, a detachable
// front bumper, two headlights that break, a bonnet that gives way, four wheels with the
// platform's default tyre curves, a CarController and a DamageController. The car's origin is
// on the ground between its wheels; +z is forward.
StockCar BuildStockCar(engine::GameObject& root);

// A box surface with `cells` divisions along each edge, centred on the origin.
std::shared_ptr<engine::Mesh> MakeBoxMesh(engine::Vector3 size, int cells);
