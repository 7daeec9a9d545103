#pragma once
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "server/account_store.h"

struct pg_conn;
struct pg_result;
using PGresult = pg_result;

namespace gameserver {

// The connection string as it may be logged: user, host, port and database, the password (if
// any) as "***".
std::string MaskedConnectionString(const std::string& conninfo);

// Accounts in PostgreSQL, shared by every server process that opens the same database: one table
// with unique logins and nicknames by unique indexes and user ids from a sequence. Statements are
// prepared once per connection; a lost connection is opened again on the next call.
class PostgresAccountStore final : public AccountStore {
public:
    // Connects and creates the table when missing. Empty, with one log line, when the server
    // cannot be reached or the table cannot be made.
    static std::unique_ptr<PostgresAccountStore> Open(const std::string& conninfo, PasswordCost cost = kPasswordCost,
                                                      NicknameSource nicknames = GenerateNickname);
    ~PostgresAccountStore() override;
    PostgresAccountStore(const PostgresAccountStore&) = delete;
    PostgresAccountStore& operator=(const PostgresAccountStore&) = delete;

    struct Statement;

    SignInResult SignIn(std::string_view login, std::string_view password, bool createMissing) override;
    bool SaveLook(int userId, int skin, int pet) override;

private:
    PostgresAccountStore(std::string conninfo, PasswordCost cost, NicknameSource nicknames);
    // A connection with the table and the statements ready; false (logged) when there is none.
    bool Connected();
    // Runs a prepared statement, once more on a new connection when the old one was lost.
    // Null when there is no connection (logged).
    PGresult* Execute(const Statement& statement, std::span<const std::string_view> values);
    bool Connect();
    bool SetUp();
    void LogFailure(const char* what) const;
    SignInResult Create(std::string_view login, std::string_view password);

    std::mutex mutex;  // one statement at a time on the connection
    std::string conninfo;
    std::string shownConninfo;
    PasswordCost cost;
    NicknameSource nicknames;
    pg_conn* connection = nullptr;
};

}  // namespace gameserver
