#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <string>

#include "backends/settings_sqlite.h"
#include "platform/settings.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace {

using engine::SettingValue;
using engine::SqliteSettingsStore;

constexpr int kWrites = 10'000;
constexpr int kCounters = 8;

// Write i either makes a key of its own, which must stay, or overwrites one of a few counters,
// whose value tells which write it was. The counters take turns at the three value types.
bool MakesOwnKey(int i) { return i % 4 == 0; }
std::string OwnKey(int i) { return "Entry" + std::to_string(i); }
std::string CounterKey(int i) { return "Counter" + std::to_string(i % kCounters); }

SettingValue ValueOf(int i) {
    if (MakesOwnKey(i)) return std::string("value of write ") + std::to_string(i);
    switch (i % kCounters % 3) {
        case 0: return i;
        case 1: return static_cast<float>(i);  // exact: every write number is below 2^24
        default: return std::to_string(i);
    }
}

// The write a counter's stored value came from, or -1 when it holds none of ours.
int WriteOf(const SettingValue& value) {
    if (const int* number = std::get_if<int>(&value)) return *number;
    if (const float* real = std::get_if<float>(&value)) return static_cast<int>(*real);
    try {
        return std::stoi(std::get<std::string>(value));
    } catch (...) {
        return -1;
    }
}

// A child that makes every write through the store and, once Set has returned, sends the
// number of the write down the pipe. Never returns.
[[noreturn]] void WriteUntilKilled(const std::string& path, int reportFd) {
    auto opening = SqliteSettingsStore::Open(path);
    if (!dynamic_cast<SqliteSettingsStore*>(opening.store.get())) ::_exit(2);
    for (int i = 0; i < kWrites; ++i) {
        opening.store->Set(MakesOwnKey(i) ? OwnKey(i) : CounterKey(i), ValueOf(i));
        const std::int32_t committed = i;
        if (::write(reportFd, &committed, sizeof committed) != sizeof committed) ::_exit(3);
    }
    ::_exit(0);
}

// Reads write numbers until `count` have arrived or the pipe ends (count 0: to its end); the
// last one read, or -1 when there was none. The child runs ahead of what has been read, so
// after the kill the rest of the pipe is read too.
int ReadCommitted(int fd, int count, int last = -1) {
    for (int seen = 0; count == 0 || seen < count; ++seen) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 60'000) <= 0) break;
        std::int32_t committed = 0;
        if (::read(fd, &committed, sizeof committed) != sizeof committed) break;
        last = committed;
    }
    return last;
}

// One writer per kill point, all running at once; each is killed once the parent has read the
// number of committed writes it waits for.
struct Writer {
    Writer(int killPoint) : killAfter(killPoint) {}  // implicit: the writers are written as their kill points
    int killAfter;
    TempDir dir;
    pid_t pid = -1;
    int reports = -1;
    int reachedBeforeKill = -1;
    int lastCommitted = -1;
    int status = 0;

    std::string Path() const { return dir.File("profile/settings.db"); }
    // A writer left behind by a failed step is not left running.
    ~Writer() {
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        if (reports >= 0) ::close(reports);
    }
};

TEST(SqliteSettingsStoreKilled, KeepsEveryWriteCommittedBeforeTheKill) {
    // Every write waits for the disk, so the kill points stay early in the 10,000.
    Writer writers[] = {1, 200, 700, 1'500};
    for (Writer& writer : writers) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        writer.pid = ::fork();
        ASSERT_GE(writer.pid, 0);
        if (writer.pid == 0) {
            ::close(report[0]);
            WriteUntilKilled(writer.Path(), report[1]);
        }
        ::close(report[1]);
        writer.reports = report[0];
    }
    // The pipe holds every report a writer can make, so none waits for the parent.
    for (Writer& writer : writers) {
        writer.reachedBeforeKill = ReadCommitted(writer.reports, writer.killAfter);
        ::kill(writer.pid, SIGKILL);  // most likely in the middle of a write
        ASSERT_EQ(::waitpid(writer.pid, &writer.status, 0), writer.pid);
        writer.pid = -1;
        writer.lastCommitted = ReadCommitted(writer.reports, 0, writer.reachedBeforeKill);
        ::close(writer.reports);
        writer.reports = -1;
    }

    for (Writer& writer : writers) {
        SCOPED_TRACE("killed after " + std::to_string(writer.killAfter) + " committed writes");
        const int lastCommitted = writer.lastCommitted;
        ASSERT_GE(writer.reachedBeforeKill, writer.killAfter - 1);
        ASSERT_TRUE(WIFSIGNALED(writer.status) && WTERMSIG(writer.status) == SIGKILL)
            << "the writer finished before the kill";
        ASSERT_LT(lastCommitted, kWrites - 1);

        TestWorld w;  // collects what opening logs
        auto reopened = SqliteSettingsStore::Open(writer.Path());
        ASSERT_NE(dynamic_cast<SqliteSettingsStore*>(reopened.store.get()), nullptr) << "the store did not open";
        EXPECT_TRUE(w.log->lines().empty()) << "the store was not taken for a damaged one";

        std::map<std::string, int> lastCounterWrite;
        int lostOwnKeys = 0;
        for (int i = 0; i <= lastCommitted; ++i) {
            if (MakesOwnKey(i)) {
                lostOwnKeys += reopened.store->Get(OwnKey(i)) != ValueOf(i);
            } else {
                lastCounterWrite[CounterKey(i)] = i;
            }
        }
        EXPECT_EQ(lostOwnKeys, 0);
        for (const auto& [key, write] : lastCounterWrite) {
            const std::optional<SettingValue> stored = reopened.store->Get(key);
            ASSERT_TRUE(stored.has_value()) << key;
            EXPECT_EQ(stored->index(), ValueOf(write).index()) << key;
            // The write in progress at the kill may have committed without being reported.
            EXPECT_GE(WriteOf(*stored), write) << key;
            EXPECT_LE(WriteOf(*stored), write + kCounters) << key;
        }
        // Of the writes after the last reported one, at most the one in progress landed.
        int laterKeys = 0;
        for (int i = lastCommitted + 1; i < kWrites; ++i) {
            if (MakesOwnKey(i)) laterKeys += reopened.store->Get(OwnKey(i)).has_value();
        }
        EXPECT_LE(laterKeys, 1);
        // The store still takes writes.
        reopened.store->Set("AfterTheKill", 1);
        EXPECT_EQ(reopened.store->Get("AfterTheKill"), SettingValue(1));
    }
}

}  // namespace
