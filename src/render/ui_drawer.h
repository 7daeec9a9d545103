#pragma once
#include <string>
#include <vector>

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

// One UI element as DrawInterface laid it out, in window pixels.
struct DrawnElement {
    enum class Kind { Text, Image, Slider, Toggle, Button };
    Kind kind = Kind::Text;
    const engine::Component* source = nullptr;
    std::string text;  // as drawn, without tags; a control's caption
    float x = 0, y = 0, width = 0, height = 0;
    float filledWidth = 0;  // images: the coloured part, from the left edge
    float fontPixels = 0;
    float opacity = 1;
    bool interactive = false;  // a control that takes clicks now
    bool overObject = false;   // on a canvas that floats over a scene object
};

// The same, also telling what was drawn where (for tests and debugging overlays).
void DrawInterface(engine::World& world, const ScreenView& view, std::vector<DrawnElement>* drawn);

}  // namespace render
