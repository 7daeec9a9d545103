/*
 * Turns the world's active objects into a flat list of shapes with matrices and colours. An object
 * with a usable, enabled mesh renderer gives one mesh item; otherwise AddColliders stands in for
 * it with its solid colliders and wheels, unless its renderer is switched off. Shapes are the unit
 * ones from the header, so each matrix carries size as well as place. Mesh items only point at
 * meshes, so the list has to be used before the world changes.
 */
#include "render/draw_list.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/world.h"
#include "platform/physics.h"

namespace render {
namespace {

engine::Color ColorOf(const engine::Renderer* renderer) {
    if (!renderer) return kUnpaintedColor;
    const std::shared_ptr<engine::Material> material = renderer->sharedMaterial();
    return material ? material->color : kUnpaintedColor;
}

// The object's pose without its scale, and its scale on its own, so a shape's size can be
// scaled along the object's axes.
glm::mat4 Scaled(const engine::Transform& transform, engine::Vector3 centre, engine::Vector3 size) {
    // Read right to left: the unit shape is sized, moved to its centre, then taken through the
    // object's matrix. A box of size 2 with centre 1 covers 0 to 2 along that axis before the last
    // step.
    return transform.localToWorldMatrix() * glm::translate(glm::mat4(1.0f), centre) * glm::scale(glm::mat4(1.0f), size);
}

void AddCapsule(std::vector<DrawItem>& items, const engine::Transform& transform, engine::Vector3 centre,
                float radius, float height, int direction, engine::Color color) {
    engine::Vector3 axis{0};
    axis[std::clamp(direction, 0, 2)] = 1;
    // Height includes both round ends. Height 2 and radius 0.5 give a cylinder 1 long and spheres
    // at -0.5 and 0.5, reaching from -1 to 1. A height of no more than two radii leaves 0: no
    // cylinder, and both spheres fall on the centre.
    const float body = std::max(height - 2 * radius, 0.0f);
    const float diameter = 2 * radius;
    // The cylinder runs along x; turn it onto the capsule's axis.
    glm::mat4 turn(1.0f);
    // A quarter turn about z takes x to y; the negative one about y takes x to z. Direction 0
    // already lies along x.
    if (direction == 1) turn = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {0, 0, 1});
    if (direction == 2) turn = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), {0, 1, 0});
    if (body > 0) {
        items.push_back({Shape::Cylinder, nullptr,
                         transform.localToWorldMatrix() * glm::translate(glm::mat4(1.0f), centre) * turn *
                             glm::scale(glm::mat4(1.0f), {body, diameter, diameter}),
                         color});
    }
    for (float end : {-0.5f, 0.5f}) {
        items.push_back({Shape::Sphere, nullptr, Scaled(transform, centre + axis * (end * body), engine::Vector3{diameter}),
                         color});
    }
}

void AddColliders(std::vector<DrawItem>& items, const engine::GameObject& object, engine::Color color) {
    const engine::Transform& transform = object.transform();
    for (const auto& component : object.components()) {
        auto* collider = dynamic_cast<engine::Collider*>(component.get());
        if (collider) {
            if (!collider->IsAlive() || !collider->enabled() || collider->isTrigger) continue;
            if (auto* box = dynamic_cast<engine::BoxCollider*>(collider)) {
                items.push_back({Shape::Box, nullptr, Scaled(transform, box->center, box->size), color});
            } else if (auto* sphere = dynamic_cast<engine::SphereCollider*>(collider)) {
                items.push_back(
                    {Shape::Sphere, nullptr, Scaled(transform, sphere->center, engine::Vector3{2 * sphere->radius}), color});
            } else if (auto* capsule = dynamic_cast<engine::CapsuleCollider*>(collider)) {
                AddCapsule(items, transform, capsule->center, capsule->radius, capsule->height, capsule->direction, color);
            } else if (auto* walker = dynamic_cast<engine::CharacterController*>(collider)) {
                // The controller is drawn with direction 1, so its capsule stands along the
                // object's y axis.
                AddCapsule(items, transform, walker->center, walker->radius, walker->height, 1, color);
            } else if (auto* meshCollider = dynamic_cast<engine::MeshCollider*>(collider)) {
                if (meshCollider->sharedMesh()) {
                    items.push_back({Shape::Mesh, meshCollider->sharedMesh().get(), transform.localToWorldMatrix(), color});
                }
            }
            continue;
        }
        // Reached only by components that are not an engine::Collider, because the branch above
        // ends in continue.
        auto* wheel = dynamic_cast<engine::WheelCollider*>(component.get());
        if (wheel && wheel->IsAlive() && wheel->enabled()) {
            engine::Vector3 at;
            engine::Quaternion turn;
            wheel->GetWorldPose(at, turn);
            const float diameter = 2 * wheel->radius;
            // The pose is already in world space, so the object's own matrix is not applied here.
            const glm::mat4 pose = glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(turn);
            // The x size is the tyre's width: a radius of 0.4 gives a wheel 0.28 wide and 0.8
            // across.
            items.push_back({Shape::Cylinder, nullptr,
                             pose * glm::scale(glm::mat4(1.0f), {wheel->radius * 0.7f, diameter, diameter}), kTyreColor});
        }
    }
}

}  // namespace

std::vector<DrawItem> CollectDrawItems(engine::World& world) {
    std::vector<DrawItem> items;
    for (engine::GameObject* object : world.Objects()) {
        if (!object || !object->IsAlive() || !object->activeInHierarchy()) continue;
        const auto* renderer = object->GetComponent<engine::MeshRenderer>();
        const auto* filter = object->GetComponent<engine::MeshFilter>();
        // A mesh without triangles counts as no mesh, so the object falls through to its
        // colliders.
        const bool drawsMesh = renderer && renderer->IsAlive() && renderer->enabled() && filter && filter->sharedMesh &&
                               !filter->sharedMesh->triangles.empty();
        if (drawsMesh) {
            items.push_back({Shape::Mesh, filter->sharedMesh.get(), object->transform().localToWorldMatrix(), ColorOf(renderer)});
            // An object that draws its mesh adds no collider shapes, which would otherwise cover
            // it.
            continue;
        }
        // A renderer switched off hides the object; one without a mesh lets its colliders show.
        if (renderer && renderer->IsAlive() && !renderer->enabled()) continue;
        AddColliders(items, *object, ColorOf(renderer));
    }
    return items;
}

}  // namespace render
