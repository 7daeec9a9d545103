#pragma once
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/logger.h>

#include "server/sqlite_account_store.h"
#include "support/temp_dir.h"

namespace servertest {

using ::TempDir;

// The cheapest argon2id work factor, so tests that sign in many players stay quick.
inline constexpr gameserver::PasswordCost kTestCost{crypto_pwhash_argon2id_OPSLIMIT_MIN,
                                                    crypto_pwhash_argon2id_MEMLIMIT_MIN};

// Routes the default spdlog logger into a buffer for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Lines written at warning level or above since the last call.
    std::vector<std::string> TakeProblems();

private:
    std::ostringstream lines;
    std::shared_ptr<spdlog::logger> previous;
};

}  // namespace servertest
