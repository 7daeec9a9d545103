/*
 * Sends one request to a game server from a world that is not playing and reports the answer
 * through the exit code and the output. Net builds the world, starts the chosen request and keeps
 * stepping until the log shows an answer, a final failure or the timeout. The log sink is the link
 * between them: it prints the lines and sets the flags that the loop in Net reads.
 */
#include <sysexits.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "backends/device_linux.h"
#include "backends/http_curl.h"
#include "commands.h"
#include "engine/world.h"
#include "net/server_manager.h"
#include "platform/log.h"
#include "platform/text.h"

namespace app {
namespace {

// A world that does not play logs each answer as "Request:<name>\nAnswer:<payload>"; that line
// is the command's result, every error line goes to stderr as it comes.
class AnswerSink final : public engine::LogSink {
public:
    // "Request:rooms\nAnswer:[]" prints as "rooms: []". An error is counted but does not set
    // answered, and lines lacking either marker are dropped.
    void Write(const engine::LogLine& line) override {
        if (line.level == engine::LogLevel::Error) {
            std::fprintf(stderr, "drivetown: %s\n", line.text.c_str());
            ++errors;
            return;
        }
        static constexpr std::string_view kRequest = "Request:";
        static constexpr std::string_view kAnswer = "\nAnswer:";
        const std::size_t answerAt = line.text.find(kAnswer);
        if (!line.text.starts_with(kRequest) || answerAt == std::string::npos) return;
        const std::string name = line.text.substr(kRequest.size(), answerAt - kRequest.size());
        std::printf("%s: %s\n", name.c_str(), line.text.substr(answerAt + kAnswer.size()).c_str());
        std::fflush(stdout);
        answered = true;
    }

    bool answered = false;
    int errors = 0;
};

}  // namespace

int Net(const NetOptions& options) {
    // Shared, because the world's services keep one reference to the sink while Net reads its
    // flags through this one.
    auto answers = std::make_shared<AnswerSink>();
    engine::WorldServices services;
    services.isPlaying = false;
    services.clock = std::make_unique<engine::RealClock>();
    services.logSinks.push_back(answers);
    engine::CurlHttp::Options transport;
    transport.caFile = options.caFile;
    services.http = std::make_unique<engine::CurlHttp>(transport);
    services.device = engine::ReadLinuxDevice(DRIVETOWN_VERSION);
    engine::World world(std::move(services));

    ServerManager* server = nullptr;
    world.Build([&] {
        server = engine::CreateObject("Online")->AddComponent<ServerManager>();
        server->ServerURL = options.server;
        server->GameFolder = options.gameFolder;
    });
    world.Step();
    world.MakeCurrent();
    if (options.action == "config") {
        server->RequestConfigSetup();
    } else if (options.action == "auth") {
        // The device's own identity, the one a tool joins rooms with.
        const std::string& device = engine::Device::uniqueIdentifier();
        // Both arguments are cut from one identifier, so the same identifier gives the same pair
        // each time.
        server->Auth(text::Substring16(device, 6, 16), text::Substring16(device, 0, 8));
    } else if (options.action == "rooms") {
        server->GetRooms();
    } else {
        // Whatever is not named above ends up here; main offers only "join" as the fourth action.
        server->JoinRoom("", options.room);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout);
    while (!answers->answered) {
        world.Step();
        world.MakeCurrent();
        // A refused or failed request that is not sent again ends the command.
        if (answers->errors > 0 && server->PostsSent.empty() && server->BadPostsQue.empty()) return EX_UNAVAILABLE;
        // Tested after the step, so even a very short timeout gets one step, but an answer
        // arriving in the step that passes the deadline still counts as a timeout.
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "drivetown: no answer from %s within %s s\n", options.server.c_str(),
                         text::FloatToString(static_cast<float>(options.timeout)).c_str());
            return EX_UNAVAILABLE;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace app
