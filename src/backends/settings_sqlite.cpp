/*
 * Stores settings in a one-table SQLite file that one process at a time may hold. Open takes a
 * lock file first, then lets TryOpen open and check the database; the Verdict that comes back
 * decides between using the store, moving a damaged file aside and trying once more, reporting the
 * profile as in use, or falling back to memory. Get, Set, Delete and DeleteAll then run four
 * statements prepared once at opening, each reset after use. The lock descriptor passes to the
 * store, which closes it only after the database.
 */
#include "backends/settings_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include "backends/device_linux.h"
#include "backends/settings_memory.h"
#include "platform/log.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr int kSchemaVersion = 1;
constexpr std::size_t kLongestProfileName = 64;
constexpr auto kLockPoll = 10ms;
// These numbers are written to the type column of existing files, so changing or reusing one would
// misread stored settings.
enum ValueType : int { kIntValue = 0, kFloatValue = 1, kStringValue = 2 };

// Resets a statement when it goes out of scope, so no read stays open between calls.
struct StatementUse {
    sqlite3_stmt* statement;
    ~StatementUse() {
        sqlite3_reset(statement);
        // Text is bound as SQLITE_STATIC and points into the caller's strings, so no binding may
        // outlive the call.
        sqlite3_clear_bindings(statement);
    }
};

// What a failing SQLite call says about the file: only damage justifies moving it aside.
enum class Verdict { Sound, InUse, Damaged, Foreign, Failed };

Verdict FromCode(int rc) {
    // The low byte is the primary result code, so extended codes fold into it:
    // SQLITE_BUSY_SNAPSHOT, 517, gives 5, which is SQLITE_BUSY.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Verdict::InUse;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return Verdict::Damaged;
        // A full disk or an I/O error proves nothing about the content, so it must not lead to the
        // file being moved.
        default:
            return Verdict::Failed;
    }
}

int Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return rc;
}

// Every row of a one-column query as text; SQLITE_DONE when the query ran to its end.
int Rows(sqlite3* db, const char* sql, std::vector<std::string>& rows, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return rc;
    }
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* cell = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        rows.emplace_back(cell ? cell : "");
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rc;
}

// Runs inside the caller's write transaction and leaves ending it to the caller. It looks for
// damage first, then for an empty file, then at the table's shape; problem is set whenever the
// verdict is not Sound.
Verdict CheckOrCreateSchemaInTransaction(sqlite3* db, std::string& problem) {
    std::vector<std::string> check, version, objects, columns;
    if (const int rc = Rows(db, "PRAGMA quick_check", check, problem); rc != SQLITE_DONE) return FromCode(rc);
    if (check != std::vector<std::string>{"ok"}) {
        problem = "quick check failed: " + (check.empty() ? std::string("no answer") : check[0]);
        return Verdict::Damaged;
    }
    if (const int rc = Rows(db, "PRAGMA user_version", version, problem); rc != SQLITE_DONE) return FromCode(rc);
    if (const int rc = Rows(db, "SELECT name FROM sqlite_master", objects, problem); rc != SQLITE_DONE) {
        return FromCode(rc);
    }
    // No objects and version 0 is what a new zero-byte file looks like, such as the one TryOpen
    // makes. An empty database with another version is not claimed: it falls through, yields no
    // columns and ends as Foreign.
    if (objects.empty() && version == std::vector<std::string>{"0"}) {
        const int rc = Exec(db,
                            "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
                            "PRAGMA user_version = 1;",
                            problem);
        return rc == SQLITE_OK ? Verdict::Sound : FromCode(rc);
    }
    if (const int rc = Rows(db, "SELECT name FROM pragma_table_info('settings') ORDER BY cid", columns, problem);
        rc != SQLITE_DONE) {
        return FromCode(rc);
    }
    const bool ourColumns = columns == std::vector<std::string>{"key", "type", "value"};
    if (ourColumns && version == std::vector<std::string>{std::to_string(kSchemaVersion)}) return Verdict::Sound;
    // With matching columns and user_version 2, the text ends in "(schema 2)".
    problem = ourColumns && version.size() == 1 ? "a store of another version of this game (schema " + version[0] + ")"
                                                : "not a settings store of this game";
    return Verdict::Foreign;
}

