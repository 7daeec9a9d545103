#pragma once
#include <glm/glm.hpp>

#include "engine/world.h"

namespace render {

struct ScreenView {
    glm::mat4 viewProjection{1.0f};  // the main camera's, for canvases that float over objects
    float width = 1280, height = 720;  // the window in pixels
};

// Draws the current world's UI state with Dear ImGui and routes clicks into the components.
// Call between ImGui::NewFrame() and ImGui::Render(); needs only an ImGui context, no GL.
void DrawInterface(engine::World& world, const ScreenView& view);

}  // namespace render
