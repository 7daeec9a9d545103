#pragma once
#include <string>

namespace engine {

enum class BuildTarget { Desktop, Android };

struct DeviceInfo {
    std::string uniqueIdentifier;
    // The language's English name, e.g. "Russian", "English", "German"; "Unknown" otherwise.
    std::string systemLanguage = "Unknown";
    std::string appVersion;
    BuildTarget buildTarget = BuildTarget::Desktop;
};

class Device {
public:
    static const DeviceInfo& Info();
    static const std::string& uniqueIdentifier() { return Info().uniqueIdentifier; }
    static const std::string& systemLanguage() { return Info().systemLanguage; }
    static const std::string& appVersion() { return Info().appVersion; }
    static BuildTarget buildTarget() { return Info().buildTarget; }
    // Whether the world runs as a game; false when a tool drives components.
    static bool isPlaying();
};

}  // namespace engine
