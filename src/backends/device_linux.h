#pragma once
#include <string>
#include <string_view>

#include "platform/device.h"

namespace engine {

// Device facts of a Linux desktop: identifier, language from the locale, build target Desktop.
DeviceInfo ReadLinuxDevice(std::string appVersion);

// A stable identifier: a hash of the machine id in machineIdFile (never the id itself), or a
// random one kept in dataDirectory when the machine has none.
std::string ReadDeviceIdentifier(const std::string& machineIdFile, const std::string& dataDirectory);
// English name of a POSIX locale's language ("ru_RU.UTF-8" gives "Russian"); "Unknown" otherwise.
std::string LanguageFromLocale(std::string_view locale);

// $XDG_DATA_HOME/drivetown, or ~/.local/share/drivetown without it.
std::string UserDataDirectory();
// Creates the directory and its missing parents; new ones get mode 0700. False on failure.
bool MakePrivateDirectories(const std::string& path);

}  // namespace engine
