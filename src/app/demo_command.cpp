/*
 * Runs a game server and several self-driving clients in one process and measures how well the
 * clients see each other. Demo gives each client its own world and steps the worlds in turn, about
 * 60 rounds a second, recording where each car is and where its copies appear to the others. After
 * the loop BestFit compares a car's path with each copy to find the display delay, and the results
 * go to the summary, the JSON text and the plot. Both kinds of samples are timed from the same
 * start, which that comparison depends on.
 */
#include <stdlib.h>
#include <sysexits.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backends/device_linux.h"
#include "backends/http_curl.h"
#include "backends/http_recording.h"
#include "backends/sdk_sim.h"
#include "backends/settings_sqlite.h"
#include "commands.h"
#include "demo_plot.h"
#include "content/game_scenes.h"
#include "engine/world.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "net/server_manager.h"
#include "services/global_volume_manager.h"
#include "platform/log.h"
#include "player/player_game_object.h"
#include "remote/interpolator_base.h"
#include "remote/mp_player.h"
#include "render/window.h"
#include "server/sqlite_account_store.h"
#include "server/background_server.h"
#include "server/game_server.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A position at `t` seconds after the start of the run. Samples are appended as time passes, so a
// list is sorted by `t`, as the binary search in At requires.
struct Sample {
    double t;
    engine::Vector3 p;
};

// The client's error lines, marked with its name; its debug lines stay quiet.
class ClientLog final : public engine::LogSink {
public:
    explicit ClientLog(std::string name) : name(std::move(name)) {}
    void Write(const engine::LogLine& line) override {
        if (line.level == engine::LogLevel::Error) std::fprintf(stderr, "%s: %s\n", name.c_str(), line.text.c_str());
    }

private:
    std::string name;
};

// What one client went through: its own path and, for each nickname it showed, the path of that
// copy. Demo fills `copies` and `firstSeen` together, so a name found in one is also in the other.
struct Client {
    std::string name;
    std::unique_ptr<engine::World> world;
    std::string nick;
    std::vector<Sample> path;
    std::map<std::string, std::vector<Sample>> copies;  // by the nickname shown
    std::map<std::string, double> firstSeen;
};

// A temporary folder, removed with everything in it.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "drivetown-demo-XXXXXX").string();
        // mkdtemp writes the chosen name into the pattern itself, which is why it needs a
        // modifiable string. On failure `path` stays empty, and Demo tests for that.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchFolder() {
        // The overload with an error code does not report a failed removal by throwing, which
        // would end the program from a destructor.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The position at time `t`, interpolated between the samples around it and held at the first or
// last one outside their range. With x = 0 at 1.0 s and x = 10 at 2.0 s, asking for 1.25 s gives f
// = 0.25 and x = 2.5. The path must not be empty; BestFit checks that.
engine::Vector3 At(const std::vector<Sample>& path, double t) {
    auto later = std::lower_bound(path.begin(), path.end(), t, [](const Sample& s, double v) { return s.t < v; });
    if (later == path.begin()) return later->p;
    if (later == path.end()) return path.back().p;
    const Sample& before = *(later - 1);
    // lower_bound leaves before.t < t <= later->t, so the divisor is above zero.
    const float f = static_cast<float>((t - before.t) / (later->t - before.t));
    return before.p + (later->p - before.p) * f;
}

// NAN stands for "no fit" and stays when too few samples could be compared; JsonNumber turns it
// into null.
struct Fit {
    double delay = NAN;
    double mean = NAN;
    double max = NAN;
};

