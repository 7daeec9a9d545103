/*
 * Keeps settings in an ordered map whose transparent comparator finds a string_view key without
 * building a string; only inserting a new key copies it. Get returns a copy, and deleting an
 * absent key does nothing.
 */
#include "backends/settings_memory.h"

namespace engine {

std::optional<SettingValue> MemorySettingsStore::Get(std::string_view key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void MemorySettingsStore::Set(std::string_view key, const SettingValue& value) {
    auto it = values.find(key);
    if (it == values.end()) {
        values.emplace(std::string(key), value);
    } else {
        it->second = value;
    }
}

void MemorySettingsStore::Delete(std::string_view key) {
    auto it = values.find(key);
    if (it != values.end()) values.erase(it);
}

void MemorySettingsStore::DeleteAll() { values.clear(); }

}  // namespace engine
