#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sodium.h>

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

// Passwords are never stored: each account keeps an argon2id verifier of the password hash the
// client sends. Empty when argon2id ran out of memory (logged).
std::optional<std::string> MakeVerifier(std::string_view password, PasswordCost cost);
// Verified with the account when the password matches the stored verifier, WrongPassword (and
// no account) otherwise.
SignInResult CheckPassword(Account account, const std::string& verifier, std::string_view password);

// Where the accounts live. Every write is committed before it returns. Safe to call from several
// threads: argon2id runs outside any lock, so several sign-ins are checked at once.
class AccountStore {
public:
    using NicknameSource = std::function<std::string()>;

    virtual ~AccountStore() = default;

    // Checks the password of an existing login with argon2id. An unknown login is created
    // when createMissing is set (generated unique nickname, skin 0, pet -1), otherwise it is
    // reported as UnknownLogin.
    virtual SignInResult SignIn(std::string_view login, std::string_view password, bool createMissing) = 0;

    // Stores the skin and pet that sign-in answers return.
    virtual bool SaveLook(int userId, int skin, int pet) = 0;
};

// "postgresql://..." (or "postgres://...") opens PostgreSQL, anything else is an SQLite file.
// Empty, with a log line, when the store cannot be opened.
std::unique_ptr<AccountStore> OpenAccountStore(const std::string& where, PasswordCost cost = kPasswordCost,
                                               AccountStore::NicknameSource nicknames = GenerateNickname);

}  // namespace gameserver
