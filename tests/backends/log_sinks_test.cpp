/*
 * Checks the two places log lines can go: a sink that keeps them in memory for tests, and one that
 * prints them to the console. The first is reached through the Log calls in a world, the second by
 * writing lines to it directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/log_capture.h"
#include "backends/log_console.h"
#include "engine/world.h"
#include "platform/log.h"
#include "support/test_world.h"

namespace {

using engine::LogLevel;

TEST(CaptureLogSink, KeepsExactLinesWithLevelAndContext) {
    TestWorld w;
    engine::GameObject* car = w.world.CreateObject("PlayerCar");
    engine::Log::Debug("Joined room 3");
    engine::Log::Error("Datas too short: x", car);
    // Logged twice to show that repeats are kept as separate lines rather than merged.
    engine::Log::Debug("Joined room 3");

    EXPECT_EQ(w.log->Texts(), (std::vector<std::string>{"Joined room 3", "Datas too short: x", "Joined room 3"}));
    EXPECT_TRUE(w.log->Contains(LogLevel::Error, "Datas too short: x"));
    EXPECT_FALSE(w.log->Contains(LogLevel::Debug, "Datas too short: x"));
    // Contains compares the whole text, so a mere beginning of a logged line does not match.
    EXPECT_FALSE(w.log->Contains(LogLevel::Error, "Datas too short"));
    EXPECT_EQ(w.log->Count("Joined room 3"), 2);
    EXPECT_EQ(w.log->CountLevel(LogLevel::Error), 1);
    EXPECT_EQ(w.log->lines()[1].context, "PlayerCar");
    w.log->Clear();
    EXPECT_TRUE(w.log->lines().empty());
}

TEST(ConsoleLogSink, DebugToStdoutErrorsToStderr) {
    engine::ConsoleLogSink sink;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // An empty context prints no parentheses; the error line below has one and ends with it.
    sink.Write({LogLevel::Debug, "Config received", ""});
    sink.Write({LogLevel::Error, "Bad answer", "ServerManager"});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[debug] Config received\n");
    EXPECT_EQ(err, "[error] Bad answer (ServerManager)\n");
}

}  // namespace