// Checks that the file is a sound database holding our table, or an empty one (which gets it).
// Check and creation share one write transaction, so whoever else writes meanwhile is a busy
// lock, never a half-made schema.
Verdict CheckOrCreateSchema(sqlite3* db, std::string& problem) {
    if (const int rc = Exec(db, "BEGIN IMMEDIATE", problem); rc != SQLITE_OK) return FromCode(rc);
    Verdict verdict = CheckOrCreateSchemaInTransaction(db, problem);
    if (verdict == Verdict::Sound) {
        // A commit can fail too, for instance as busy while another connection reads; the
        // transaction is then still open and is rolled back below.
        if (const int rc = Exec(db, "COMMIT", problem); rc != SQLITE_OK) verdict = FromCode(rc);
    }
    if (verdict != Verdict::Sound) {
        // The rollback's own error goes to a separate string so that problem keeps the first
        // cause.
        std::string ignored;
        Exec(db, "ROLLBACK", ignored);
    }
    return verdict;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Renames without ever replacing an existing file; EEXIST when the target is taken.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean the flag or the call is not supported; other errors, EEXIST among them,
    // reach the caller through errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target too.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST) return false;
    // Where links do not work either, a plain rename would overwrite the target, so it is looked
    // for first. The two steps are not atomic and rely on the profile lock that Open holds.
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
    // Two moves within one second share a stamp, so later tries append -1, -2 and so on up to
    // -999.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // A name counts as unused only if its sidecar names are free as well, because the journals
        // must follow the database under the new name.
        bool sidecarTaken = false;
        for (const char* suffix : {"-journal", "-wal", "-shm"}) sidecarTaken |= Exists(target + suffix);
        if (sidecarTaken) continue;
        // The database goes first. If a journal then cannot follow, the empty result makes Open
        // fall back to memory instead of creating a fresh file beside that journal.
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

// Holds the lock file at lockPath, waiting up to `wait` for another process to let it go;
// -1 on failure, with errno EWOULDBLOCK when the other process kept it.
int HoldLock(const std::string& lockPath, std::chrono::milliseconds wait) {
    // O_NOFOLLOW refuses a symbolic link as the lock file, and O_CLOEXEC keeps a program started
    // later from inheriting the descriptor and with it the lock.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Polls because a blocking flock has no timeout.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const auto now = std::chrono::steady_clock::now();
        if (error != EINTR && (error != EWOULDBLOCK || now >= deadline)) {
            ::close(fd);
            // close may change errno, and Open uses it to tell a lock that is still held from a
            // real failure.
            errno = error;
            return -1;
        }
        // With 3 ms left the wait is 3 ms rather than 10, so a last try falls right at the
        // deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, kLockPoll));
    }
    return fd;
}

SqliteSettingsStore::Opening InMemory(const std::string& message) {
    Log::Error(message + "; settings are kept in memory only");
    return {std::make_unique<MemorySettingsStore>(), false};
}

}  // namespace

// What TryOpen found: store is set only with Sound, and problem gives the reason otherwise.
struct SqliteSettingsStore::Attempt {
    std::unique_ptr<SqliteSettingsStore> store;
    Verdict verdict = Verdict::Failed;
    std::string problem;
};

SqliteSettingsStore::Attempt SqliteSettingsStore::TryOpen(const std::string& path, std::chrono::milliseconds lockWait) {
    bool createdHere = false;
    if (!Exists(path)) {
        // Made here rather than by SQLite, which would create it world-readable.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return {nullptr, Verdict::Failed, std::strerror(errno)};
        if (fd >= 0) ::close(fd);
        createdHere = fd >= 0;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string problem = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return {nullptr, Verdict::Failed, problem};
    }
    // This wait for SQLite's own locks comes on top of the one for the lock file, so opening may
    // take longer than lockWait. It stays in force for later reads and writes.
    sqlite3_busy_timeout(db, static_cast<int>(lockWait.count()));
    std::string problem;
    Verdict verdict = CheckOrCreateSchema(db, problem);
    if (verdict != Verdict::Sound) {
        sqlite3_close(db);
        // Only a file that was there before can be a damaged one; failing on our own new file is not.
        if (createdHere && verdict == Verdict::Damaged) verdict = Verdict::Failed;
        return {nullptr, verdict, problem};
    }
    std::unique_ptr<SqliteSettingsStore> store(new SqliteSettingsStore(path, db));
    // The message is copied into the result before the store's destructor closes db.
    if (!store->Prepare()) return {nullptr, Verdict::Failed, sqlite3_errmsg(db)};
    return {std::move(store), Verdict::Sound, {}};
}

