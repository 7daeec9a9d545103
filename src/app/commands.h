#pragma once
#include <memory>
#include <string>
#include <vector>

namespace app {

struct NetOptions {
    std::string action;  // "config", "auth", "rooms" or "join"
    std::string room;    // of "join"
    std::string server;
    std::string gameFolder = "drivetown";
    std::string caFile;
    double timeout = 10;
};

// Sends one request as a tool (the world does not play) and prints the server's answer.
int Net(const NetOptions& options);

}  // namespace app

namespace app {

struct DemoOptions {
    int clients = 3;
    double seconds = 20;
    std::string json;  // the summary as JSON, when set
    std::string plot;  // a PNG of the paths and their copies, when set
    bool window = false;     // shows the first client's view while they drive
    std::string screenshot;  // the first client's view at the end, as a PNG, when set
    std::string recordTraffic;  // a folder for every request and answer, when set
};

// The reference server in-process and N autopiloted clients in the city's room, stepped in
// turn in real time; exits 0 only when every client saw every other one.
int Demo(const DemoOptions& options);

}  // namespace app

namespace engine {
class World;
}
namespace render {
class Window;
}

namespace app {

struct ScreenshotOptions {
    int scene = 2;
    double seconds = 3;
    std::string out;
    bool autopilot = false;
    int width = 1280;
    int height = 720;
};

// Plays a scene offline for `seconds` of game time, then draws it off-screen (a hidden
// window, so a display is needed: Xvfb will do) and writes the picture as a PNG.
int Screenshot(const ScreenshotOptions& options);

// A window for `drivetown` and `drivetown play` unless --headless: null when no display is
// named; when one is named but the window cannot open, one line says why and play goes on
// headless.
std::unique_ptr<render::Window> OpenPlayWindow(bool headless);

// One frame in a window: its events (false once the player closed it), the chase camera
// moved by the world's last frame, the picture drawn and shown.
bool ShowFrame(render::Window& window, engine::World& world);

// Writes an RGBA picture (top row first) as an opaque PNG.
bool WritePng(const std::string& file, int width, int height, const std::vector<unsigned char>& rgba);

}  // namespace app
