#pragma once
#include <memory>

#include "backends/http_scripted.h"
#include "backends/log_capture.h"
#include "backends/settings_memory.h"
#include "engine/world.h"

// A world on a virtual clock with in-memory settings, the scripted transport and a captured
// log; the pointers stay valid while the world keeps those services.
struct TestWorld {
    engine::VirtualClock* clock = nullptr;
    engine::MemorySettingsStore* settings = nullptr;
    engine::ScriptedHttp* http = nullptr;
    std::shared_ptr<engine::CaptureLogSink> log = std::make_shared<engine::CaptureLogSink>();
    engine::World world;

    // `isPlaying` false makes a world that a tool drives; `device` is what Device reports.
    explicit TestWorld(bool isPlaying = true, engine::DeviceInfo device = {}) : world(Wire(isPlaying, std::move(device))) {}

private:
    engine::WorldServices Wire(bool isPlaying, engine::DeviceInfo device) {
        engine::WorldServices services;
        services.isPlaying = isPlaying;
        services.device = std::move(device);
        auto virtualClock = std::make_unique<engine::VirtualClock>();
        auto memory = std::make_unique<engine::MemorySettingsStore>();
        auto scripted = std::make_unique<engine::ScriptedHttp>();
        clock = virtualClock.get();
        settings = memory.get();
        http = scripted.get();
        services.clock = std::move(virtualClock);
        services.settings = std::move(memory);
        services.http = std::move(scripted);
        services.logSinks.push_back(log);
        return services;
    }
};
