/*
 * Keeps analytics events in memory, appends them to a file if a path is set, and runs a start-up
 * check on a worker thread. CheckDependencies starts the worker once, RunCheck stores its outcome,
 * and Poll raises it on the caller's thread. The mutex guards the stop and release flags,
 * checkDone hands over the outcome, and the remaining state belongs to the calling thread.
 */
#include "backends/analytics_sim.h"

#include <cstdio>
#include <fstream>
#include <utility>

namespace engine {

namespace {

void AppendJsonText(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

SimulatedAnalytics::SimulatedAnalytics() : SimulatedAnalytics(Options{}) {}

SimulatedAnalytics::SimulatedAnalytics(Options given) : options(std::move(given)) {}

SimulatedAnalytics::~SimulatedAnalytics() {
    {
        std::lock_guard lock(mutex);
        // Set under the lock, so the worker cannot miss it between testing the flag and going to
        // sleep.
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

void SimulatedAnalytics::CheckDependencies() {
    if (started) {
        // Asked again: the same outcome once it is known; a running check answers everyone.
        if (checkDone.load(std::memory_order_acquire)) ++reportsDue;
        return;
    }
    started = true;
    reportsDue = 1;
    worker = std::thread([this] { RunCheck(); });
}

void SimulatedAnalytics::RunCheck() {
    {
        std::unique_lock lock(mutex);
        // Waits out the duration, but wakes at once when the object is being destroyed.
        wake.wait_for(lock, options.checkDuration, [this] { return stopping; });
        if (options.holdCheck) wake.wait(lock, [this] { return stopping || released; });
        if (stopping) return;
    }
    outcome = EventsFileWritable() ? options.status : AnalyticsStatus::UnavailablePermission;
    // The release store comes after outcome is written and pairs with the acquire in Poll, so Poll
    // reads a finished value.
    checkDone.store(true, std::memory_order_release);
}

bool SimulatedAnalytics::EventsFileWritable() const {
    if (options.eventsPath.empty()) return true;
    // Append mode creates a missing file but leaves existing events alone.
    std::ofstream file(options.eventsPath, std::ios::app);
    return file.good();
}

void SimulatedAnalytics::ReleaseCheck() {
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
}

void SimulatedAnalytics::WaitForCheck() {
    // A held check must be released first, or this waits forever.
    if (worker.joinable()) worker.join();
}

void SimulatedAnalytics::Poll() {
    if (reportsDue == 0 || !checkDone.load(std::memory_order_acquire)) return;
    // A handler that asks again during Raise adds a report to this same loop.
    for (; reportsDue > 0; --reportsDue) checkCompleted.Raise(outcome);
}

void SimulatedAnalytics::LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
    LoggedEvent event{std::string(name), {parameters.begin(), parameters.end()}};
    if (!options.eventsPath.empty()) {
        std::ofstream file(options.eventsPath, std::ios::app);
        file << JsonLine(event) << '\n';
        file.flush();
        // A failed write is counted, and the event is still kept in memory.
        if (!file) ++failedWrites;
    }
    logged.push_back(std::move(event));
}

std::string SimulatedAnalytics::JsonLine(const LoggedEvent& event) {
    std::string line = "{\"event\":";
    AppendJsonText(line, event.name);
    line += ",\"parameters\":{";
    bool first = true;
    for (const AnalyticsParameter& parameter : event.parameters) {
        if (!first) line += ',';
        first = false;
        AppendJsonText(line, parameter.name);
        line += ':';
        if (const auto* text = std::get_if<std::string>(&parameter.value)) {
            AppendJsonText(line, *text);
        } else {
            line += std::to_string(std::get<std::int64_t>(parameter.value));
        }
    }
    return line + "}}";
}

void AddSimulatedAnalytics(WorldServices& services, std::string eventsPath) {
    SimulatedAnalytics::Options options;
    options.eventsPath = std::move(eventsPath);
    services.analytics = std::make_unique<SimulatedAnalytics>(std::move(options));
}

}  // namespace engine
