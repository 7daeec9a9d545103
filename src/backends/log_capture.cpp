/*
 * Answers questions about the captured log lines. Text is compared whole and case-sensitively, so
 * a line that merely contains the wanted text does not match.
 */
#include "backends/log_capture.h"

#include <algorithm>

namespace engine {

// Level and text must match on the same line, not on two different ones.
bool CaptureLogSink::Contains(LogLevel level, std::string_view exactText) const {
    return std::any_of(captured.begin(), captured.end(),
                       [&](const LogLine& line) { return line.level == level && line.text == exactText; });
}

int CaptureLogSink::Count(std::string_view exactText) const {
    return static_cast<int>(
        std::count_if(captured.begin(), captured.end(), [&](const LogLine& line) { return line.text == exactText; }));
}

int CaptureLogSink::CountLevel(LogLevel level) const {
    return static_cast<int>(
        std::count_if(captured.begin(), captured.end(), [&](const LogLine& line) { return line.level == level; }));
}

// Copies in the order written, so the result outlives a Clear.
std::vector<std::string> CaptureLogSink::Texts() const {
    std::vector<std::string> texts;
    texts.reserve(captured.size());
    for (const LogLine& line : captured) texts.push_back(line.text);
    return texts;
}

}  // namespace engine
