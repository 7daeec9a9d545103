#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/account_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gameserver {

// Accounts in one SQLite file, the default store. The connection is used under a lock.
class SqliteAccountStore final : public AccountStore {
public:
    // Opens or creates the file (created with mode 0600; an existing file is made 0600). Empty,
    // with one log line and the file untouched, when it cannot be opened, is not an accounts
    // file (its application id, or tables of another program) or fails SQLite's quick_check.
    static std::unique_ptr<SqliteAccountStore> Open(const std::string& path, PasswordCost cost = kPasswordCost,
                                                    NicknameSource nicknames = GenerateNickname);
    ~SqliteAccountStore() override;
    SqliteAccountStore(const SqliteAccountStore&) = delete;
    SqliteAccountStore& operator=(const SqliteAccountStore&) = delete;

    SignInResult SignIn(std::string_view login, std::string_view password, bool createMissing) override;
    bool SaveLook(int userId, int skin, int pet) override;

private:
    SqliteAccountStore(sqlite3* db, PasswordCost cost, NicknameSource nicknames);
    bool Prepare();
    SignInResult Create(std::string_view login, std::string_view password);
    bool NicknameTaken(const std::string& nickname, bool& failed);
    bool LoginExists(std::string_view login, bool& failed);
    void LogFailure(const char* what) const;

    std::mutex mutex;  // one statement at a time on the connection
    sqlite3* db;
    PasswordCost cost;
    NicknameSource nicknames;
    sqlite3_stmt* findLogin = nullptr;
    sqlite3_stmt* findNickname = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* updateLook = nullptr;
};

}  // namespace gameserver
