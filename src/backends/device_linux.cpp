/*
 * Gathers what the game wants to know about a Linux machine: a lasting identifier, the user's
 * language and the data directory. ReadLinuxDevice ties these together. The identifier is a hash
 * of the machine id when that is usable, and otherwise a random one kept in the data directory,
 * which is created on demand.
 */
#include "backends/device_linux.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/hash.h"
#include "platform/log.h"

namespace engine {

namespace {

// Both the machine id and the stored identifier must pass this, so an empty or damaged file is
// treated like a missing one.
bool IsHexId(std::string_view id) {
    if (id.size() != 32) return false;
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// Gives an empty string when the file cannot be opened.
std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (file) std::getline(file, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    return line;
}

std::string RandomHexId() {
    std::random_device entropy;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    // Four words of eight hex digits make the 32 that IsHexId asks for when the file is read back.
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = entropy();
        for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) id += kDigits[bits & 0xF];
    }
    return id;
}

bool WritePrivateFile(const std::string& path, const std::string& content) {
    // The mode applies when the file is created; an existing file keeps its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A partial write counts as a failure.
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return written && synced;
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

}  // namespace

std::string ReadDeviceIdentifier(const std::string& machineIdFile, const std::string& dataDirectory) {
    const std::string machineId = FirstLine(machineIdFile);
    // Salted, so the identifier cannot be matched against other programs' view of the machine id.
    if (IsHexId(machineId)) return Hash128::Compute("drivetown device " + machineId).ToString();

    const std::string stored = dataDirectory + "/device-id";
    const std::string kept = FirstLine(stored);
    if (IsHexId(kept)) return kept;
    const std::string fresh = RandomHexId();
    if (!MakePrivateDirectories(dataDirectory) || !WritePrivateFile(stored, fresh + "\n")) {
        Log::Error("Cannot keep the device identifier in " + stored + ": " + std::strerror(errno));
    }
    // Returned even if it could not be stored; the next run would then draw a different one.
    return fresh;
}

std::string LanguageFromLocale(std::string_view locale) {
    // Cuts at the first separator, so "ru_RU.UTF-8" gives "ru" and then "Russian". Without a
    // separator the whole text is the code, and "C" ends as "Unknown".
    const std::size_t end = locale.find_first_of("_.@-");
    std::string code(locale.substr(0, end));
    for (char& c : code) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (code == "ru") return "Russian";
    if (code == "en") return "English";
    if (code == "de") return "German";
    if (code == "uk") return "Ukrainian";
    if (code == "be") return "Belarusian";
    if (code == "fr") return "French";
    if (code == "es") return "Spanish";
    return "Unknown";
}

std::string UserDataDirectory() {
    // XDG asks for a relative value to be ignored.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') {
        return std::string(dataHome) + "/drivetown";
    }
    return HomeDirectory() + "/.local/share/drivetown";
}

bool MakePrivateDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 passes over the leading slash: "/a/b" makes "/a", then "/a/b".
        // Prefixes ending in a slash, from doubled or trailing ones, are skipped.
        at = path.find('/', at + 1);
        const std::string prefix = path.substr(0, at);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    // mkdir also reports EEXIST for a plain file, so the final path is checked to be a directory.
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

DeviceInfo ReadLinuxDevice(std::string appVersion) {
    DeviceInfo info;
    info.uniqueIdentifier = ReadDeviceIdentifier("/etc/machine-id", UserDataDirectory());
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* locale = std::getenv(variable);
        // The first variable that is set and not empty decides, even if its language is unknown.
        if (locale && *locale) {
            info.systemLanguage = LanguageFromLocale(locale);
            break;
        }
    }
    info.appVersion = std::move(appVersion);
    info.buildTarget = BuildTarget::Desktop;
    return info;
}

}  // namespace engine
