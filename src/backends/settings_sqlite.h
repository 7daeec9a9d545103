#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// Settings kept in one SQLite file; every Set is committed before it returns. One process at a
// time holds a store: it takes the lock file beside it at opening and keeps it while it lives.
class SqliteSettingsStore final : public SettingsStore {
public:
    // Long enough for an earlier run of the game to finish closing the store.
    static constexpr std::chrono::milliseconds kLockWait{2000};

    struct Opening {
        std::unique_ptr<SettingsStore> store;  // empty only when the profile is in use
        bool profileInUse = false;
    };

    // Opens the store at path, creating it (mode 0600, missing directories 0700). A file that
    // SQLite reports is not a database, or that fails its quick check, is moved aside next to it,
    // never deleted, and a fresh store takes its place; a sound database of another kind is left
    // as it is. When no store can be used there, the settings live in memory for this run. When
    // another process keeps the store for longer than lockWait, nothing is touched or logged and
    // the profile is in use.
    static Opening Open(const std::string& path, std::chrono::milliseconds lockWait = kLockWait);
    // $XDG_DATA_HOME/drivetown/<profile>/settings.db (~/.local/share without it); empty when
    // the name is not a profile name.
    static std::optional<std::string> ProfilePath(std::string_view profile);
    // One path segment: 1 to 64 ASCII letters, digits, '-' and '_'.
    static bool IsProfileName(std::string_view profile);

    SqliteSettingsStore(const SqliteSettingsStore&) = delete;
    SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;
    ~SqliteSettingsStore() override;

    std::optional<SettingValue> Get(std::string_view key) const override;
    void Set(std::string_view key, const SettingValue& value) override;
    void Delete(std::string_view key) override;
    void DeleteAll() override;

    const std::string& path() const { return filePath; }

private:
    struct Attempt;
    static Attempt TryOpen(const std::string& path, std::chrono::milliseconds lockWait);
    SqliteSettingsStore(std::string path, sqlite3* database);
    bool Prepare();
    void Run(sqlite3_stmt* statement, std::string_view what) const;

    std::string filePath;
    sqlite3* db = nullptr;
    int profileLock = -1;
    sqlite3_stmt* selectValue = nullptr;
    sqlite3_stmt* upsertValue = nullptr;
    sqlite3_stmt* deleteValue = nullptr;
    sqlite3_stmt* deleteEverything = nullptr;
};

}  // namespace engine
