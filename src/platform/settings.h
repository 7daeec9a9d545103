#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

// One stored value; a key holds exactly one type.
using SettingValue = std::variant<int, float, std::string>;

// The persistent key-value store behind Settings.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<SettingValue> Get(std::string_view key) const = 0;
    // Every write is committed before it returns.
    virtual void Set(std::string_view key, const SettingValue& value) = 0;
    virtual void Delete(std::string_view key) = 0;
    virtual void DeleteAll() = 0;
};

// The current world's persistent settings. Reading a key as another type than it holds
// gives the default, as does a missing key.
class Settings {
public:
    static int GetInt(std::string_view key, int defaultValue = 0);
    static float GetFloat(std::string_view key, float defaultValue = 0);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static void SetInt(std::string_view key, int value);
    static void SetFloat(std::string_view key, float value);
    static void SetString(std::string_view key, std::string_view value);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
};

}  // namespace engine
