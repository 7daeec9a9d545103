#pragma once
#include <memory>

#include "platform/log.h"

namespace spdlog {
class logger;
}

namespace engine {

// Debug lines to stdout, errors to stderr: "[debug] text (context)".
class ConsoleLogSink final : public LogSink {
public:
    ConsoleLogSink();
    ~ConsoleLogSink() override;
    void Write(const LogLine& line) override;

private:
    std::shared_ptr<spdlog::logger> out;
    std::shared_ptr<spdlog::logger> err;
};

}  // namespace engine