// The delay whose distances between the copy and the delayed path have the smallest mean.
Fit BestFit(const std::vector<Sample>& path, const std::vector<Sample>& copy, double from) {
    Fit best;
    if (path.empty()) return best;
    // Tries about 960 delays from 0 to 8 s. For a delay of 0.5 s, a copy sample taken at 10 s is
    // compared with where the car was at 9.5 s. The work grows with delays times copy samples,
    // each with a binary search in the path.
    for (double d = 0; d <= 8; d += 1.0 / 120) {
        double sum = 0, max = 0;
        int count = 0;
        for (const Sample& s : copy) {
            // Samples that would need the path before its first entry are left out; At would hold
            // them at the starting point and distort the mean.
            if (s.t < from || s.t - d < path.front().t) continue;
            const double distance = glm::distance(s.p, At(path, s.t - d));
            sum += distance;
            max = std::max(max, distance);
            ++count;
        }
        // A long delay can leave only a few samples, whose mean could be small by chance.
        if (count < 10) continue;
        // The isnan test lets the first candidate in, as comparing with NAN is false. On equal
        // means the shorter delay stays, and `max` belongs to the chosen delay rather than being
        // the smallest maximum.
        if (std::isnan(best.mean) || sum / count < best.mean) best = {d, sum / count, max};
    }
    return best;
}

std::string Position(engine::Vector3 at) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f)", at.x, at.y, at.z);
    return text;
}

