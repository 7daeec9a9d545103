#include <CLI/CLI.hpp>
#include <sysexits.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "backends/device_linux.h"
#include "backends/http_curl.h"
#include "backends/settings_sqlite.h"
#include "content/city_scene.h"
#include "content/sample_scene.h"
#include "engine/world.h"
#include "platform/log.h"
#include "platform/text.h"

namespace {

// Checks on the text as given, so an error quotes it rather than a converted number or a range.
const CLI::Validator kPositiveSeconds(
    [](std::string& input) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(input, value) || !std::isfinite(value) || value <= 0) {
            return "expected a positive number of seconds, got \"" + input + "\"";
        }
        return {};
    },
    "");

constexpr double kLongestProfileWait = 3600;

const CLI::Validator kProfileWait(
    [](std::string& input) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(input, value) || !(value >= 0 && value <= kLongestProfileWait)) {
            return "expected a number of seconds from 0 to 3600, got \"" + input + "\"";
        }
        return {};
    },
    "");

const CLI::Validator kProfileName(
    [](std::string& input) -> std::string {
        if (engine::SqliteSettingsStore::IsProfileName(input)) return {};
        return "expected a profile name of 1 to 64 letters, digits, '-' and '_', got \"" + input + "\"";
    },
    "");

// curl reads the file only at the first HTTPS request; a wrong path is better refused here.
const CLI::Validator kCertificateFile(
    [](std::string& input) -> std::string {
        const std::string refused = "cannot read the CA file \"" + input + "\": ";
        if (::access(input.c_str(), R_OK) != 0) return refused + std::strerror(errno);
        if (std::filesystem::is_directory(input)) return refused + std::strerror(EISDIR);
        std::ifstream file(input, std::ios::binary);
        const std::string contents{std::istreambuf_iterator<char>(file), {}};
        if (contents.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            return "the CA file \"" + input + "\" holds no PEM certificate";
        }
        return {};
    },
    "");

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"drivetown: the game, headless"};
    double seconds = 8;
    double frame = 1.0 / 60.0;
    double profileWait = std::chrono::duration<double>(engine::SqliteSettingsStore::kLockWait).count();
    bool realtime = false;
    std::string profile = "default";
    std::string caFile;
    app.add_option("--seconds", seconds, "How long the sample runs, in seconds")
        ->check(kPositiveSeconds)
        ->type_name("SECONDS")
        ->capture_default_str();
    app.add_option("--frame", frame, "Frame length of the virtual clock, in seconds")
        ->check(kPositiveSeconds)
        ->type_name("SECONDS");
    app.add_flag("--realtime", realtime, "Run on the machine's clock instead of a virtual one");
    app.add_option("--profile", profile, "Settings profile: one store under the user's data directory")
        ->check(kProfileName)
        ->type_name("NAME")
        ->capture_default_str();
    app.add_option("--profile-wait", profileWait, "How long to wait for a profile another process holds, in seconds")
        ->check(kProfileWait)
        ->type_name("SECONDS")
        ->capture_default_str();
    app.add_option("--ca-file", caFile, "CA certificates (PEM) for the game server's HTTPS (default: the system's)")
        ->check(kCertificateFile)
        ->type_name("FILE");
    // One line per error; the usage hint is what --help is for.
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return "drivetown: " + std::string(e.what()) + "\n"; });
    CLI11_PARSE(app, argc, argv);

    const std::string settingsPath = *engine::SqliteSettingsStore::ProfilePath(profile);
    auto settings = engine::SqliteSettingsStore::Open(
        settingsPath, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(profileWait)));
    if (settings.profileInUse) {
        std::fprintf(stderr, "drivetown: profile in use: \"%s\" is held by another process (%s)\n", profile.c_str(),
                     settingsPath.c_str());
        return EX_TEMPFAIL;
    }

    engine::WorldServices services;
    if (realtime) services.clock = std::make_unique<engine::RealClock>();
    services.settings = std::move(settings.store);
    engine::CurlHttp::Options transport;
    transport.caFile = caFile;
    services.http = std::make_unique<engine::CurlHttp>(transport);
    services.device = engine::ReadLinuxDevice(DRIVETOWN_VERSION);
    engine::World world(std::move(services));
    content::RegisterSampleScenes(world);
    content::RegisterCityScene(world, {});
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
