#include "backends/settings_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "backends/device_linux.h"
#include "backends/settings_memory.h"
#include "platform/log.h"

namespace engine {

namespace {

constexpr int kSchemaVersion = 1;
enum ValueType : int { kIntValue = 0, kFloatValue = 1, kStringValue = 2 };

// Resets a statement when it goes out of scope, so no read stays open between calls.
struct StatementUse {
    sqlite3_stmt* statement;
    ~StatementUse() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Every row of a one-column query as text; false when the query itself fails.
bool Rows(sqlite3* db, const char* sql, std::vector<std::string>& rows, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* cell = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        rows.emplace_back(cell ? cell : "");
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// Checks that the file is an intact database holding our table, or an empty one (which gets it).
bool CheckOrCreateSchema(sqlite3* db, std::string& problem) {
    std::vector<std::string> integrity;
    if (!Rows(db, "PRAGMA integrity_check", integrity, problem)) return false;
    if (integrity.size() != 1 || integrity[0] != "ok") {
        problem = "integrity check failed: " + (integrity.empty() ? std::string("no answer") : integrity[0]);
        return false;
    }
    std::vector<std::string> version, objects, columns;
    if (!Rows(db, "PRAGMA user_version", version, problem)) return false;
    if (!Rows(db, "SELECT name FROM sqlite_master", objects, problem)) return false;
    if (objects.empty() && version == std::vector<std::string>{"0"}) {
        return Exec(db,
                    "BEGIN IMMEDIATE;"
                    "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
                    "PRAGMA user_version = 1;"
                    "COMMIT;",
                    problem);
    }
    if (!Rows(db, "SELECT name FROM pragma_table_info('settings') ORDER BY cid", columns, problem)) return false;
    if (version != std::vector<std::string>{std::to_string(kSchemaVersion)} ||
        columns != std::vector<std::string>{"key", "type", "value"}) {
        problem = "not a settings store of this game";
        return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Renames without ever replacing an existing file; EEXIST when the target is taken.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target too.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST) return false;
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return stamp;
}

// Moves the file (and any journal SQLite left next to it) to an unused name; empty on failure.
std::string MoveAside(const std::string& path, std::string& error) {
    const std::string base = path + ".corrupt-" + UtcStamp();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        bool sidecarTaken = false;
        for (const char* suffix : {"-journal", "-wal", "-shm"}) sidecarTaken |= Exists(target + suffix);
        if (sidecarTaken) continue;
        if (!RenameNoReplace(path, target)) {
            if (errno == EEXIST) continue;
            error = std::strerror(errno);
            return {};
        }
        // A journal left beside a fresh file would be played back into it.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            if (Exists(path + suffix) && !RenameNoReplace(path + suffix, target + suffix)) {
                error = std::string("cannot move ") + path + suffix + ": " + std::strerror(errno);
                return {};
            }
        }
        return target;
    }
    error = "no unused name";
    return {};
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::unique_ptr<SettingsStore> InMemory(const std::string& message) {
    Log::Error(message + "; settings are kept in memory only");
    return std::make_unique<MemorySettingsStore>();
}

}  // namespace

struct SqliteSettingsStore::Opened {
    std::unique_ptr<SqliteSettingsStore> store;
    bool fileIsBad = false;  // an existing file that is not a usable store
    std::string problem;
};

SqliteSettingsStore::Opened SqliteSettingsStore::TryOpen(const std::string& path) {
    bool createdHere = false;
    if (!Exists(path)) {
        // Made here rather than by SQLite, which would create it world-readable.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return {nullptr, false, std::strerror(errno)};
        if (fd >= 0) ::close(fd);
        createdHere = fd >= 0;
    }
    // Only a file that was there before can be a bad one; failing on our own new file is not.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string problem = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return {nullptr, !createdHere, problem};
    }
    sqlite3_busy_timeout(db, 2000);
    std::string problem;
    if (!CheckOrCreateSchema(db, problem)) {
        sqlite3_close(db);
        return {nullptr, !createdHere, problem};
    }
    std::unique_ptr<SqliteSettingsStore> store(new SqliteSettingsStore(path, db));
    if (!store->Prepare()) {
        problem = sqlite3_errmsg(db);
        return {nullptr, !createdHere, problem};
    }
    return {std::move(store), false, {}};
}

