#pragma once
#include <vector>

#include <glm/glm.hpp>

#include "platform/rendering.h"

namespace engine {
class World;
}

namespace render {

// Unit shapes the renderer keeps: the box spans -0.5..0.5, the sphere has radius 0.5, the
// cylinder has radius 0.5 and length 1 along x (a wheel's axle).
enum class Shape { Mesh, Box, Sphere, Cylinder };

struct DrawItem {
    Shape shape = Shape::Box;
    const engine::Mesh* mesh = nullptr;  // for Shape::Mesh; lives while the world does not change
    glm::mat4 model{1.0f};
    engine::Color color;
};

// What an object is painted with when nothing gives it a colour: its renderer has no
// material, or it has colliders and no renderer.
inline constexpr engine::Color kUnpaintedColor{0.92f, 0.72f, 0.12f, 1};
inline constexpr engine::Color kTyreColor{0.08f, 0.08f, 0.09f, 1};

// Everything visible in the world: each active, enabled mesh renderer with its filter's mesh,
// and the solid colliders (boxes, spheres, capsules, convex or plain mesh colliders) and wheels
// of active objects that draw no mesh themselves. Triggers are not drawn.
std::vector<DrawItem> CollectDrawItems(engine::World& world);

}  // namespace render
