/*
 * Sends form requests through a recording transport wrapped around a scripted one and checks the
 * files it leaves behind. Sent requests are numbered from 000001, and a request and its answer
 * share that number whatever order the answers come in. The scripted transport decides what
 * arrives and when, and stepping the world delivers it, so the tests look at the folder between
 * steps.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "backends/http_recording.h"
#include "backends/http_scripted.h"
#include "backends/settings_memory.h"
#include "engine/world.h"
#include "platform/http.h"
#include "support/temp_dir.h"

namespace {

using engine::HttpResult;
using Reply = engine::ScriptedHttp::Reply;

// Reads through stream buffer iterators, which skip no whitespace. A file that is not there reads
// as an empty string, so a comparison with expected text fails instead of throwing.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A world whose scripted transport is wrapped by the recording one.
struct RecordingWorld {
    TempDir dir;
    std::filesystem::path folder = dir.path / "traffic";
    std::shared_ptr<engine::TrafficRecorder> recorder = std::make_shared<engine::TrafficRecorder>(folder);
    engine::ScriptedHttp* scripted = nullptr;
    // Must stay the last member: its initializer runs Wire, which reads recorder and sets
    // scripted. Were scripted declared after it, its own nullptr initializer would then wipe the
    // pointer.
    engine::World world{Wire()};

    engine::WorldServices Wire() {
        engine::WorldServices services;
        auto inner = std::make_unique<engine::ScriptedHttp>();
        // Taken before inner is moved into the recording transport, which owns it from then on;
        // the raw pointer is good only as long as the world is.
        scripted = inner.get();
        services.clock = std::make_unique<engine::VirtualClock>();
        services.settings = std::make_unique<engine::MemorySettingsStore>();
        services.http = std::make_unique<engine::RecordingHttp>(std::move(inner), recorder);
        return services;
    }
};

TEST(RecordingHttp, WritesEachRequestAndItsAnswerInSendingOrder) {
    RecordingWorld w;
    ASSERT_TRUE(w.recorder->ok());
    // Due at 0.5 s: the first step reaches 0.25 and delivers only Config, the second reaches 0.75
    // and delivers Auth.
    w.scripted->ReplyTo("Auth", "Auth?1|1|nick|0|-1", 0.5);
    w.scripted->ReplyTo("Config", "Config?2000%12%2");
    auto auth = engine::Http::PostForm("https://game.test/usercontroller.php", {{"Request", "Auth"}, {"Login", "a b"}}, 5);
    auto config = engine::Http::PostForm("https://game.test/setuper.php", {{"Request", "Config"}}, 5);
    auth->Send();
    config->Send();
    // Requests are written when sent, answers when they arrive: the later answer first.
    w.world.Step(0.25);
    EXPECT_TRUE(config->isDone());
    EXPECT_FALSE(std::filesystem::exists(w.folder / "000001-answer.txt"));
    EXPECT_EQ(Read(w.folder / "000002-answer.txt"), "Config?2000%12%2");
    w.world.Step(0.5);
    ASSERT_TRUE(auth->isDone());
    EXPECT_EQ(auth->text(), "Auth?1|1|nick|0|-1") << "the game still gets its answer";

    EXPECT_EQ(Read(w.folder / "000001-request.txt"),
              "https://game.test/usercontroller.php\nRequest=Auth&Login=a+b");
    EXPECT_EQ(Read(w.folder / "000001-answer.txt"), "Auth?1|1|nick|0|-1");
    EXPECT_EQ(Read(w.folder / "000002-request.txt"), "https://game.test/setuper.php\nRequest=Config");
    struct stat info {};
    ASSERT_EQ(::stat(w.folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "request bodies carry password hashes";
}

TEST(RecordingHttp, AFailedOrCancelledRequestLeavesNoAnswerFile) {
    RecordingWorld w;
    w.scripted->ReplyTo("Auth", Reply::ConnectionError("refused"));
    auto failed = engine::Http::PostForm("https://game.test/usercontroller.php", {{"Request", "Auth"}}, 5);
    auto aborted = engine::Http::PostForm("https://game.test/setuper.php", {{"Request", "Config"}}, 5);
    failed->Send();
    aborted->Send();
    // Aborted after Send, so its request file is already written and only the answer must be
    // missing.
    aborted->Abort();
    w.world.Step(0.25);
    w.world.Step(0.25);
    EXPECT_EQ(failed->result(), HttpResult::ConnectionError);
    EXPECT_TRUE(std::filesystem::exists(w.folder / "000001-request.txt"));
    EXPECT_TRUE(std::filesystem::exists(w.folder / "000002-request.txt"));
    EXPECT_FALSE(std::filesystem::exists(w.folder / "000001-answer.txt"));
    EXPECT_FALSE(std::filesystem::exists(w.folder / "000002-answer.txt"));
}

TEST(RecordingHttp, AFolderThatCannotBeMadeIsReported) {
    TempDir dir;
    // A regular file stands where the parent directory would have to be, so making the folder
    // fails whatever the user's permissions.
    std::ofstream(dir.File("file")) << "x";
    EXPECT_FALSE(engine::TrafficRecorder(dir.path / "file" / "traffic").ok());
}

}  // namespace
