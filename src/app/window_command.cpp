/*
 * Shows a world in a window, or saves one moment of it as a PNG file. For play, OpenPlayWindow
 * supplies the window and the caller steps the world itself, calling ShowFrame to handle input and
 * draw. Screenshot works alone: it builds its own world, steps it to the requested time behind a
 * hidden window, then draws once and hands the pixels to WritePng.
 */
#include <sysexits.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backends/device_linux.h"
#include "backends/settings_memory.h"
#include "commands.h"
#include "content/game_scenes.h"
#include "engine/world.h"
#include "render/window.h"

// Under the leak checker: D-Bus keeps what SDL's start made it allocate until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace app {

// The buffer must hold exactly four bytes a pixel, so 2 by 2 needs 16. The sizes are widened
// before multiplying so that large pictures do not overflow an int. Alpha is dropped, which makes
// a row width * 3 bytes long.
bool WritePng(const std::string& file, int width, int height, const std::vector<unsigned char>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return false;
    }
    std::vector<unsigned char> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return stbi_write_png(file.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// Null means playing without a window and is not an error, even when opening one failed.
std::unique_ptr<render::Window> OpenPlayWindow(bool headless) {
    if (headless || !render::DisplayNamed()) return nullptr;
    std::string error;
    std::unique_ptr<render::Window> window = render::Window::Open({}, error);
    if (!window) std::fprintf(stderr, "drivetown: no window (%s), playing headless\n", error.c_str());
    return window;
}

bool ShowFrame(render::Window& window, engine::World& world) {
    // False tells the caller to stop; nothing is drawn in that case.
    if (!window.HandleEvents(world)) return false;
    window.Follow(world, static_cast<float>(world.clocks().unscaledDeltaTime));
    window.Draw(world);
    window.Present();
    return true;
}

int Screenshot(const ScreenshotOptions& options) {
    engine::WorldServices services;
    // Settings kept in memory leave the player's saved ones out of the picture and unchanged.
    services.settings = std::make_unique<engine::MemorySettingsStore>();
    services.device = engine::ReadLinuxDevice(DRIVETOWN_VERSION);
    engine::World world(std::move(services));
    world.MakeCurrent();
    content::CityOptions city;
    city.autopilot = options.autopilot;
    content::RegisterGameScenes(world, city);
    // The count is known once the scenes are registered, so the check stands after that and before
    // a window is opened.
    if (options.scene < 0 || options.scene >= world.SceneCount()) {
        std::fprintf(stderr, "drivetown: --scene: no scene %d (the game has %d)\n", options.scene, world.SceneCount());
        return EX_USAGE;
    }
    render::WindowOptions shape;
    shape.width = options.width;
    shape.height = options.height;
    shape.hidden = true;
    std::string error;
    std::unique_ptr<render::Window> window = render::Window::Open(shape, error);
    if (!window) {
        std::fprintf(stderr, "drivetown: screenshot: %s (under no display, run it with xvfb-run)\n", error.c_str());
        return EX_UNAVAILABLE;
    }
    world.OpenScene(options.scene);
    while (world.clockSource().Now() < options.seconds) {
        world.Step();
        window->HandleEvents(world);
        // The view follows after each step, as in play, though drawing waits until the loop has
        // ended.
        window->Follow(world, static_cast<float>(world.clocks().unscaledDeltaTime));
    }
    window->DrawSettled(world);
    if (!WritePng(options.out, window->width(), window->height(), window->ReadPixels())) {
        std::fprintf(stderr, "drivetown: cannot write the screenshot to \"%s\"\n", options.out.c_str());
        return EX_CANTCREAT;
    }
    std::printf("Scene %d (%s) after %g s: %s (%dx%d)\n", options.scene, world.ActiveScene().name.c_str(), options.seconds,
                options.out.c_str(), window->width(), window->height());
    return 0;
}

}  // namespace app
