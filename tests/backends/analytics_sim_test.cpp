#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/analytics_sim.h"
#include "support/temp_dir.h"

namespace {

using engine::AnalyticsParameter;
using engine::AnalyticsStatus;
using engine::SimulatedAnalytics;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

SimulatedAnalytics::Options Quick(std::string eventsPath = {}) {
    SimulatedAnalytics::Options options;
    options.eventsPath = std::move(eventsPath);
    options.checkDuration = std::chrono::milliseconds(1);
    return options;
}

// Runs the check to its end and gives the outcomes the main thread heard, with the thread.
std::vector<AnalyticsStatus> RunCheck(SimulatedAnalytics& sdk, bool& onThisThread) {
    std::vector<AnalyticsStatus> heard;
    onThisThread = true;
    const std::thread::id main = std::this_thread::get_id();
    engine::Subscription listening = sdk.checkCompleted.Listen([&](AnalyticsStatus status) {
        heard.push_back(status);
        onThisThread = onThisThread && std::this_thread::get_id() == main;
    });
    sdk.CheckDependencies();
    sdk.WaitForCheck();
    EXPECT_TRUE(heard.empty()) << "the outcome waits for the main thread's poll";
    sdk.Poll();
    sdk.Poll();
    return heard;
}

TEST(SimulatedAnalytics, TheCheckEndsOnItsThreadAndIsHeardOnceFromPoll) {
    struct Case {
        AnalyticsStatus configured;
        bool writableFile;
        AnalyticsStatus heard;
    };
    const Case cases[] = {
        {AnalyticsStatus::Available, true, AnalyticsStatus::Available},
        {AnalyticsStatus::UnavailableUpdating, true, AnalyticsStatus::UnavailableUpdating},
        {AnalyticsStatus::Available, false, AnalyticsStatus::UnavailablePermission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(engine::ToString(c.configured)) + (c.writableFile ? "" : ", events file not writable"));
        TempDir dir;
        SimulatedAnalytics::Options options = Quick(c.writableFile ? dir.File("events.jsonl") : dir.File("missing/events.jsonl"));
        options.status = c.configured;
        SimulatedAnalytics sdk(options);
        bool onMainThread = false;
        EXPECT_EQ(RunCheck(sdk, onMainThread), std::vector<AnalyticsStatus>{c.heard});
        EXPECT_TRUE(onMainThread);

        std::vector<AnalyticsStatus> again;
        sdk.checkCompleted.Subscribe([&](AnalyticsStatus status) { again.push_back(status); });
        sdk.CheckDependencies();
        sdk.Poll();
        EXPECT_EQ(again, std::vector<AnalyticsStatus>{c.heard}) << "asking again tells the same outcome";
    }
}

TEST(SimulatedAnalytics, EventsAreAppendedAsOneJsonLineEach) {
    TempDir dir;
    const std::string path = dir.File("events.jsonl");
    {
        SimulatedAnalytics sdk(Quick(path));
        const AnalyticsParameter ad[] = {{"Ad_Type", std::string("Banner_Ad")}};
        sdk.LogEvent("ad_impression", ad);
        const AnalyticsParameter level[] = {{"level", std::int64_t{-9007199254740993}}, {"note", std::string("a\"b\\c\nd\x01")}};
        sdk.LogEvent("level_up", level);
        EXPECT_EQ(sdk.events().size(), 2u);
        EXPECT_EQ(sdk.writeFailures(), 0);
    }
    SimulatedAnalytics later(Quick(path));
    later.LogEvent("start_level_3");
    EXPECT_EQ(Lines(path), (std::vector<std::string>{
                               R"({"event":"ad_impression","parameters":{"Ad_Type":"Banner_Ad"}})",
                               R"({"event":"level_up","parameters":{"level":-9007199254740993,"note":"a\"b\\c\nd\u0001"}})",
                               R"({"event":"start_level_3","parameters":{}})",
                           }))
        << "a later run appends to the same file";
}

TEST(SimulatedAnalytics, AnUnwritableFileIsCountedAndTheEventStillKept) {
    TempDir dir;
    SimulatedAnalytics sdk(Quick(dir.File("missing/events.jsonl")));
    sdk.LogEvent("purchase");
    EXPECT_EQ(sdk.writeFailures(), 1);
    EXPECT_EQ(sdk.events().size(), 1u);
}

TEST(SimulatedAnalytics, DestroyingItStopsAHeldCheck) {
    SimulatedAnalytics::Options options = Quick();
    options.holdCheck = true;
    options.checkDuration = std::chrono::hours(1);
    auto sdk = std::make_unique<SimulatedAnalytics>(options);
    bool heard = false;
    sdk->checkCompleted.Subscribe([&](AnalyticsStatus) { heard = true; });
    sdk->CheckDependencies();
    sdk->Poll();
    sdk.reset();
    EXPECT_FALSE(heard);
}

}  // namespace
