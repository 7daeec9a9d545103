#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace engine {

// Keeps every line written to it, for tests that assert exact log texts.
class CaptureLogSink final : public LogSink {
public:
    void Write(const LogLine& line) override { captured.push_back(line); }

    const std::vector<LogLine>& lines() const { return captured; }
    // Whether a line of this level has exactly this text (context not compared).
    bool Contains(LogLevel level, std::string_view exactText) const;
    // Lines of any level with exactly this text.
    int Count(std::string_view exactText) const;
    int CountLevel(LogLevel level) const;
    std::vector<std::string> Texts() const;
    void Clear() { captured.clear(); }

private:
    std::vector<LogLine> captured;
};

}  // namespace engine
