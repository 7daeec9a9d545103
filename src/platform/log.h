#pragma once
#include <string>
#include <string_view>

namespace engine {

class Object;

enum class LogLevel { Debug, Error };

struct LogLine {
    LogLevel level;
    std::string text;
    // Name of the scene object or component the line concerns; empty without one.
    std::string context;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogLine& line) = 0;
};

// Single-line developer diagnostics of the current world; never shown to players.
class Log {
public:
    static void Debug(std::string_view text, const Object* context = nullptr);
    static void Error(std::string_view text, const Object* context = nullptr);
};

}  // namespace engine
