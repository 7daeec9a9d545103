/*
 * Keeps accounts in PostgreSQL through one libpq connection, which one mutex guards. Methods that
 * use the connection expect the caller to hold that mutex; the public calls take it and release it
 * around the slow password work. A statement goes through Execute, which opens a new connection
 * when the old one is lost and tries once more. Each new connection runs the schema and prepares
 * the statements again, since prepared statements belong to a session. A sign-in reads the account
 * first, and only a missing login leads on to creation.
 */
#include "server/postgres_account_store.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>

#include <libpq-fe.h>
#include <spdlog/spdlog.h>

namespace gameserver {

// The name identifies the statement within a connection. `params` is also the count handed to
// libpq, so callers must pass that many values.
struct PostgresAccountStore::Statement {
    const char* name;
    const char* sql;
    int params;  // at most 4
};

namespace {

// Seven letters from these tables give about 10^8 names, so a clash is rare and a few
// retries always find a free one.
constexpr int kNicknameAttempts = 32;
// Several servers may start at once on an empty database; the schema is made by one at a time.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4474414301)";
// Can run at each connection: what exists is left as it is. The sequence comes first because the
// column default names it, and its ownership comes after the table because it refers to the
// column. Having no parameters, the whole text can go out in one PQexec call.
constexpr const char* kSchema =
    "CREATE SEQUENCE IF NOT EXISTS accounts_user_id_seq AS integer;"
    "CREATE TABLE IF NOT EXISTS accounts ("
    " user_id integer PRIMARY KEY DEFAULT nextval('accounts_user_id_seq'),"
    " login text NOT NULL,"
    " nickname text NOT NULL,"
    " skin integer NOT NULL,"
    " pet integer NOT NULL,"
    " verifier text NOT NULL,"
    " created_at bigint NOT NULL);"
    "ALTER SEQUENCE accounts_user_id_seq OWNED BY accounts.user_id;"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_login ON accounts (login);"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_nickname ON accounts (nickname);";

// SignIn reads these columns by position, 0 for user_id up to 4 for verifier, so a change of their
// order must be made there too.
constexpr PostgresAccountStore::Statement kFindLogin{"find_login",
                               "SELECT user_id, nickname, skin, pet, verifier FROM accounts WHERE login = $1", 1};
// Either unique index refusing the row gives no row back: the caller tells which one it was.
constexpr PostgresAccountStore::Statement kInsert{"insert_account",
                            "INSERT INTO accounts (login, nickname, skin, pet, verifier, created_at) "
                            "VALUES ($1, $2, 0, -1, $3, $4) ON CONFLICT DO NOTHING RETURNING user_id",
                            4};
// An id that matches no row is not an error to the server: the command succeeds with zero rows
// changed.
constexpr PostgresAccountStore::Statement kUpdateLook{"update_look", "UPDATE accounts SET skin = $2, pet = $3 WHERE user_id = $1", 3};

// Owns one libpq result and frees it at the end of the scope. A null result is allowed: libpq
// reports it as a fatal error, so Is() is false for the success states and callers need no
// separate null check.
class Result {
public:
    explicit Result(PGresult* result) : result(result) {}
    ~Result() { PQclear(result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return result; }
    bool Is(ExecStatusType status) const { return PQresultStatus(result) == status; }
    int Rows() const { return PQntuples(result); }
    // Copies the value out, so it may outlive the result. The row must exist: check Rows() first.
    std::string Text(int row, int column) const {
        return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
    }
    int Int(int row, int column) const { return std::atoi(PQgetvalue(result, row, column)); }

private:
    PGresult* result;
};

// Text parameters with explicit lengths, so a login is data whatever bytes it holds.
PGresult* RunPrepared(pg_conn* connection, const PostgresAccountStore::Statement& statement, std::span<const std::string_view> values) {
    std::array<const char*, 4> data{};
    std::array<int, 4> lengths{};
    for (std::size_t i = 0; i < values.size() && i < data.size(); ++i) {
        data[i] = values[i].data();
        lengths[i] = static_cast<int>(values[i].size());
    }
    // The final 0 asks for results in text form, which Int() relies on when it parses digits.
    return PQexecPrepared(connection, statement.name, statement.params, data.data(), lengths.data(), nullptr, 0);
}

}  // namespace

std::string MaskedConnectionString(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        // The input is not echoed, because a string that cannot be parsed may still contain a
        // password.
        return "(unreadable connection string)";
    }
    std::string user;
    std::string host;
    std::string port;
    std::string dbname;
    bool password = false;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        // libpq lists each option it knows; those without a value are null and must not reach the
        // string assignments.
        if (option->val == nullptr) continue;
        const std::string_view keyword = option->keyword;
        if (keyword == "user") user = option->val;
        // A host name wins over hostaddr in whichever order they come: it overwrites an address,
        // and an address is taken only while no host is set.
        if (keyword == "host" || (keyword == "hostaddr" && host.empty())) host = option->val;
        if (keyword == "port") port = option->val;
        if (keyword == "dbname") dbname = option->val;
        // Notes just that a password exists; its text is not copied.
        if (keyword == "password") password = true;
    }
    // The values were copied into strings above, as this call frees the whole array.
    PQconninfoFree(options);
    std::string shown = "postgresql://";
    if (!user.empty() || password) shown += user + (password ? ":***" : "") + "@";
    shown += host;
    if (!port.empty()) shown += ":" + port;
    if (!dbname.empty()) shown += "/" + dbname;
    return shown;
}

