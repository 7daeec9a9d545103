/*
 * Makes nicknames and password verifiers, turns a password check into a sign-in result, and opens
 * PostgreSQL or SQLite by how the address begins. A verifier from MakeVerifier is what
 * CheckPassword later tests a password against.
 */
#include "server/account_store.h"

#include <cstdint>
#include <utility>

#include <spdlog/spdlog.h>

#include "server/argon2id.h"
#include "server/postgres_account_store.h"
#include "server/sqlite_account_store.h"

namespace gameserver {

std::string GenerateNickname() {
    // Letters listed twice come up twice as often: a, e and o each have 2 chances in 10, the
    // others 1 in 10.
    static constexpr std::string_view kVowels = "aaweeyuioo";
    static constexpr std::string_view kConsonants = "qrtpsdghjklzxcvbm";
    std::string nickname;
    bool lastWasVowel = true;
    int run = 0;
    for (int i = 0; i < 7; ++i) {
        // After two letters of one kind the switch is forced, otherwise it is an even chance. With
        // run at 0 the first letter may be of either kind.
        if (run == 2 || randombytes_uniform(2) == 1) {
            lastWasVowel = !lastWasVowel;
            run = 0;
        }
        const std::string_view table = lastWasVowel ? kVowels : kConsonants;
        nickname += table[randombytes_uniform(static_cast<std::uint32_t>(table.size()))];
        ++run;
    }
    return nickname;
}

std::optional<std::string> MakeVerifier(std::string_view password, PasswordCost cost) {
    // The verifier libsodium's crypto_pwhash_argon2id_str would write, in a kept work area.
    std::optional<std::string> verifier;
    // The casts below would cut off larger values, so those are refused first. The limit is in
    // bytes and argon2 counts KiB: 67108864 becomes 65536.
    if (cost.opsLimit >= 1 && cost.opsLimit <= UINT32_MAX && cost.memLimit / 1024 <= UINT32_MAX) {
        verifier = MakeArgon2idVerifier(password, static_cast<std::uint32_t>(cost.opsLimit),
                                        static_cast<std::uint32_t>(cost.memLimit / 1024));
    }
    if (!verifier) spdlog::error("Account store: argon2id ran out of memory");
    return verifier;
}

SignInResult CheckPassword(Account account, const std::string& verifier, std::string_view password) {
    if (!VerifyArgon2id(verifier, password)) {
        return {SignInOutcome::WrongPassword, {}};
    }
    return {SignInOutcome::Verified, std::move(account)};
}

std::unique_ptr<AccountStore> OpenAccountStore(const std::string& where, PasswordCost cost,
                                               AccountStore::NicknameSource nicknames) {
    if (where.starts_with("postgresql://") || where.starts_with("postgres://")) {
        return PostgresAccountStore::Open(where, cost, std::move(nicknames));
    }
    return SqliteAccountStore::Open(where, cost, std::move(nicknames));
}

}  // namespace gameserver
