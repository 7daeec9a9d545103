#include "backends/log_console.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <string>

namespace engine {

namespace {

// Not registered with spdlog's global registry, so any number of worlds can each have one.
std::shared_ptr<spdlog::logger> MakeLogger(const char* name, spdlog::sink_ptr sink) {
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::trace);
    // Each line is out at once, so it interleaves correctly with the other stream.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

}  // namespace

ConsoleLogSink::ConsoleLogSink()
    : out(MakeLogger("drivetown-debug", std::make_shared<spdlog::sinks::stdout_sink_st>())),
      err(MakeLogger("drivetown-error", std::make_shared<spdlog::sinks::stderr_sink_st>())) {}

ConsoleLogSink::~ConsoleLogSink() = default;

void ConsoleLogSink::Write(const LogLine& line) {
    const bool isError = line.level == LogLevel::Error;
    std::string formatted = isError ? "[error] " : "[debug] ";
    formatted += line.text;
    if (!line.context.empty()) formatted += " (" + line.context + ")";
    (isError ? err : out)->log(spdlog::level::info, spdlog::string_view_t(formatted));
}

}  // namespace engine
