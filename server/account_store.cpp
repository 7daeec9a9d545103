#include "server/account_store.h"

#include <cstdint>
#include <utility>

#include <spdlog/spdlog.h>

#include "server/postgres_account_store.h"
#include "server/sqlite_account_store.h"

namespace gameserver {

std::string GenerateNickname() {
    static constexpr std::string_view kVowels = "aaweeyuioo";
    static constexpr std::string_view kConsonants = "qrtpsdghjklzxcvbm";
    std::string nickname;
    bool lastWasVowel = true;
    int run = 0;
    for (int i = 0; i < 7; ++i) {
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
    char verifier[crypto_pwhash_argon2id_STRBYTES];
    if (crypto_pwhash_argon2id_str(verifier, password.data(), password.size(), cost.opsLimit, cost.memLimit) != 0) {
        spdlog::error("Account store: argon2id ran out of memory");
        return std::nullopt;
    }
    return std::string(verifier);
}

SignInResult CheckPassword(Account account, const std::string& verifier, std::string_view password) {
    if (crypto_pwhash_str_verify(verifier.c_str(), password.data(), password.size()) != 0) {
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
