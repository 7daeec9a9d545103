#pragma once
#include <memory>

#include "backends/settings_memory.h"
#include "engine/world.h"
#include "platform/log.h"

namespace bench {

// Log lines go nowhere: the benches measure the game, not a console.
struct NullSink final : engine::LogSink {
    void Write(const engine::LogLine&) override {}
};

// A world on a virtual clock with in-memory settings and a silent log.
inline engine::WorldServices QuietServices() {
    engine::WorldServices services;
    services.clock = std::make_unique<engine::VirtualClock>();
    services.settings = std::make_unique<engine::MemorySettingsStore>();
    services.logSinks.push_back(std::make_shared<NullSink>());
    return services;
}

}  // namespace bench
