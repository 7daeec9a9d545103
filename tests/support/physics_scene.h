#pragma once
#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/physics.h"
#include "platform/time.h"

// Small physics scenes: a ground slab, boxes, and a component that writes down what physics
// tells its object.
namespace physics_scene {

// Ground whose top face is y = 0.
inline engine::GameObject* Ground(engine::World& world, float size = 400, int layer = 0) {
    engine::GameObject* ground = nullptr;
    world.Build([&] {
        ground = world.CreateObject("Ground");
        ground->SetTag("Ground");
        ground->SetLayer(layer);
        ground->transform().SetPosition({0, -0.5f, 0});
        ground->AddComponent<engine::BoxCollider>()->size = {size, 1, size};
    });
    return ground;
}

// A box; with a mass it gets a rigid body, without one it is static.
inline engine::GameObject* Box(engine::World& world, engine::Vector3 position, engine::Vector3 size, float mass,
                               std::string name = "Box", int layer = 0) {
    engine::GameObject* box = nullptr;
    world.Build([&] {
        box = world.CreateObject(std::move(name));
        box->SetLayer(layer);
        box->transform().SetPosition(position);
        box->AddComponent<engine::BoxCollider>()->size = size;
        if (mass > 0) box->AddComponent<engine::Rigidbody>()->SetMass(mass);
    });
    return box;
}

inline engine::Rigidbody* BodyOf(engine::GameObject* object) { return object->GetComponent<engine::Rigidbody>(); }

// Steps whole fixed steps (one per frame).
inline void Steps(engine::World& world, int count) {
    for (int i = 0; i < count; ++i) world.Step(0.02);
}

struct Heard : engine::Component {
    std::vector<engine::Collider*> enters;
    std::vector<engine::Collider*> exits;
    std::vector<engine::Collision> collisions;
    // Game time as the callback sees it.
    std::vector<float> collisionTimes;
    std::vector<float> jointBreaks;

    void OnTriggerEnter(engine::Collider& other) override { enters.push_back(&other); }
    void OnTriggerExit(engine::Collider& other) override { exits.push_back(&other); }
    void OnCollisionEnter(const engine::Collision& collision) override {
        collisions.push_back(collision);
        collisionTimes.push_back(engine::Time::time());
    }
    void OnJointBreak(float force) override { jointBreaks.push_back(force); }
};

}  // namespace physics_scene
