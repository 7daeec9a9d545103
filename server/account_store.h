#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <sodium.h>

struct sqlite3;
struct sqlite3_stmt;

namespace gameserver {

// argon2id work factor for new verifiers. Each stored verifier carries its own parameters, so
// raising these later leaves existing accounts readable.
struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
};
inline constexpr PasswordCost kPasswordCost{crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                            crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};

struct Account {
    int userId = 0;
    std::string nickname;
    int skin = 0;
    int pet = -1;
};

enum class SignInOutcome { Created, Verified, WrongPassword, UnknownLogin, StoreError };

struct SignInResult {
    SignInOutcome outcome = SignInOutcome::StoreError;
    Account account;  // set for Created and Verified
};

// Seven lowercase letters, never more than two vowels or two consonants in a row.
std::string GenerateNickname();

// Accounts in one SQLite file. Passwords are never stored: each account keeps an argon2id
// verifier of the password hash the client sends. Every write is committed before it returns.
// Safe to call from several threads: the connection is used under a lock, argon2id outside it.
class AccountStore {
public:
    using NicknameSource = std::function<std::string()>;

    // Opens or creates the file (created with mode 0600; an existing file is made 0600). Empty,
    // with one log line and the file untouched, when it cannot be opened, is not an accounts
    // file (its application id, or tables of another program) or fails SQLite's quick_check.
    static std::unique_ptr<AccountStore> Open(const std::string& path, PasswordCost cost = kPasswordCost,
                                              NicknameSource nicknames = GenerateNickname);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Checks the password of an existing login with argon2id. An unknown login is created
    // when createMissing is set (generated unique nickname, skin 0, pet -1), otherwise it is
    // reported as UnknownLogin.
    SignInResult SignIn(std::string_view login, std::string_view password, bool createMissing);

    // Stores the skin and pet that sign-in answers return.
    bool SaveLook(int userId, int skin, int pet);

private:
    AccountStore(sqlite3* db, PasswordCost cost, NicknameSource nicknames);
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