std::unique_ptr<PostgresAccountStore> PostgresAccountStore::Open(const std::string& conninfo, PasswordCost cost,
                                                                 NicknameSource nicknames) {
    // libsodium returns 1 when it was already started, so only a negative value is a failure.
    if (sodium_init() < 0) {
        spdlog::error("Account store: libsodium could not start");
        return nullptr;
    }
    std::unique_ptr<PostgresAccountStore> store(new PostgresAccountStore(conninfo, cost, std::move(nicknames)));
    // Connect expects the mutex held. Declared after the store, the lock is released before a
    // failed store is destroyed along with its mutex.
    std::lock_guard lock(store->mutex);
    if (!store->Connect()) return nullptr;
    spdlog::info("Account store: {}", store->shownConninfo);
    return store;
}

PostgresAccountStore::PostgresAccountStore(std::string conninfo, PasswordCost cost, NicknameSource nicknames)
    : conninfo(std::move(conninfo)),
      shownConninfo(MaskedConnectionString(this->conninfo)),
      cost(cost),
      nicknames(std::move(nicknames)) {}

PostgresAccountStore::~PostgresAccountStore() { PQfinish(connection); }

// Prints the masked string together with the connection's latest error, so call it before another
// command replaces that message.
void PostgresAccountStore::LogFailure(const char* what) const {
    spdlog::error("Account store {}: {}: {}", shownConninfo, what,
                  connection ? PQerrorMessage(connection) : "no connection");
}

// Replaces any old connection. It leaves either a connection with schema and statements in place
// or a null pointer, so later code never meets one that is half set up.
bool PostgresAccountStore::Connect() {
    PQfinish(connection);
    // A server that does not answer fails the request within seconds; the string may set its own.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    // The final 1 makes libpq expand the string given as dbname. Later settings override earlier
    // ones, so the timeout of 3 has to stand before it to act as a default.
    const char* values[] = {"3", conninfo.c_str(), nullptr};
    connection = PQconnectdbParams(keywords, values, 1);
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        LogFailure("cannot connect");
        PQfinish(connection);
        connection = nullptr;
        return false;
    }
    if (!SetUp()) {
        PQfinish(connection);
        connection = nullptr;
        return false;
    }
    return true;
}

bool PostgresAccountStore::SetUp() {
    const auto exec = [this](const char* sql) { return Result(PQexec(connection, sql)).Is(PGRES_COMMAND_OK); };
    // The chain stops at the first failure. The lock belongs to the transaction, so it is taken
    // after BEGIN and released by COMMIT or ROLLBACK. It is a SELECT and returns a row, hence the
    // different status.
    const bool schema = exec("BEGIN") && Result(PQexec(connection, kSchemaLock)).Is(PGRES_TUPLES_OK) &&
                        exec(kSchema) && exec("COMMIT");
    if (!schema) {
        LogFailure("cannot make the accounts table");
        // Follows the log line, because running it would replace the error message being reported.
        exec("ROLLBACK");
        return false;
    }
    for (const Statement& statement : {kFindLogin, kInsert, kUpdateLook}) {
        // With no parameter types given, the server infers them from the columns, so numbers can
        // be sent as text.
        if (!Result(PQprepare(connection, statement.name, statement.sql, statement.params, nullptr))
                 .Is(PGRES_COMMAND_OK)) {
            LogFailure("cannot prepare a statement");
            return false;
        }
    }
    return true;
}

