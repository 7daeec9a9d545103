/*
 * Turns the command line into one of five runs: play, net, demo, screenshot, or a sample run when
 * no subcommand is given. The validators refuse bad values during parsing, before any store,
 * window or world is opened. Net, demo and screenshot go to functions of their own, while play and
 * the sample run build a world here: the settings store is opened and its lock checked, the
 * services are filled in and moved into the world, then scenes are registered and one is opened.
 * From there the world is stepped until time runs out or the window closes.
 */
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
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "commands.h"
#include "backends/device_linux.h"
#include "backends/http_curl.h"
#include "backends/sdk_sim.h"
#include "backends/settings_sqlite.h"
#include "content/game_scenes.h"
#include "engine/world.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "net/server_manager.h"
#include "services/global_volume_manager.h"
#include "remote/interpolator_base.h"
#include "remote/mp_player.h"
#include "render/window.h"
#include "platform/log.h"
#include "platform/text.h"

namespace {

// Checks on the text as given, so an error quotes it rather than a converted number or a range.
const CLI::Validator kPositiveSeconds(
    [](std::string& input) -> std::string {
        double value = 0;
        // The finite check is needed besides the sign check, because a parsed infinity is greater
        // than zero and a NaN is not "<= 0" either.
        if (!CLI::detail::lexical_cast(input, value) || !std::isfinite(value) || value <= 0) {
            return "expected a positive number of seconds, got \"" + input + "\"";
        }
        // An empty string tells CLI11 that the value is accepted; any other text becomes the
        // error.
        return {};
    },
    "");

// The message in kProfileWait spells this bound out as 3600, so the two have to change together.
constexpr double kLongestProfileWait = 3600;

const CLI::Validator kProfileWait(
    [](std::string& input) -> std::string {
        double value = 0;
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // Both ends are allowed: 0 and 3600 pass, -1 and 3601 do not.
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
        // Built before the access call, so that no other work comes between a failure and the
        // reading of errno.
        const std::string refused = "cannot read the CA file \"" + input + "\": ";
        if (::access(input.c_str(), R_OK) != 0) return refused + std::strerror(errno);
        // A readable directory passes the access check, so it is refused separately with the
        // system's own wording.
        if (std::filesystem::is_directory(input)) return refused + std::strerror(EISDIR);
        std::ifstream file(input, std::ios::binary);
        const std::string contents{std::istreambuf_iterator<char>(file), {}};
        // Only the PEM header is looked for; the certificate itself is not parsed here, so a
        // damaged one still passes this check.
        if (contents.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            return "the CA file \"" + input + "\" holds no PEM certificate";
        }
        return {};
    },
    "");

struct Connection {
    // The default comes from the store's own lock wait, converted to seconds, so the help text
    // shows the value really used.
    double profileWait = std::chrono::duration<double>(engine::SqliteSettingsStore::kLockWait).count();
    std::string profile = "default";
    std::string caFile;
};

// CLI11 keeps references to the fields and writes them during parsing, so the Connection must
// outlive the parse. In main it is part of PlayOptions, which lives until main returns.
void AddConnectionOptions(CLI::App& command, Connection& connection) {
    command.add_option("--profile", connection.profile, "Settings profile: one store under the user's data directory")
        ->check(kProfileName)
        ->type_name("NAME")
        ->capture_default_str();
    command
        .add_option("--profile-wait", connection.profileWait,
                    "How long to wait for a profile another process holds, in seconds")
        ->check(kProfileWait)
        ->type_name("SECONDS")
        ->capture_default_str();
    command.add_option("--ca-file", connection.caFile, "CA certificates (PEM) for the game server's HTTPS (default: the system's)")
        ->check(kCertificateFile)
        ->type_name("FILE");
}

// The world's services on the named profile; nullopt (after one error line) when another process holds it.
std::optional<engine::WorldServices> OpenServices(const Connection& connection, bool realtime) {
    // The result is dereferenced without a test. This relies on the name being either the default
    // or one that kProfileName has accepted.
    const std::string settingsPath = *engine::SqliteSettingsStore::ProfilePath(connection.profile);
    auto settings = engine::SqliteSettingsStore::Open(
        settingsPath,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(connection.profileWait)));
    // Checked before any other service is made. Play turns the nullopt into EX_TEMPFAIL, which
    // tells a script that trying again later may work.
    if (settings.profileInUse) {
        std::fprintf(stderr, "drivetown: profile in use: \"%s\" is held by another process (%s)\n",
                     connection.profile.c_str(), settingsPath.c_str());
        return std::nullopt;
    }
    engine::WorldServices services;
    if (realtime) services.clock = std::make_unique<engine::RealClock>();
    // The store moves into the services here and on into the world with them, so settings.store
    // must not be used after this line.
    services.settings = std::move(settings.store);
    engine::CurlHttp::Options transport;
    transport.caFile = connection.caFile;
    services.http = std::make_unique<engine::CurlHttp>(transport);
    services.device = engine::ReadLinuxDevice(DRIVETOWN_VERSION);
    // Only the last part of the path is replaced, which puts analytics.jsonl in the same directory
    // as the settings store.
    engine::AddSimulatedSdks(services, std::filesystem::path(settingsPath).replace_filename("analytics.jsonl").string());
    // A new profile draws its player identity from the world's random numbers: no two runs alike.
    services.randomSeed = std::random_device{}();
    return services;
}