SqliteSettingsStore::Opening SqliteSettingsStore::Open(const std::string& path, std::chrono::milliseconds lockWait) {
    if (!MakePrivateDirectories(ParentOf(path))) {
        return InMemory("Settings store " + path + " cannot be created (" + std::strerror(errno) + ")");
    }
    // Held from before the first look at the file, so that checking it, moving it aside and
    // making a fresh one are never raced by another process on the same profile.
    const int lock = HoldLock(path + ".lock", lockWait);
    if (lock < 0) {
        if (errno == EWOULDBLOCK) return {nullptr, true};
        return InMemory("Settings store " + path + " cannot be locked (" + std::strerror(errno) + ")");
    }
    Attempt opened = TryOpen(path, lockWait);
    if (opened.verdict == Verdict::Damaged) {
        std::string moveError;
        const std::string movedTo = MoveAside(path, moveError);
        if (movedTo.empty()) {
            ::close(lock);
            return InMemory("Settings store " + path + " is unreadable (" + opened.problem +
                            ") and cannot be moved aside (" + moveError + ")");
        }
        Log::Error("Settings store " + path + " is unreadable (" + opened.problem + "), moved aside to " + movedTo);
        // One retry only: whatever goes wrong with the fresh file is handled by the switch below,
        // without moving files again.
        opened = TryOpen(path, lockWait);
    }
    if (opened.verdict == Verdict::Sound) {
        // From here the store owns the lock and its destructor closes it; the other ways out close
        // it in this function.
        opened.store->profileLock = lock;
        return {std::move(opened.store), false};
    }
    ::close(lock);
    switch (opened.verdict) {
        case Verdict::InUse:
            return {nullptr, true};
        case Verdict::Foreign:
            return InMemory("Settings store " + path + " is " + opened.problem + " and is left as it is");
        default:
            return InMemory("Settings store " + path + " cannot be opened (" + opened.problem + ")");
    }
}

std::optional<std::string> SqliteSettingsStore::ProfilePath(std::string_view profile) {
    // The check comes first because the name becomes a directory: it admits neither '/' nor '.',
    // so the path stays below the user data directory.
    if (!IsProfileName(profile)) return std::nullopt;
    return UserDataDirectory() + "/" + std::string(profile) + "/settings.db";
}

bool SqliteSettingsStore::IsProfileName(std::string_view profile) {
    if (profile.empty() || profile.size() > kLongestProfileName) return false;
    // ASCII by hand: std::isalnum follows the locale.
    return std::all_of(profile.begin(), profile.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

SqliteSettingsStore::SqliteSettingsStore(std::string path, sqlite3* database)
    : filePath(std::move(path)), db(database) {}

SqliteSettingsStore::~SqliteSettingsStore() {
    // Finalized before sqlite3_close, which refuses to close while statements remain. Prepare
    // stops at its first failure and leaves the rest null, which sqlite3_finalize accepts.
    for (sqlite3_stmt* statement : {selectValue, upsertValue, deleteValue, deleteEverything}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    if (profileLock >= 0) ::close(profileLock);  // after the close, so the next holder finds every write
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

// For statements that return no rows. A failure is logged, not returned, so Set and Delete give
// their callers no sign of it.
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
        // The length comes from SQLite, not from a terminator, so zero bytes inside the text do
        // not cut it short.
        return SettingValue(std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(selectValue, 1))));
    }
    // Both remaining types need an integer cell; where type and storage disagree, the key reads as
    // if it were missing.
    if (storage != SQLITE_INTEGER) return std::nullopt;
    const sqlite3_int64 number = sqlite3_column_int64(selectValue, 1);
    if (type == kIntValue && number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
        return SettingValue(static_cast<int>(number));
    }
    // 1.0f is stored as 1065353216 (0x3F800000) and -1.0f as 3212836864 (0xBF800000), so valid
    // patterns fill the whole unsigned 32-bit range and are never negative.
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
