/*
 * Swaps spdlog's default logger for one that writes into a string stream, and picks the lines of
 * warning level and worse out of that stream on request.
 */
#include "server_test_support.h"


#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace servertest {

LogCapture::LogCapture() : previous(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    // The level name comes first, then a space: the prefix TakeProblems matches. Another order
    // here would leave it finding nothing.
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous); }

std::vector<std::string> LogCapture::TakeProblems() {
    std::vector<std::string> problems;
    std::istringstream all(lines.str());
    for (std::string line; std::getline(all, line);) {
        if (line.starts_with("warning ") || line.starts_with("error ") || line.starts_with("critical ")) {
            problems.push_back(line);
        }
    }
    lines.str({});
    return problems;
}

}  // namespace servertest