std::unique_ptr<SettingsStore> SqliteSettingsStore::Open(const std::string& path) {
    if (!MakePrivateDirectories(ParentOf(path))) {
        return InMemory("Settings store " + path + " cannot be created (" + std::strerror(errno) + ")");
    }
    Opened first = TryOpen(path);
    if (first.store) return std::move(first.store);
    if (!first.fileIsBad) return InMemory("Settings store " + path + " cannot be created (" + first.problem + ")");

    std::string moveError;
    const std::string movedTo = MoveAside(path, moveError);
    if (movedTo.empty()) {
        return InMemory("Settings store " + path + " is unreadable (" + first.problem + ") and cannot be moved aside (" +
                        moveError + ")");
    }
    Log::Error("Settings store " + path + " is unreadable (" + first.problem + "), moved aside to " + movedTo);
    Opened fresh = TryOpen(path);
    if (fresh.store) return std::move(fresh.store);
    return InMemory("Settings store " + path + " cannot be created (" + fresh.problem + ")");
}

std::string SqliteSettingsStore::ProfilePath(std::string_view profile) {
    return UserDataDirectory() + "/" + std::string(profile.empty() ? "default" : profile) + "/settings.db";
}

SqliteSettingsStore::SqliteSettingsStore(std::string path, sqlite3* database)
    : filePath(std::move(path)), db(database) {}

SqliteSettingsStore::~SqliteSettingsStore() {
    for (sqlite3_stmt* statement : {selectValue, upsertValue, deleteValue, deleteEverything}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

bool SqliteSettingsStore::Prepare() {
    auto prepare = [&](const char* sql, sqlite3_stmt*& statement) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK;
    };
    return prepare("SELECT type, value FROM settings WHERE key = ?1", selectValue) &&
           prepare("INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
                   "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
                   upsertValue) &&
           prepare("DELETE FROM settings WHERE key = ?1", deleteValue) &&
           prepare("DELETE FROM settings", deleteEverything);
}

void SqliteSettingsStore::Run(sqlite3_stmt* statement, std::string_view what) const {
    if (sqlite3_step(statement) != SQLITE_DONE) {
        Log::Error("Settings store " + filePath + ": cannot " + std::string(what) + " (" + sqlite3_errmsg(db) + ")");
    }
}

std::optional<SettingValue> SqliteSettingsStore::Get(std::string_view key) const {
    StatementUse use{selectValue};
    sqlite3_bind_text(selectValue, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(selectValue);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) {
            Log::Error("Settings store " + filePath + ": cannot read " + std::string(key) + " (" + sqlite3_errmsg(db) +
                       ")");
        }
        return std::nullopt;
    }
    const sqlite3_int64 type = sqlite3_column_int64(selectValue, 0);
    const int storage = sqlite3_column_type(selectValue, 1);
    if (type == kStringValue && storage == SQLITE_TEXT) {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(selectValue, 1));
        return SettingValue(std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(selectValue, 1))));
    }
    if (storage != SQLITE_INTEGER) return std::nullopt;
    const sqlite3_int64 number = sqlite3_column_int64(selectValue, 1);
    if (type == kIntValue && number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
        return SettingValue(static_cast<int>(number));
    }
    if (type == kFloatValue && number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()) {
        return SettingValue(std::bit_cast<float>(static_cast<std::uint32_t>(number)));
    }
    return std::nullopt;
}

void SqliteSettingsStore::Set(std::string_view key, const SettingValue& value) {
    StatementUse use{upsertValue};
    sqlite3_bind_text(upsertValue, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (const int* number = std::get_if<int>(&value)) {
        sqlite3_bind_int(upsertValue, 2, kIntValue);
        sqlite3_bind_int64(upsertValue, 3, *number);
    } else if (const float* real = std::get_if<float>(&value)) {
        // The bit pattern, not a REAL: it reads back exactly, NaN included (SQLite stores NaN as NULL).
        sqlite3_bind_int(upsertValue, 2, kFloatValue);
        sqlite3_bind_int64(upsertValue, 3, std::bit_cast<std::uint32_t>(*real));
    } else {
        const std::string& textValue = std::get<std::string>(value);
        sqlite3_bind_int(upsertValue, 2, kStringValue);
        sqlite3_bind_text(upsertValue, 3, textValue.data(), static_cast<int>(textValue.size()), SQLITE_STATIC);
    }
    Run(upsertValue, "write " + std::string(key));
}

void SqliteSettingsStore::Delete(std::string_view key) {
    StatementUse use{deleteValue};
    sqlite3_bind_text(deleteValue, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    Run(deleteValue, "delete " + std::string(key));
}

void SqliteSettingsStore::DeleteAll() {
    StatementUse use{deleteEverything};
    Run(deleteEverything, "delete all settings");
}

}  // namespace engine