struct PlayOptions {
    Connection connection;
    int scene = content::kCityScene;
    std::string server;
    std::string gameFolder = "drivetown";
    double seconds = 60;
    bool secondsGiven = false;  // a window stays open until closed unless --seconds is given
    bool autopilot = false;
    bool headless = false;
};

std::string Position(engine::Vector3 at) {
    char text[96];
    // Very large coordinates are cut off at the buffer's size instead of overrunning it. An
    // ordinary position reads like "(12.0, 0.5, -3.2)".
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f)", at.x, at.y, at.z);
    return text;
}

// One line about what the client sees now.
std::string StatusLine(double now, int ping) {
    char clock[32];
    std::snprintf(clock, sizeof clock, "[%.1f s]", now);
    std::string line = clock;
    // Fetched anew for each line, so a server manager that is missing now simply reads as offline.
    engine::Ref<ServerManager> server = ServerManager::Instance.get();
    if (!server) return line + " offline";
    line += ServerManager::LoggedIn.get() ? " signed in as " + server->Nickname + " (" + std::to_string(server->UserID) + ")"
                                          : " not signed in";
    line += ", room " + (server->CurrentRoom().empty() ? std::string("-") : server->CurrentRoom());
    engine::Ref<CoolMultiplayerManager> manager = CoolMultiplayerManager::Instance.get();
    // Gathered before anything is printed about players, because the count comes earlier in the
    // line than the list.
    std::vector<std::string> remotes;
    if (manager) {
        for (const engine::Ref<MPPlayer>& player : manager->roomPlayers) {
            // Empty entries are skipped, so they do not add to the number of players online
            // either.
            if (!player) continue;
            // The root stays put; the car model shown carries the interpolator and moves.
            const engine::Vector3 at =
                player->interpolator ? player->interpolator->transform().position() : player->transform().position();
            remotes.push_back(player->Nickname + " " + Position(at));
        }
    }
    const bool online = manager && manager->IsOnline();
    // The local player is not among the remotes, hence the one added: two remote cars print as 3
    // players online.
    line += ", players online " + (online ? std::to_string(remotes.size() + 1) : std::string("-"));
    // Play starts the ping at -1, which shows as "-" until a first measurement arrives.
    line += ", ping " + (ping >= 0 ? std::to_string(ping) + " ms" : std::string("-"));
    line += ", remote players:";
    if (remotes.empty()) line += " none";
    for (std::size_t i = 0; i < remotes.size(); ++i) line += (i == 0 ? " " : ", ") + remotes[i];
    return line;
}

