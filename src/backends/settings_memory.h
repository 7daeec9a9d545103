#pragma once
#include <functional>
#include <map>
#include <string>

#include "platform/settings.h"

namespace engine {

// Settings that live as long as the process: the default for tests and tools.
class MemorySettingsStore final : public SettingsStore {
public:
    std::optional<SettingValue> Get(std::string_view key) const override;
    void Set(std::string_view key, const SettingValue& value) override;
    void Delete(std::string_view key) override;
    void DeleteAll() override;

    std::size_t size() const { return values.size(); }

private:
    std::map<std::string, SettingValue, std::less<>> values;
};

}  // namespace engine
