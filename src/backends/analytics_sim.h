#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"
#include "platform/analytics.h"

namespace engine {

// An analytics SDK without a network: its start-up check runs on a thread of its own (the one
// piece of the game that does), and the events it is given are kept in order and appended to a
// file the user can read, one JSON object a line:
//   {"event":"ad_impression","parameters":{"Ad_Type":"Banner_Ad"}}
// The check's outcome is raised from Poll, on the main thread.
class SimulatedAnalytics final : public AnalyticsService {
public:
    struct Options {
        // The events file, appended to; empty keeps the events in memory only.
        std::string eventsPath;
        // How long the check takes.
        std::chrono::milliseconds checkDuration{100};
        // The check's outcome when the events file can be written.
        AnalyticsStatus status = AnalyticsStatus::Available;
        // The check does not end before ReleaseCheck().
        bool holdCheck = false;
    };

    struct LoggedEvent {
        std::string name;
        std::vector<AnalyticsParameter> parameters;
    };

    SimulatedAnalytics();
    explicit SimulatedAnalytics(Options options);
    // Stops a check that is still running and waits for its thread.
    ~SimulatedAnalytics() override;
    SimulatedAnalytics(const SimulatedAnalytics&) = delete;
    SimulatedAnalytics& operator=(const SimulatedAnalytics&) = delete;

    void CheckDependencies() override;
    void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters = {}) override;
    void Poll() override;

    // Lets a held check end.
    void ReleaseCheck();
    // Waits until the check's thread has ended (its outcome is raised at the next Poll).
    void WaitForCheck();

    const std::vector<LoggedEvent>& events() const { return logged; }
    // Events that could not be appended to the events file.
    int writeFailures() const { return failedWrites; }
    // One event's line in the events file, without its line feed.
    static std::string JsonLine(const LoggedEvent& event);

    const Options options;

private:
    void RunCheck();
    bool EventsFileWritable() const;

    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    bool stopping = false;
    // The check's result, written by its thread before it sets checkDone.
    AnalyticsStatus outcome = AnalyticsStatus::UnavailableOther;
    std::atomic<bool> checkDone{false};

    bool started = false;
    int reportsDue = 0;
    std::vector<LoggedEvent> logged;
    int failedWrites = 0;
};

// Gives the world a simulated analytics SDK whose events are appended to `eventsPath`.
void AddSimulatedAnalytics(WorldServices& services, std::string eventsPath);

}  // namespace engine
