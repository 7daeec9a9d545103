#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/keyboard.h"
#include "render/view.h"

namespace engine {
class World;
}

namespace render {

class SceneRenderer;

struct WindowOptions {
    int width = 1280;
    int height = 720;
    // Drawn off-screen at exactly width x height (screenshots, benchmarks); nothing is shown.
    bool hidden = false;
    bool vsync = true;
    std::string title = "drivetown";
};

// Whether a display is named (DISPLAY or WAYLAND_DISPLAY); whether it can be opened is for
// Window::Open to find out.
bool DisplayNamed();

// An SDL window with an OpenGL 3.3 core context and Dear ImGui: shows one world at a time
// through its main camera, or behind the local car, with the world's UI on top.
class Window {
public:
    // Null, with the reason in `error`, when there is no display or no OpenGL 3.3.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Takes the pending events: keys into the world's input, mouse to the UI, focus to the
    // world. False once the player asked to close the window.
    bool HandleEvents(engine::World& world);
    // Moves the world's view for a frame of `dt` seconds: behind its local car when it has
    // one (the main camera is placed there, so what faces the camera faces the player),
    // otherwise where the main camera stands.
    void Follow(engine::World& world, float dt);
    // Draws the 3D view and the UI; Present shows it.
    void Draw(engine::World& world);
    // Draws the same state a few times over, as a still picture wants: the UI sizes its
    // panels from the frame before.
    void DrawSettled(engine::World& world);
    void Present();
    // Whether a point is well inside the view (not at its edges) and nearer than `within`.
    bool Sees(engine::World& world, engine::Vector3 point, float within) const;
    // The last drawn frame, RGBA, top row first.
    std::vector<unsigned char> ReadPixels() const;

    int width() const { return pixelsWide; }
    int height() const { return pixelsHigh; }

private:
    Window() = default;
    void Resize();
    // The eye and the projection the world is seen with now.
    CameraPose Eye(engine::World& world) const;
    glm::mat4 Projection(engine::World& world) const;

    struct Native;
    std::unique_ptr<Native> native;
    std::unique_ptr<SceneRenderer> renderer;
    KeyboardInput keyboard;
    std::map<const engine::World*, ChaseCamera> chases;  // one per world shown (the demo has several)
    bool hidden = false;
    int pixelsWide = 0, pixelsHigh = 0;
};

}  // namespace render
