/*
 * Builds a complete drivable car from boxes under a given root object. The shell, cabin, bumper,
 * lamps and bonnet come first, then the body, the controller with its wheels, and the damage
 * component. The returned struct gives direct access to the main pieces.
 */
#include "vehicle/stock_car.h"

#include <string>

using engine::GameObject;
using engine::Vector3;

// Builds a box centred on the origin. Faces do not share vertices, so each keeps its own flat
// normal: 8 cells give 81 vertices a face and 486 in all.
std::shared_ptr<engine::Mesh> MakeBoxMesh(Vector3 size, int cells) {
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->name = "Box";
    // At least one cell, since the grid steps divide by n.
    int n = std::max(cells, 1);
    Vector3 half = size * 0.5f;
    // Each face: a grid spanned by two axes, pushed out along the third.
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (side < 0) std::swap(u, v);  // keeps every face wound outward
            int first = static_cast<int>(mesh->vertices.size());
            for (int i = 0; i <= n; ++i) {
                for (int j = 0; j <= n; ++j) {
                    Vector3 p(0);
                    p[axis] = side * half[axis];
                    // Maps 0..n to -1..1 and scales by the half size: with n = 8, i = 2 gives
                    // -0.5.
                    p[u] = (static_cast<float>(i) / static_cast<float>(n) * 2 - 1) * half[u];
                    p[v] = (static_cast<float>(j) / static_cast<float>(n) * 2 - 1) * half[v];
                    mesh->vertices.push_back(p);
                    Vector3 normal(0);
                    normal[axis] = side;
                    mesh->normals.push_back(normal);
                }
            }
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    int a = first + i * (n + 1) + j;
                    // The vertex one step further along u; a + 1 is one step along v. The two
                    // triangles of a cell share the edge between them.
                    int b = a + n + 1;
                    mesh->triangles.insert(mesh->triangles.end(), {a, b, a + 1, a + 1, b, b + 1});
                }
            }
        }
    }
    return mesh;
}

StockCar BuildStockCar(GameObject& root) {
    StockCar car;
    root.SetTag("Car");

    GameObject* shell = engine::CreateObject("Body", &root.transform());
    shell->transform().SetLocalPosition({0, 0.75f, 0});
    Vector3 shellSize{1.8f, 0.5f, 4.0f};
    shell->AddComponent<engine::BoxCollider>()->size = shellSize;
    car.bodyMesh = shell->AddComponent<engine::MeshFilter>();
    // Dents move existing vertices only, so the shell needs a grid finer than its corners to bend
    // locally.
    car.bodyMesh->sharedMesh = MakeBoxMesh(shellSize, 8);
    shell->AddComponent<engine::MeshRenderer>();

    GameObject* cabin = engine::CreateObject("Cabin", &root.transform());
    cabin->transform().SetLocalPosition({0, 1.25f, -0.3f});
    cabin->AddComponent<engine::BoxCollider>()->size = {1.6f, 0.5f, 2.0f};

    GameObject* bumper = engine::CreateObject("Front bumper", &root.transform());
    // The shell ends at z = 2.0, so this 0.2 deep box starts exactly at its front.
    bumper->transform().SetLocalPosition({0, 0.6f, 2.1f});
    Vector3 bumperSize{1.8f, 0.3f, 0.2f};
    bumper->AddComponent<engine::BoxCollider>()->size = bumperSize;
    bumper->AddComponent<engine::MeshFilter>()->sharedMesh = MakeBoxMesh(bumperSize, 2);
    car.bumper = bumper->AddComponent<DetachablePart>();

    for (int side = 0; side < 2; ++side) {
        GameObject* lamp = engine::CreateObject(side == 0 ? "Headlight L" : "Headlight R", &root.transform());
        lamp->transform().SetLocalPosition({side == 0 ? -0.6f : 0.6f, 0.85f, 2.02f});
        lamp->AddComponent<engine::MeshRenderer>();
        car.headlights[side] = lamp->AddComponent<DamageablePart>();
    }

    GameObject* bonnet = engine::CreateObject("Bonnet", &root.transform());
    bonnet->transform().SetLocalPosition({0, 1.02f, 1.3f});
    bonnet->AddComponent<engine::MeshRenderer>();
    car.bonnet = bonnet->AddComponent<MovablePart>();

    car.body = root.AddComponent<engine::Rigidbody>();
    car.body->SetMass(1200);
    // Below the shell's underside at 0.5, which helps the car resist rolling over.
    car.body->SetCenterOfMass({0, 0.45f, 0});

    // Added before the wheels exist: a non-empty wheel list stops Awake from collecting wheels
    // itself, and the loop below fills the list explicitly.
    car.controller = root.AddComponent<CarController>();
    const char* names[] = {"Wheel FL", "Wheel FR", "Wheel RL", "Wheel RR"};
    for (int i = 0; i < 4; ++i) {
        bool front = i < 2;
        GameObject* w = engine::CreateObject(names[i], &root.transform());
        // Even indices are on the left, and the first two are in front.
        w->transform().SetLocalPosition({i % 2 == 0 ? -0.8f : 0.8f, 0.38f, front ? 1.3f : -1.3f});
        auto* wheel = w->AddComponent<engine::WheelCollider>();
        wheel->radius = 0.34f;
        wheel->suspensionDistance = 0.25f;
        wheel->suspensionSpring = {35000, 4500, 0.5f};
        wheel->forceAppPointDistance = 0.3f;
        wheel->forwardFriction = {0.4f, 1.0f, 0.8f, 0.75f, 1};
        wheel->sidewaysFriction = {0.25f, 1.0f, 0.6f, 0.8f, 1};
        car.controller->wheels.push_back(CarWheel{engine::Ref<engine::WheelCollider>(wheel), !front, front, !front});
    }
    // Added last, so the body's mass and the meshes are already in place for its Awake to read.
    car.damage = root.AddComponent<DamageController>();
    return car;
}
