#include <CLI/CLI.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "backends/device_linux.h"
#include "backends/http_curl.h"
#include "backends/settings_sqlite.h"
#include "content/sample_scene.h"
#include "engine/world.h"
#include "platform/log.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    CLI::App app{"drivetown: the game, headless"};
    double seconds = 8;
    double frame = 1.0 / 60.0;
    bool realtime = false;
    std::string profile = "default";
    std::string caFile;
    app.add_option("--seconds", seconds, "How long the sample runs, in seconds")->check(CLI::PositiveNumber);
    app.add_option("--frame", frame, "Frame length of the virtual clock, in seconds")->check(CLI::PositiveNumber);
    app.add_flag("--realtime", realtime, "Run on the machine's clock instead of a virtual one");
    app.add_option("--profile", profile, "Settings profile: one store under the user's data directory")
        ->capture_default_str();
    app.add_option("--ca-file", caFile, "CA certificates for the game server's HTTPS (default: the system's)");
    CLI11_PARSE(app, argc, argv);

    engine::WorldServices services;
    if (realtime) services.clock = std::make_unique<engine::RealClock>();
    services.settings = engine::SqliteSettingsStore::Open(engine::SqliteSettingsStore::ProfilePath(profile));
    engine::CurlHttp::Options transport;
    transport.caFile = caFile;
    services.http = std::make_unique<engine::CurlHttp>(transport);
    services.device = engine::ReadLinuxDevice(DRIVETOWN_VERSION);
    engine::World world(std::move(services));
    content::RegisterSampleScenes(world);
    world.OpenScene(0);
    engine::Log::Debug("Sample run: " + text::FloatToString(static_cast<float>(seconds)) + " s");
    if (realtime) {
        while (world.clockSource().Now() < seconds) {
            world.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    } else {
        world.RunFor(seconds, frame);
    }
    engine::Log::Debug("Sample run finished after " + std::to_string(world.clocks().frameCount) + " frames in scene " +
                       world.ActiveScene().name);
    return 0;
}