// The caller owns the returned result; null means that no connection could be made.
PGresult* PostgresAccountStore::Execute(const Statement& statement, std::span<const std::string_view> values) {
    if (!Connected()) return nullptr;
    PGresult* result = RunPrepared(connection, statement, values);
    // An SQL error on a live connection is returned as it is; only a lost connection leads to the
    // second try.
    if (PQstatus(connection) == CONNECTION_OK) return result;
    // The server went away (a restart, a fail-over, an idle connection cut): every statement
    // here is safe to send twice, so one new connection gets one more try.
    PQclear(result);
    spdlog::warn("Account store {}: connection lost, connecting again", shownConninfo);
    if (!Connect()) return nullptr;
    return RunPrepared(connection, statement, values);
}

bool PostgresAccountStore::Connected() {
    // The status is what libpq last knew and asks nothing of the server. A cut may show only when
    // a statement is sent, so Execute looks again afterwards.
    if (connection != nullptr && PQstatus(connection) == CONNECTION_OK) return true;
    if (connection != nullptr) spdlog::warn("Account store {}: connection lost, connecting again", shownConninfo);
    return Connect();
}

SignInResult PostgresAccountStore::SignIn(std::string_view login, std::string_view password, bool createMissing) {
    SignInResult result;
    std::string verifier;
    bool found = false;
    {
        std::lock_guard lock(mutex);
        const std::array<std::string_view, 1> values{login};
        // The row is declared after the lock and everything needed is copied out, so both can go
        // before the password is checked.
        const Result row(Execute(kFindLogin, values));
        if (!row.Is(PGRES_TUPLES_OK)) {
            LogFailure("cannot read an account");
            return result;
        }
        found = row.Rows() > 0;
        if (found) {
            result.account = {row.Int(0, 0), row.Text(0, 1), row.Int(0, 2), row.Int(0, 3)};
            verifier = row.Text(0, 4);
        }
    }
    if (!found) {
        // Called with the mutex released, because Create takes it itself.
        if (createMissing) return Create(login, password);
        result.outcome = SignInOutcome::UnknownLogin;
        return result;
    }
    // argon2id runs outside the lock, so several sign-ins are checked at once.
    return CheckPassword(std::move(result.account), verifier, password);
}

SignInResult PostgresAccountStore::Create(std::string_view login, std::string_view password) {
    SignInResult result;
    // The costly hash is made before the lock is taken, so other sign-ins can use the connection
    // meanwhile.
    const std::optional<std::string> verifier = MakeVerifier(password, cost);
    if (!verifier) return result;
    const std::string createdAt = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // A unique_lock, because the path back into SignIn below has to release it early.
    std::unique_lock lock(mutex);
    for (int attempt = 0; attempt < kNicknameAttempts; ++attempt) {
        std::string nickname = nicknames();
        // An empty name uses up an attempt, so a source that yields nothing still ends the loop.
        if (nickname.empty()) continue;
        const std::array<std::string_view, 4> values{login, nickname, *verifier, createdAt};
        const Result inserted(Execute(kInsert, values));
        if (!inserted.Is(PGRES_TUPLES_OK)) {
            LogFailure("cannot create an account");
            return result;
        }
        if (inserted.Rows() == 1) {
            result.outcome = SignInOutcome::Created;
            // The 0 and -1 repeat the skin and pet written in the INSERT statement; change them
            // together.
            result.account = {inserted.Int(0, 0), std::move(nickname), 0, -1};
            return result;
        }
        // No row means that the login or the nickname was taken; looking up the login tells which.
        // This also covers an insert that was stored but whose reply was lost: the second try
        // returns no row and the account is found here.
        const std::array<std::string_view, 1> loginValue{login};
        const Result existing(Execute(kFindLogin, loginValue));
        if (!existing.Is(PGRES_TUPLES_OK)) {
            LogFailure("cannot read an account");
            return result;
        }
        if (existing.Rows() > 0) {
            // Another sign-in of the same login (here or on another server) made the account
            // while this one hashed.
            lock.unlock();
            // The password still has to match the stored verifier. Passing false keeps this from
            // returning to Create, so the two cannot call each other in circles.
            return SignIn(login, password, false);
        }
        // the nickname was taken: draw another
    }
    spdlog::error("Account store: no free nickname after {} attempts", kNicknameAttempts);
    return result;
}

bool PostgresAccountStore::SaveLook(int userId, int skin, int pet) {
    std::lock_guard lock(mutex);
    // The numbers need named strings, since `values` holds only views, which must stay valid
    // through a possible second try.
    const std::string id = std::to_string(userId);
    const std::string skinText = std::to_string(skin);
    const std::string petText = std::to_string(pet);
    const std::array<std::string_view, 3> values{id, skinText, petText};
    if (!Result(Execute(kUpdateLook, values)).Is(PGRES_COMMAND_OK)) {
        LogFailure("cannot store skin and pet");
        return false;
    }
    return true;
}

}  // namespace gameserver