std::string JsonText(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string JsonNumber(double value) {
    // JSON has no way to write NAN or infinity.
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// From ahead of the current world's car looking back at it, when the copies of `others`
// players all follow within a street's length behind it.
std::optional<render::CameraPose> LookBack(int others) {
    engine::Ref<PlayerGameObject> car = PlayerGameObject::Instance.get();
    engine::Ref<CoolMultiplayerManager> manager = CoolMultiplayerManager::Instance.get();
    if (!car || !manager) return std::nullopt;
    const engine::Vector3 at = car->transform().position();
    engine::Vector3 ahead = car->transform().forward();
    ahead.y = 0;
    // A heading that points almost straight up or down leaves next to nothing on the ground plane,
    // and normalizing that would give no usable direction.
    if (glm::length(ahead) < 0.1f) return std::nullopt;
    ahead = glm::normalize(ahead);
    // The heading turned by a right angle on the ground: heading (0, 0, 1) gives side (1, 0, 0).
    const engine::Vector3 side{ahead.z, 0, -ahead.x};
    engine::Vector3 farthest = at;
    std::vector<engine::Vector3> copies;
    for (const engine::Ref<MPPlayer>& player : manager->roomPlayers) {
        if (!player || !player->interpolator) continue;
        const engine::Vector3 copy = player->interpolator->transform().position();
        // The distance along the heading by which the copy trails the car. With the car at z = 20
        // heading towards +z and a copy at z = 8 it is 12, inside the accepted 4 to 30. A copy
        // ahead of the car gives a negative value and rules the view out.
        const float behind = glm::dot(at - copy, ahead);
        if (behind < 4 || behind > 30 || std::abs(glm::dot(copy - at, side)) > 6) return std::nullopt;
        // Cars on one another's place would show as one, their tags over each other.
        for (const engine::Vector3& other : copies) {
            if (glm::distance(copy, other) < 6) return std::nullopt;
        }
        if (behind > glm::dot(at - farthest, ahead)) farthest = copy;
        copies.push_back(copy);
    }
    // Players without an interpolator were skipped above, so only the count shows whether some are
    // still missing.
    if (static_cast<int>(copies.size()) != others) return std::nullopt;
    render::CameraPose pose;
    // The camera stands 9 units ahead of the car and 4 above it, aimed midway between the car and
    // the farthest copy. With the car at z = 20 and that copy at z = 8, it stands at z = 29 and
    // looks towards z = 14.
    pose.position = at + ahead * 9.0f + engine::Vector3{0, 4, 0};
    pose.rotation = engine::LookRotation((at + farthest) * 0.5f - pose.position);
    return pose;
}

}  // namespace

int Demo(const DemoOptions& options) {
    // Declared first and so destroyed last: the server, the recorder and the worlds are gone
    // before the folder with their databases is removed.
    ScratchFolder scratch;
    if (scratch.path.empty()) {
        std::fprintf(stderr, "drivetown: cannot make a temporary folder\n");
        return EX_CANTCREAT;
    }
    // The first client's view: shown while they drive, or drawn off-screen for the picture.
    std::unique_ptr<render::Window> window;
    // A screenshot alone needs a window too, but a hidden one. Opening it before the server starts
    // lets a missing display end the run early.
    if (options.window || !options.screenshot.empty()) {
        render::WindowOptions shape;
        shape.hidden = !options.window;
        shape.vsync = false;  // the loop below keeps the pace for every client
        shape.title = "drivetown demo: client 1";
        std::string error;
        window = render::Window::Open(shape, error);
        if (!window) {
            std::fprintf(stderr, "drivetown: no window for the demo: %s\n", error.c_str());
            return EX_UNAVAILABLE;
        }
    }

    spdlog::set_level(spdlog::level::warn);
    gameserver::GameServerOptions game;
    game.playerTimeout = gameserver::DefaultPlayerTimeout(*gameserver::ParseNetworkConfig(game.networkConfig));
    // The accounts file lies in the new scratch folder, so each run starts without accounts.
    gameserver::BackgroundServer server(
        gameserver::SqliteAccountStore::Open((scratch.path / "accounts.db").string()), game);
    if (!server.ok()) {
        std::fprintf(stderr, "drivetown: the game server did not start\n");
        return EX_UNAVAILABLE;
    }
    std::printf("Server on %s, %d clients for %g s\n", server.Url().c_str(), options.clients, options.seconds);

    std::shared_ptr<engine::TrafficRecorder> recorder;
    if (!options.recordTraffic.empty()) {
        // One recorder is shared by the HTTP wrappers of all clients, so their traffic goes to the
        // same folder.
        recorder = std::make_shared<engine::TrafficRecorder>(options.recordTraffic);
        if (!recorder->ok()) {
            std::fprintf(stderr, "drivetown: cannot write the traffic to \"%s\"\n", options.recordTraffic.c_str());
            return EX_CANTCREAT;
        }
    }
    std::vector<Client> clients(static_cast<std::size_t>(options.clients));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& client = clients[i];
        client.name = "client " + std::to_string(i + 1);
        // Each client gets a folder of its own for settings and analytics, so the clients share no
        // stored state.
        auto settings =
            engine::SqliteSettingsStore::Open((scratch.path / ("client-" + std::to_string(i + 1)) / "settings.db").string());
        if (!settings.store) {
            std::fprintf(stderr, "drivetown: cannot open the settings of %s\n", client.name.c_str());
            return EX_CANTCREAT;
        }
        engine::WorldServices services;
        services.clock = std::make_unique<engine::RealClock>();
        services.settings = std::move(settings.store);
        services.http = std::make_unique<engine::CurlHttp>();
        // Wraps the real transport and takes ownership of it, so requests still reach the server
        // while they are recorded.
        if (recorder) services.http = std::make_unique<engine::RecordingHttp>(std::move(services.http), recorder);
        services.device = engine::ReadLinuxDevice(DRIVETOWN_VERSION);
        engine::AddSimulatedSdks(services, (scratch.path / ("client-" + std::to_string(i + 1)) / "analytics.jsonl").string());
        services.randomSeed = std::random_device{}();
        services.logSinks.push_back(std::make_shared<ClientLog>(client.name));
        client.world = std::make_unique<engine::World>(std::move(services));
        client.world->MakeCurrent();
        GlobalVolumeManager::FollowApplicationFocus();
        content::CityOptions city;
        city.serverURL = server.Url();
        city.gameFolder = "drivetown";
        city.autopilot = true;
        content::RegisterGameScenes(*client.world, city);
        client.world->OpenScene(content::kCityScene);
    }

    const auto start = Clock::now();
    const auto frame = std::chrono::microseconds(16667);
    auto next = start;
    int reported = 0;
    bool closed = false;  // the player closed the window: sum up now
    std::vector<unsigned char> picture;
    std::string pictured;  // whose view
    double pictureTime = 0;
    // Called only when a screenshot was asked for, in which case the window was opened above. A
    // filled `picture` also tells the loop to stop looking for a better view.
    auto takePicture = [&](Client& client, double now) {
        window->DrawSettled(*client.world);
        picture = window->ReadPixels();
        pictured = client.name;
        pictureTime = now;
    };
    for (double t = 0; t < options.seconds && !closed;) {
        t = std::chrono::duration<double>(Clock::now() - start).count();
        const bool report = t >= reported + 1;
        // True about once a second. At t = 1.01 a report is due and `reported` becomes 1, so the
        // next comes at 2. After a stall until 3.4 it jumps to 3, giving one report rather than
        // one for each second missed.
        if (report) reported = static_cast<int>(t);
        for (Client& client : clients) {
            client.world->Step();
            client.world->MakeCurrent();
            if (window) {
                // Done for every client, not just the one on show, because the screenshot may be
                // taken from any of them.
                window->Follow(*client.world, static_cast<float>(client.world->clocks().unscaledDeltaTime));
            }
            if (window && &client == &clients.front()) {
                // The window's events are read once a round, with the first client. After closing,
                // the round still finishes for the others before the loop ends.
                closed = closed || !window->HandleEvents(*client.world);
                if (options.window) {
                    window->Draw(*client.world);
                    window->Present();
                }
            }
            // The picture: once the copies have left the spawn, the first client whose copies of
            // all the others follow close behind it, seen from ahead looking back (the copies
            // show the others' paths a moment late, so they trail every car).
            if (window && !options.screenshot.empty() && picture.empty() && t > 6) {
                // No pose means that the cars are not lined up yet; the next client or round tries
                // again.
                if (const std::optional<render::CameraPose> pose = LookBack(options.clients - 1)) {
                    if (engine::Camera* camera = engine::Camera::main()) {
                        camera->transform().SetPositionAndRotation(pose->position, pose->rotation);
                        takePicture(client, t);
                    }
                }
            }
            // Measured again for each client, because stepping the earlier worlds takes time.
            // Using the round's `t` would shift positions against their real time and spoil the
            // measured delay.
            const double now = std::chrono::duration<double>(Clock::now() - start).count();
            engine::Ref<ServerManager> online = ServerManager::Instance.get();
            // Taken only while logged in, and the last known nickname stays. The summary finds
            // this client's copies in the other worlds by it.
            if (online && ServerManager::LoggedIn.get()) client.nick = online->Nickname;
            if (engine::Ref<PlayerGameObject> car = PlayerGameObject::Instance.get()) {
                client.path.push_back({now, car->transform().position()});
            }
            std::string seen;
            if (engine::Ref<CoolMultiplayerManager> manager = CoolMultiplayerManager::Instance.get()) {
                for (const engine::Ref<MPPlayer>& player : manager->roomPlayers) {
                    if (!player || !player->interpolator) continue;
                    const engine::Vector3 at = player->interpolator->transform().position();
                    client.copies[player->Nickname].push_back({now, at});
                    // emplace does nothing for a nickname already there, so the time of the first
                    // sighting is kept.
                    client.firstSeen.emplace(player->Nickname, now);
                    seen += (seen.empty() ? " " : ", ") + player->Nickname + " " + Position(at);
                }
            }
            if (report) {
                const std::string room = online && !online->CurrentRoom().empty() ? online->CurrentRoom() : "-";
                const std::string at = client.path.empty() ? "-" : Position(client.path.back().p);
                std::printf("[%4.1f s] %s (%s) room %s at %s sees%s\n", now, client.name.c_str(),
                            client.nick.empty() ? "-" : client.nick.c_str(), room.c_str(), at.c_str(),
                            seen.empty() ? " nobody" : seen.c_str());
            }
        }
        // Output to a pipe or file is buffered in blocks, so without this the reports would arrive
        // late.
        if (report) std::fflush(stdout);
        // The due time moves on by a fixed step from the start, not from the current time. A late
        // round is thus made up by shorter waits, and sleep_until returns at once when the time
        // has already passed.
        next += frame;
        std::this_thread::sleep_until(next);
    }

    if (!options.screenshot.empty()) {
        // The cars never lined up for LookBack, so the first client's view at the end is used with
        // the camera where it stands.
        if (picture.empty()) takePicture(clients.front(), options.seconds);
        if (!WritePng(options.screenshot, window->width(), window->height(), picture)) {
            std::fprintf(stderr, "drivetown: cannot write the screenshot to \"%s\"\n", options.screenshot.c_str());
            return EX_CANTCREAT;
        }
        std::printf("%s's view at %.1f s in %s\n", pictured.c_str(), pictureTime, options.screenshot.c_str());
    }
    std::printf("Summary:\n");
    bool everyoneSawEveryone = true;
    std::string json = "{\"clients\": " + std::to_string(clients.size()) + ", \"seconds\": " +
                       JsonNumber(options.seconds) + ", \"pairs\": [";
    bool firstPair = true;
    for (const Client& a : clients) {
        // Goes through ordered pairs, as A seeing B and B seeing A are separate results: three
        // clients give six. A single client has no pairs and counts as a success.
        for (const Client& b : clients) {
            if (&a == &b) continue;
            // B's copy of A against where A really was d earlier.
            const auto seenAt = a.nick.empty() ? b.firstSeen.end() : b.firstSeen.find(a.nick);
            const bool saw = seenAt != b.firstSeen.end();
            everyoneSawEveryone = everyoneSawEveryone && saw;
            Fit fit;
            // Leaves out the first two seconds after the copy appeared. In a short run too few
            // samples may remain and the fit stays NAN, but `saw` does not depend on it.
            if (saw) fit = BestFit(a.path, b.copies.at(a.nick), seenAt->second + 2);
            if (saw) {
                std::printf("  %s saw %s after %.1f s: display delay %.2f s, distance mean %.2f m, max %.2f m\n",
                            b.name.c_str(), a.name.c_str(), seenAt->second, fit.delay, fit.mean, fit.max);
            } else {
                std::printf("  %s never saw %s\n", b.name.c_str(), a.name.c_str());
            }
            // A pair that never met still gets an entry, with "saw" false and its four numbers
            // null.
            json += std::string(firstPair ? "" : ", ") + "{\"viewer\": " + JsonText(b.name) + ", \"seen\": " +
                    JsonText(a.name) + ", \"seenNick\": " + JsonText(a.nick) + ", \"saw\": " + (saw ? "true" : "false") +
                    ", \"after\": " + JsonNumber(saw ? seenAt->second : NAN) + ", \"delay\": " + JsonNumber(fit.delay) +
                    ", \"meanDistance\": " + JsonNumber(fit.mean) + ", \"maxDistance\": " + JsonNumber(fit.max) + "}";
            firstPair = false;
        }
    }
    json += std::string("], \"everyoneSawEveryone\": ") + (everyoneSawEveryone ? "true" : "false") + "}\n";
    std::printf(everyoneSawEveryone ? "Every client saw every other one.\n" : "Not every client saw every other one.\n");
    if (!options.plot.empty()) {
        // Kept in the order of `clients`, so that index i means the same client in the plot and in
        // the colour names printed below.
        std::vector<PlottedClient> plotted(clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i) {
            for (const Sample& sample : clients[i].path) plotted[i].path.push_back(sample.p);
            for (const Client& viewer : clients) {
                // An empty nickname means that the client was never seen logged in, so no copy can
                // be matched to it.
                const auto copy = clients[i].nick.empty() ? viewer.copies.end() : viewer.copies.find(clients[i].nick);
                if (&viewer == &clients[i] || copy == viewer.copies.end()) continue;
                auto& points = plotted[i].copiesSeenByOthers.emplace_back();
                for (const Sample& sample : copy->second) points.push_back(sample.p);
            }
        }
        if (!WriteDemoPlot(options.plot, plotted)) {
            std::fprintf(stderr, "drivetown: cannot write the plot to \"%s\"\n", options.plot.c_str());
            return EX_CANTCREAT;
        }
        std::printf("Plot in %s:", options.plot.c_str());
        for (std::size_t i = 0; i < clients.size(); ++i) {
            std::printf("%s %s %s (copies lighter)", i == 0 ? "" : ",", clients[i].name.c_str(), PlotColourName(i));
        }
        std::printf("\n");
    }
    if (!options.json.empty()) {
        std::ofstream out(options.json, std::ios::binary | std::ios::trunc);
        out << json;
        if (!out) {
            std::fprintf(stderr, "drivetown: cannot write the summary to \"%s\"\n", options.json.c_str());
            return EX_CANTCREAT;
        }
    }
    // 1 says that the run worked but some client missed another. Failures of set-up or output
    // return the EX_ codes above, so a script can tell the two apart.
    return everyoneSawEveryone ? 0 : 1;
}

}  // namespace app