// Runs the game on the machine's clock and prints a status line about once a second. Returns
// EX_TEMPFAIL when the profile is held elsewhere, EX_USAGE for a scene that does not exist, and 0
// when the time is up or the window closes.
int Play(const PlayOptions& options) {
    auto services = OpenServices(options.connection, true);
    if (!services) return EX_TEMPFAIL;
    engine::World world(std::move(*services));
    // Made current before the calls below that take no world argument, and again after each step
    // for the same reason.
    world.MakeCurrent();
    GlobalVolumeManager::FollowApplicationFocus();
    content::CityOptions city;
    city.serverURL = options.server;
    // Without a server the folder is "NONE", whatever --game-folder says.
    city.gameFolder = options.server.empty() ? "NONE" : options.gameFolder;
    city.autopilot = options.autopilot;
    content::RegisterGameScenes(world, city);
    // The scene can only be checked once the scenes are registered, since SceneCount gives the
    // bound. With three scenes, 0 to 2 pass and 3 is refused, before a window is opened.
    if (options.scene < 0 || options.scene >= world.SceneCount()) {
        std::fprintf(stderr, "drivetown: --scene: no scene %d (the game has %d)\n", options.scene, world.SceneCount());
        return EX_USAGE;
    }
    // May be null, in which case the loop below runs on time alone.
    std::unique_ptr<render::Window> window = app::OpenPlayWindow(options.headless);
    world.OpenScene(options.scene);
    int ping = -1;
    // The listener writes to ping by reference. It is declared after ping and so destroyed before
    // it, and it is kept in a variable for as long as the loop runs.
    auto pinged = ServerManager::PingUpdated.get().Listen([&ping](int milliseconds) { ping = milliseconds; });
    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::microseconds(16667);
    auto next = Clock::now();
    double reported = 0;
    // With a window and no --seconds the second condition holds until ShowFrame ends the loop.
    // Without a window the time limit applies, 60 seconds by default.
    while (world.clockSource().Now() < options.seconds || (window && !options.secondsGiven)) {
        world.Step();
        world.MakeCurrent();
        if (window && !app::ShowFrame(*window, world)) break;
        const double now = world.clockSource().Now();
        if (now >= reported + 1) {
            // Rounding down keeps the reports on whole seconds: a line printed at 1.02 sets this
            // to 1, so the next is due at 2 and not at 3.02 or 2.02. After a stall from 2.1 to 5.4
            // one line is printed, not three.
            reported = std::floor(now);
            std::printf("%s\n", StatusLine(now, ping).c_str());
            std::fflush(stdout);
        }
        // The deadline moves by a fixed amount instead of being counted from now, so sleep
        // overshoot does not add up. After a slow frame sleep_until returns at once and the loop
        // catches up.
        next += frame;
        std::this_thread::sleep_until(next);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"drivetown: the game, in a window when there is a display"};
    // These variables serve the run without a subcommand. Each subcommand binds variables of its
    // own, so "--seconds 5 play" leaves the length of play unchanged, while "play --seconds 5"
    // sets it.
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
    bool headless = false;
    app.add_flag("--headless", headless, "Never open a window, even when there is a display");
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
    // Allows none or one. None leads to the sample run at the end of main, and the limit of one
    // means that at most one of the dispatch tests below can hold.
    app.require_subcommand(0, 1);

    PlayOptions play;
    CLI::App* playCommand = app.add_subcommand("play", "Play online in real time, one line of status a second");
    playCommand->add_option("--scene", play.scene, "Build index of the scene to open")->type_name("N")->capture_default_str();
    playCommand->add_option("--server", play.server, "Base URL of the game server (http only to a loopback host)")
        ->type_name("URL");
    playCommand->add_option("--game-folder", play.gameFolder, "The game's folder on the server")
        ->type_name("NAME")
        ->capture_default_str();
    playCommand->add_option("--seconds", play.seconds, "How long to play, in seconds")
        ->check(kPositiveSeconds)
        ->type_name("SECONDS")
        ->capture_default_str();
    playCommand->add_flag("--autopilot", play.autopilot, "The local car drives itself");
    playCommand->add_flag("--headless", play.headless, "Never open a window, even when there is a display");
    AddConnectionOptions(*playCommand, play.connection);

    app::NetOptions net;
    CLI::App* netCommand = app.add_subcommand("net", "Check a game server: send one request as a tool and print its answer");
    // Exactly one action is required, so Net is not reached with an action left unchosen.
    netCommand->require_subcommand(1);
    netCommand->add_option("--server", net.server, "Base URL of the game server (http only to a loopback host)")
        ->type_name("URL")
        ->required();
    netCommand->add_option("--game-folder", net.gameFolder, "The game's folder on the server")
        ->type_name("NAME")
        ->capture_default_str();
    netCommand->add_option("--ca-file", net.caFile, "CA certificates (PEM) for the game server's HTTPS (default: the system's)")
        ->check(kCertificateFile)
        ->type_name("FILE");
    netCommand->add_option("--timeout", net.timeout, "How long to wait for the answer, in seconds")
        ->check(kPositiveSeconds)
        ->type_name("SECONDS")
        ->capture_default_str();
    const struct {
        const char* name;
        const char* description;
    } actions[] = {
        {"config", "The network configuration the server gives its clients"},
        {"auth", "Sign in with this device's own identity (the account is made on first use)"},
        {"rooms", "The server's rooms"},
        {"join", "Join a room with this device's own identity"},
    };
    for (const auto& action : actions) {
        CLI::App* command = netCommand->add_subcommand(action.name, action.description);
        // Lets an option that the action does not know go up to net, so "net rooms --server URL"
        // works as well as "net --server URL rooms".
        command->fallthrough();
        // The name is copied into the callback because the loop variable is a reference that ends
        // with each pass. The callback runs during parsing, so net.action is set before Net is
        // called.
        command->callback([&net, name = std::string(action.name)] { net.action = name; });
        // Compared as a std::string, since comparing the two char pointers would compare
        // addresses.
        if (std::string(action.name) == "join") {
            command->add_option("ROOM", net.room, "Room id")->required();
        }
    }

    app::DemoOptions demo;
    CLI::App* demoCommand =
        app.add_subcommand("demo", "The reference server in-process and autopiloted clients in the city's room");
    demoCommand->add_option("--clients", demo.clients, "How many clients")
        ->check(CLI::Range(2, 16))
        ->type_name("N")
        ->capture_default_str();
    demoCommand->add_option("--seconds", demo.seconds, "How long the clients drive, in seconds")
        ->check(kPositiveSeconds)
        ->type_name("SECONDS")
        ->capture_default_str();
    demoCommand->add_option("--json", demo.json, "Write the summary as JSON to this file")->type_name("FILE");
    demoCommand
        ->add_option("--plot", demo.plot,
                     "Draw the streets from above with every client's path and the others' copies of it, as a PNG")
        ->type_name("FILE.png");
    demoCommand->add_flag("--window", demo.window, "Show the first client's view while the clients drive");
    demoCommand->add_option("--screenshot", demo.screenshot, "Write the first client's view at the end as a PNG")
        ->type_name("FILE.png");
    demoCommand->add_option("--record-traffic", demo.recordTraffic, "Write every request and answer to this folder")
        ->type_name("DIR");

    app::ScreenshotOptions shot;
    CLI::App* shotCommand =
        app.add_subcommand("screenshot", "Play a scene offline for a while, then draw it off-screen into a PNG");
    shotCommand->add_option("--scene", shot.scene, "Build index of the scene to open")->type_name("N")->capture_default_str();
    shotCommand->add_option("--seconds", shot.seconds, "Game time to play before the picture, in seconds")
        ->check(kPositiveSeconds)
        ->type_name("SECONDS")
        ->capture_default_str();
    shotCommand->add_option("--out", shot.out, "The PNG to write")->type_name("FILE.png")->required();
    shotCommand->add_flag("--autopilot", shot.autopilot, "The local car drives itself");
    shotCommand->add_option("--width", shot.width, "Width in pixels")
        ->check(CLI::Range(16, 7680))
        ->type_name("PIXELS")
        ->capture_default_str();
    shotCommand->add_option("--height", shot.height, "Height in pixels")
        ->check(CLI::Range(16, 4320))
        ->type_name("PIXELS")
        ->capture_default_str();

    // One line per error; the usage hint is what --help is for.
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return "drivetown: " + std::string(e.what()) + "\n"; });
    // On an error, and also for --help, the macro returns from main with CLI11's exit code, so the
    // code below sees only accepted values.
    CLI11_PARSE(app, argc, argv);
    if (playCommand->parsed()) {
        // Counted rather than compared with the default, so that an explicit "--seconds 60" still
        // closes the window after a minute.
        play.secondsGiven = playCommand->count("--seconds") > 0;
        return Play(play);
    }
    if (shotCommand->parsed()) return app::Screenshot(shot);
    if (netCommand->parsed()) return app::Net(net);
    if (demoCommand->parsed()) return app::Demo(demo);

    // The sample run opens its profile as OpenServices does, with the same refusal and exit code,
    // but from the top-level options.
    const std::string settingsPath = *engine::SqliteSettingsStore::ProfilePath(profile);
    auto settings = engine::SqliteSettingsStore::Open(
        settingsPath, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(profileWait)));
    if (settings.profileInUse) {
        std::fprintf(stderr, "drivetown: profile in use: \"%s\" is held by another process (%s)\n", profile.c_str(),
                     settingsPath.c_str());
        return EX_TEMPFAIL;
    }

    // Opened after the profile is secured, so a refused run shows no window, and before the
    // services, because the choice of clock depends on it.
    std::unique_ptr<render::Window> window = app::OpenPlayWindow(headless);
    engine::WorldServices services;
    if (realtime || window) services.clock = std::make_unique<engine::RealClock>();
    services.settings = std::move(settings.store);
    engine::CurlHttp::Options transport;
    transport.caFile = caFile;
    services.http = std::make_unique<engine::CurlHttp>(transport);
    services.device = engine::ReadLinuxDevice(DRIVETOWN_VERSION);
    engine::AddSimulatedSdks(services, std::filesystem::path(settingsPath).replace_filename("analytics.jsonl").string());
    engine::World world(std::move(services));
    world.MakeCurrent();
    GlobalVolumeManager::FollowApplicationFocus();
    content::RegisterGameScenes(world, {});
    world.OpenScene(0);
    engine::Log::Debug("Run: " + text::FloatToString(static_cast<float>(seconds)) + " s");
    if (window) {
        // The window needs the machine's clock; it stays until closed unless --seconds is given.
        const bool secondsGiven = app.count("--seconds") > 0;
        auto next = std::chrono::steady_clock::now();
        // Time is measured from the start of this loop, so whatever the clock read before it does
        // not shorten the run.
        for (double start = world.clockSource().Now(); !secondsGiven || world.clockSource().Now() - start < seconds;) {
            world.Step();
            if (!app::ShowFrame(*window, world)) break;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    } else if (realtime) {
        // Here the limit is compared with the clock's own reading, and the 16 ms pause comes on
        // top of the time each step takes.
        while (world.clockSource().Now() < seconds) {
            world.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    } else {
        // The virtual clock needs no sleeping, so this runs as fast as the machine allows. It is
        // the only branch that uses --frame: 8 seconds at 1/60 is about 480 frames.
        world.RunFor(seconds, frame);
    }
    engine::Log::Debug("Run finished after " + std::to_string(world.clocks().frameCount) + " frames in scene " +
                       world.ActiveScene().name);
    return 0;
}
