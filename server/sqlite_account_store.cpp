/*
 * Keeps player accounts in SQLite: signs players in by login and password, creates accounts with
 * generated nicknames on request, and stores skin and pet. Open inspects an existing file before
 * changing it, then sets up the table, marks the file and prepares the statements that later calls
 * reuse. SignIn reads the row under the mutex and checks the password after releasing it. For an
 * unknown login it may go on to Create, which comes back to SignIn when another caller made the
 * account first. Sign-ins and look updates share one connection and its statements, so they use
 * them under the mutex.
 */
#include "server/sqlite_account_store.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

namespace gameserver {

namespace {

// Stored in the file's user_version. Open takes a marked file only with exactly this number and
// has no migration step, so raising it alone makes existing files refused.
constexpr int kSchemaVersion = 1;
// "DTAC" in the file header marks an accounts file of this server.
constexpr std::int64_t kApplicationId = 0x44544143;
// Seven letters from these tables give about 10^8 names, so a clash is rare and a few
// retries always find a free one.
constexpr int kNicknameAttempts = 32;

// The UNIQUE constraints settle races between sign-ins: Create relies on the INSERT failing when
// the login or nickname is already there. AUTOINCREMENT keeps the id of a deleted row from being
// given out again. HasAccounts lists the same seven columns, so a change here must be made there
// too.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts ("
    " user_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " login TEXT NOT NULL UNIQUE,"
    " nickname TEXT NOT NULL UNIQUE,"
    " skin INTEGER NOT NULL,"
    " pet INTEGER NOT NULL,"
    " verifier TEXT NOT NULL,"
    " created_at INTEGER NOT NULL)";

// Resets a statement when the scope that used it ends, so it never holds a read lock.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement(statement) {}
    ~StatementUse() {
        // A stepped statement takes no new bindings until it is reset, and a reset alone keeps the
        // old ones, so both calls are needed.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the statement runs. The
// length is passed because a view need not end in a zero byte.
void BindText(sqlite3_stmt* statement, int index, std::string_view value) {
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    // The text is fetched before its length, so the byte count is that of the form returned here.
    // The pointer dies with the next step or reset, hence the copy; a NULL column becomes an empty
    // string.
    const auto* bytes = sqlite3_column_text(statement, column);
    return bytes == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(bytes),
                                          static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

bool Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Open skips creating the file and tightening its mode when this is false, as for ":memory:". The
// empty test comes first because path[0] is read next.
bool IsFilePath(const std::string& path) {
    return !path.empty() && path[0] != ':' && path.rfind("file:", 0) != 0;
}

// SQLite gives its journal files the mode of the database file, so making the file 0600 up
// front keeps the verifiers private.
void CreateFilePrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// A file made by hand or by an older version may be readable by others; it holds verifiers.
// SQLite made its journal files with the same mode on opening, so they follow quietly.
void TightenModes(const std::string& path) {
    struct stat info {};
    // The mask drops the file-type bits. A mode stricter than 0600, such as 0400, is changed as
    // well.
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 0777) == 0600) return;
    if (::chmod(path.c_str(), 0600) != 0) {
        spdlog::warn("Account store {}: mode is {:04o} and cannot be made 0600", path, info.st_mode & 0777);
        return;
    }
    spdlog::warn("Account store {}: mode was {:04o}, now 0600", path, info.st_mode & 0777);
    for (const std::string& journal : {path + "-wal", path + "-shm"}) ::chmod(journal.c_str(), 0600);
}

// The first column of the first row; empty when the statement fails.
std::optional<std::int64_t> QueryInt(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::optional<std::int64_t> value;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

std::string QueryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        value = ColumnText(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

// The accounts table with the columns this version reads.
bool HasAccounts(sqlite3* db) {
    return QueryInt(db,
                    "SELECT count(*) FROM pragma_table_info('accounts') WHERE name IN "
                    "('user_id', 'login', 'nickname', 'skin', 'pet', 'verifier', 'created_at')")
               .value_or(0) == 7;
}

}  // namespace

std::unique_ptr<SqliteAccountStore> SqliteAccountStore::Open(const std::string& path, PasswordCost cost,
                                                             NicknameSource nicknames) {
    if (sodium_init() < 0) {
        spdlog::error("Account store: libsodium could not start");
        return nullptr;
    }
    const bool onDisk = IsFilePath(path);
    struct stat existing {};
    const bool existed = onDisk && ::stat(path.c_str(), &existing) == 0;
    if (onDisk && !existed) CreateFilePrivate(path);
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection; the class mutex takes
    // its place.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        spdlog::error("Account store {}: cannot open: {}", path, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    // From here the store owns the connection, so the early returns below close it through the
    // destructor.
    std::unique_ptr<SqliteAccountStore> store(new SqliteAccountStore(db, cost, std::move(nicknames)));
    sqlite3_busy_timeout(db, 2000);

    // Nothing is written before the file is known to be ours and whole.
    const std::optional<std::int64_t> applicationId = QueryInt(db, "PRAGMA application_id");
    if (!applicationId) {
        spdlog::error("Account store {}: not a database: {}", path, sqlite3_errmsg(db));
        return nullptr;
    }
    const std::string check = QueryText(db, "PRAGMA quick_check(1)");
    // quick_check answers "ok" for a sound file, otherwise the first problem it found. An empty
    // text means the check itself could not run, so the connection's message is logged instead.
    if (check != "ok") {
        spdlog::error("Account store {}: the file is damaged ({}); restore it from a backup or move it aside",
                      path, check.empty() ? sqlite3_errmsg(db) : check);
        return nullptr;
    }
    const std::int64_t userVersion = QueryInt(db, "PRAGMA user_version").value_or(-1);
    const std::int64_t schemaObjects = QueryInt(db, "SELECT count(*) FROM sqlite_master").value_or(-1);
    // A new file has id 0 and no schema objects and passes. Id 0 with version 1 and the seven
    // columns passes as an unmarked accounts file. Id 0 with another program's tables, or a
    // foreign id, is refused.
    if (*applicationId == kApplicationId) {
        if (userVersion != kSchemaVersion) {
            spdlog::error("Account store {}: unknown schema version {}", path, userVersion);
            return nullptr;
        }
    } else if (*applicationId != 0 || (schemaObjects != 0 && !(userVersion == kSchemaVersion && HasAccounts(db)))) {
        // An empty file becomes an accounts file; an accounts file from before the mark gets it.
        spdlog::error("Account store {}: not a drivetown-server accounts file; left as it is", path);
        return nullptr;
    }
    // Left until now so that a file of another program keeps its mode.
    if (existed) TightenModes(path);

    // WAL with full sync: a committed account survives a crash or a power cut.
    if (!Execute(db, "PRAGMA journal_mode=WAL") || !Execute(db, "PRAGMA synchronous=FULL")) {
        spdlog::error("Account store {}: cannot set up: {}", path, sqlite3_errmsg(db));
        return nullptr;
    }
    const std::string mark = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                             "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if (!Execute(db, kSchema) || !Execute(db, mark.c_str()) || !store->Prepare()) {
        spdlog::error("Account store {}: cannot set up: {}", path, sqlite3_errmsg(db));
        return nullptr;
    }
    return store;
}

SqliteAccountStore::SqliteAccountStore(sqlite3* db, PasswordCost cost, NicknameSource nicknames)
    : db(db), cost(cost), nicknames(std::move(nicknames)) {}

SqliteAccountStore::~SqliteAccountStore() {
    // Statements go before the connection, since sqlite3_close refuses one that still has some.
    // Those never prepared are null, which sqlite3_finalize accepts.
    sqlite3_finalize(findLogin);
    sqlite3_finalize(findNickname);
    sqlite3_finalize(insert);
    sqlite3_finalize(updateLook);
    sqlite3_close(db);
}

// Stops at the first statement that fails and leaves the rest null. The INSERT fixes skin 0 and
// pet -1 for new accounts; Create returns the same two values without reading the row back, so
// they must stay equal.
bool SqliteAccountStore::Prepare() {
    const auto prepare = [this](const char* sql, sqlite3_stmt*& statement) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK;
    };
    return prepare("SELECT user_id, nickname, skin, pet, verifier FROM accounts WHERE login = ?1", findLogin) &&
           prepare("SELECT 1 FROM accounts WHERE nickname = ?1", findNickname) &&
           prepare("INSERT INTO accounts (login, nickname, skin, pet, verifier, created_at) "
                   "VALUES (?1, ?2, 0, -1, ?3, ?4)",
                   insert) &&
           prepare("UPDATE accounts SET skin = ?2, pet = ?3 WHERE user_id = ?1", updateLook);
}

// The message belongs to the connection's latest call, so callers still hold the mutex; otherwise
// another thread's error could be logged.
void SqliteAccountStore::LogFailure(const char* what) const {
    spdlog::error("Account store: {}: {}", what, sqlite3_errmsg(db));
}

SignInResult SqliteAccountStore::SignIn(std::string_view login, std::string_view password, bool createMissing) {
    SignInResult result;
    std::string verifier;
    bool found = false;
    {
        std::lock_guard lock(mutex);
        // Declared after the lock and so destroyed before it: the statement is reset while the
        // mutex is still held.
        StatementUse use(findLogin);
        BindText(findLogin, 1, login);
        const int step = sqlite3_step(findLogin);
        if (step == SQLITE_ROW) {
            found = true;
            result.account.userId = static_cast<int>(sqlite3_column_int64(findLogin, 0));
            result.account.nickname = ColumnText(findLogin, 1);
            result.account.skin = sqlite3_column_int(findLogin, 2);
            result.account.pet = sqlite3_column_int(findLogin, 3);
            verifier = ColumnText(findLogin, 4);
        } else if (step != SQLITE_DONE) {
            LogFailure("cannot read an account");
            return result;
        }
    }
    if (!found) {
        if (createMissing) return Create(login, password);
        result.outcome = SignInOutcome::UnknownLogin;
        return result;
    }
    // argon2id runs outside the lock, so several sign-ins are checked at once.
    return CheckPassword(std::move(result.account), verifier, password);
}

// The caller holds the mutex, as for LoginExists. False alone does not mean the name is free:
// `failed` has to be read as well.
bool SqliteAccountStore::NicknameTaken(const std::string& nickname, bool& failed) {
    StatementUse use(findNickname);
    BindText(findNickname, 1, nickname);
    const int step = sqlite3_step(findNickname);
    failed = step != SQLITE_ROW && step != SQLITE_DONE;
    if (failed) LogFailure("cannot look up a nickname");
    return step == SQLITE_ROW;
}

bool SqliteAccountStore::LoginExists(std::string_view login, bool& failed) {
    StatementUse use(findLogin);
    BindText(findLogin, 1, login);
    const int step = sqlite3_step(findLogin);
    failed = step != SQLITE_ROW && step != SQLITE_DONE;
    if (failed) LogFailure("cannot read an account");
    return step == SQLITE_ROW;
}

SignInResult SqliteAccountStore::Create(std::string_view login, std::string_view password) {
    SignInResult result;
    // Hashed before the lock, as argon2id is slow and would hold up other sign-ins. The same login
    // may be created in the meantime, which the INSERT then finds out.
    const std::optional<std::string> verifier = MakeVerifier(password, cost);
    if (!verifier) return result;
    const auto createdAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::unique_lock lock(mutex);
    for (int attempt = 0; attempt < kNicknameAttempts; ++attempt) {
        std::string nickname = nicknames();
        bool failed = false;
        // A failed lookup returns false and so gets past this line; the next one ends the call. An
        // empty name uses up an attempt.
        if (nickname.empty() || NicknameTaken(nickname, failed)) continue;
        if (failed) return result;

        int step = SQLITE_ERROR;
        {
            StatementUse use(insert);
            BindText(insert, 1, login);
            BindText(insert, 2, nickname);
            BindText(insert, 3, *verifier);
            sqlite3_bind_int64(insert, 4, createdAt);
            step = sqlite3_step(insert);
        }
        // This is the primary result code; with extended codes switched on, step would return a
        // more specific number and the test would miss it. Either UNIQUE column can cause it, so
        // LoginExists tells which one it was.
        if (step == SQLITE_CONSTRAINT) {
            // Another sign-in of the same login made the account while this one hashed.
            if (LoginExists(login, failed)) {
                // SignIn locks the same non-recursive mutex itself. Passing false keeps it from
                // calling Create again, so the two cannot go round in circles.
                lock.unlock();
                return SignIn(login, password, false);
            }
            if (failed) return result;
            continue;  // another process took the name meanwhile
        }
        if (step != SQLITE_DONE) {
            LogFailure("cannot create an account");
            return result;
        }
        // The row id is kept per connection, so it is that of this INSERT only while the mutex is
        // held. Its range is tested before it is narrowed to int.
        const sqlite3_int64 userId = sqlite3_last_insert_rowid(db);
        if (userId <= 0 || userId > INT_MAX) {
            spdlog::error("Account store: user ids exhausted");
            return result;
        }
        result.outcome = SignInOutcome::Created;
        result.account = {static_cast<int>(userId), std::move(nickname), 0, -1};
        return result;
    }
    spdlog::error("Account store: no free nickname after {} attempts", kNicknameAttempts);
    return result;
}

bool SqliteAccountStore::SaveLook(int userId, int skin, int pet) {
    std::lock_guard lock(mutex);
    StatementUse use(updateLook);
    sqlite3_bind_int(updateLook, 1, userId);
    sqlite3_bind_int(updateLook, 2, skin);
    sqlite3_bind_int(updateLook, 3, pet);
    // An UPDATE that matches no row also ends with SQLITE_DONE, so true means that the statement
    // ran, not that the user id exists.
    if (sqlite3_step(updateLook) != SQLITE_DONE) {
        LogFailure("cannot store skin and pet");
        return false;
    }
    return true;
}

}  // namespace gameserver
