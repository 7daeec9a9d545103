#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/settings.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// Settings kept in one SQLite file; every Set is committed before it returns.
class SqliteSettingsStore final : public SettingsStore {
public:
    // Opens the store at path, creating it (mode 0600, missing directories 0700). A file that is
    // not a readable store is moved aside next to it, never deleted, and a fresh store takes its
    // place; when no store can be made there, the settings live in memory for this run.
    static std::unique_ptr<SettingsStore> Open(const std::string& path);
    // $XDG_DATA_HOME/drivetown/<profile>/settings.db (~/.local/share without it).
    static std::string ProfilePath(std::string_view profile);

    SqliteSettingsStore(const SqliteSettingsStore&) = delete;
    SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;
    ~SqliteSettingsStore() override;

    std::optional<SettingValue> Get(std::string_view key) const override;
    void Set(std::string_view key, const SettingValue& value) override;
    void Delete(std::string_view key) override;
    void DeleteAll() override;

    const std::string& path() const { return filePath; }

private:
    struct Opened;
    static Opened TryOpen(const std::string& path);
    SqliteSettingsStore(std::string path, sqlite3* database);
    bool Prepare();
    void Run(sqlite3_stmt* statement, std::string_view what) const;

    std::string filePath;
    sqlite3* db = nullptr;
    sqlite3_stmt* selectValue = nullptr;
    sqlite3_stmt* upsertValue = nullptr;
    sqlite3_stmt* deleteValue = nullptr;
    sqlite3_stmt* deleteEverything = nullptr;
};

}  // namespace engine
