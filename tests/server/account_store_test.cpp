#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <iterator>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "backend_services.h"
#include "server/postgres_account_store.h"
#include "server/sqlite_account_store.h"
#include "server_test_support.h"

namespace {

using gameserver::AccountStore;
using gameserver::SignInOutcome;
using servertest::kTestCost;
using servertest::TempDir;

const std::string kPassword = "5f4dcc3b5aa765d61d8327deb882cf99";

class AccountStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<AccountStore> Open(AccountStore::NicknameSource nicknames = gameserver::GenerateNickname) {
        return gameserver::SqliteAccountStore::Open(path, kTestCost, std::move(nicknames));
    }

    TempDir dir;
    std::string path = dir.File("accounts.db");
};

// The contract every account store keeps, run on SQLite and on PostgreSQL.
enum class Backend { Sqlite, Postgres };

class AccountContractTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) return;
        std::string reason;
        servertest::BackendEnvironment& backends = servertest::BackendEnvironment::Get();
        if (!backends.Ready(reason)) GTEST_SKIP() << reason;
        database = backends.postgres->CreateDatabase();
        ASSERT_FALSE(database.empty());
    }

    std::unique_ptr<AccountStore> Open(AccountStore::NicknameSource nicknames = gameserver::GenerateNickname) {
        if (GetParam() == Backend::Postgres) {
            return gameserver::PostgresAccountStore::Open(database, kTestCost, std::move(nicknames));
        }
        return gameserver::SqliteAccountStore::Open(dir.File("accounts.db"), kTestCost, std::move(nicknames));
    }

    TempDir dir;
    std::string database;
};

TEST_P(AccountContractTest, FirstSignInCreatesLaterOnesVerify) {
    auto store = Open();
    ASSERT_TRUE(store);
    const auto created = store->SignIn("LOGINONE", kPassword, true);
    ASSERT_EQ(created.outcome, SignInOutcome::Created);
    EXPECT_GT(created.account.userId, 0);
    EXPECT_EQ(created.account.skin, 0);
    EXPECT_EQ(created.account.pet, -1);

    const auto again = store->SignIn("LOGINONE", kPassword, true);
    ASSERT_EQ(again.outcome, SignInOutcome::Verified);
    EXPECT_EQ(again.account.userId, created.account.userId);
    EXPECT_EQ(again.account.nickname, created.account.nickname);

    EXPECT_EQ(store->SignIn("LOGINONE", "00000000000000000000000000000000", true).outcome,
              SignInOutcome::WrongPassword);
    const auto other = store->SignIn("LOGINTWO", kPassword, true);
    ASSERT_EQ(other.outcome, SignInOutcome::Created);
    EXPECT_NE(other.account.userId, created.account.userId);
    EXPECT_NE(other.account.nickname, created.account.nickname);
}

TEST_P(AccountContractTest, UnknownLoginIsNotCreatedWhenNotAsked) {
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->SignIn("NOBODY", kPassword, false).outcome, SignInOutcome::UnknownLogin);
    EXPECT_EQ(store->SignIn("NOBODY", kPassword, false).outcome, SignInOutcome::UnknownLogin);
    EXPECT_EQ(store->SignIn("NOBODY", kPassword, true).outcome, SignInOutcome::Created);
}

TEST_P(AccountContractTest, AccountsAndLooksSurviveReopening) {
    gameserver::Account first;
    gameserver::Account second;
    {
        auto store = Open();
        ASSERT_TRUE(store);
        first = store->SignIn("LOGINONE", kPassword, true).account;
        second = store->SignIn("LOGINTWO", kPassword, true).account;
        ASSERT_TRUE(store->SaveLook(second.userId, 4, 2));
    }
    auto reopened = Open();
    ASSERT_TRUE(reopened);
    const auto one = reopened->SignIn("LOGINONE", kPassword, true);
    const auto two = reopened->SignIn("LOGINTWO", kPassword, true);
    ASSERT_EQ(one.outcome, SignInOutcome::Verified);
    ASSERT_EQ(two.outcome, SignInOutcome::Verified);
    EXPECT_EQ(one.account.userId, first.userId);
    EXPECT_EQ(one.account.nickname, first.nickname);
    EXPECT_EQ(two.account.userId, second.userId);
    EXPECT_EQ(two.account.skin, 4);
    EXPECT_EQ(two.account.pet, 2);
    // New accounts after a reopen never reuse an id.
    EXPECT_GT(reopened->SignIn("LOGINTHREE", kPassword, true).account.userId, second.userId);
}

TEST_P(AccountContractTest, TakenNicknameIsDrawnAgain) {
    std::vector<std::string> draws = {"abacaba", "abacaba", "ebedebe"};
    std::size_t next = 0;
    auto store = Open([&] { return draws.at(next++); });
    ASSERT_TRUE(store);
    EXPECT_EQ(store->SignIn("LOGINONE", kPassword, true).account.nickname, "abacaba");
    EXPECT_EQ(store->SignIn("LOGINTWO", kPassword, true).account.nickname, "ebedebe");
    EXPECT_EQ(next, 3u);
}

TEST_P(AccountContractTest, LoginIsDataNotSql) {
    auto store = Open();
    ASSERT_TRUE(store);
    const std::string hostile = "x'); DROP TABLE accounts; --";
    ASSERT_EQ(store->SignIn(hostile, kPassword, true).outcome, SignInOutcome::Created);
    EXPECT_EQ(store->SignIn(hostile, kPassword, false).outcome, SignInOutcome::Verified);
    EXPECT_EQ(store->SignIn("LOGINONE", kPassword, true).outcome, SignInOutcome::Created);
}

TEST_F(AccountStoreTest, FileIsPrivateAndHoldsOnlyArgon2idVerifiers) {
    {
        auto store = Open();
        ASSERT_TRUE(store);
        ASSERT_EQ(store->SignIn("LOGINONE", kPassword, true).outcome, SignInOutcome::Created);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT verifier FROM accounts", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    const std::string verifier = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    sqlite3_finalize(query);
    sqlite3_close(db);
    EXPECT_TRUE(verifier.starts_with("$argon2id$")) << verifier;

    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kPassword), std::string::npos);
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool Sql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Each case makes a file that is not a whole accounts file of this server. Opening it must
// fail with one error line naming the problem and leave the file as it was.
struct ForeignFileCase {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* logged;
};

TEST_F(AccountStoreTest, RefusesFilesThatAreNotItsOwnOrDamagedAndLeavesThemAlone) {
    const ForeignFileCase kCases[] = {
        {"not a database",
         [](const std::string& p) { std::ofstream(p) << "these bytes are not an SQLite database, not even close"; },
         "not a database"},
        {"another program's database",
         [](const std::string& p) { ASSERT_TRUE(Sql(p, "CREATE TABLE notes (id INTEGER, text TEXT)")); },
         "not a drivetown-server accounts file"},
        {"another program's table named accounts",
         [](const std::string& p) {
             ASSERT_TRUE(Sql(p, "CREATE TABLE accounts (id INTEGER, balance REAL); PRAGMA user_version=1"));
         },
         "not a drivetown-server accounts file"},
        {"another application id",
         [](const std::string& p) { ASSERT_TRUE(Sql(p, "PRAGMA application_id=1234")); },
         "not a drivetown-server accounts file"},
        {"a damaged page",
         [this](const std::string& p) {
             {
                 auto store = Open();
                 ASSERT_TRUE(store);
                 for (int i = 0; i < 20; ++i) store->SignIn("LOGIN" + std::to_string(i), kPassword, true);
             }
             // Page 2 holds the accounts table; its header is overwritten.
             std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(4096);
             file << std::string(64, '\xA5');
         },
         "the file is damaged"},
    };
    for (const auto& c : kCases) {
        std::filesystem::remove(path);
        c.make(path);
        const std::string before = ReadAll(path);
        servertest::LogCapture log;
        EXPECT_FALSE(Open()) << c.what;
        const std::vector<std::string> problems = log.TakeProblems();
        ASSERT_EQ(problems.size(), 1u) << c.what;
        EXPECT_THAT(problems[0], ::testing::HasSubstr(c.logged)) << c.what;
        EXPECT_EQ(ReadAll(path), before) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << c.what;
    }
}

TEST_F(AccountStoreTest, AccountsFileFromBeforeTheMarkIsKept) {
    {
        auto store = Open();
        ASSERT_TRUE(store);
        ASSERT_EQ(store->SignIn("LOGINONE", kPassword, true).outcome, SignInOutcome::Created);
    }
    ASSERT_TRUE(Sql(path, "PRAGMA application_id=0"));
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->SignIn("LOGINONE", kPassword, false).outcome, SignInOutcome::Verified);
}

TEST_F(AccountStoreTest, ExistingFileReadableByOthersIsMadePrivate) {
    { ASSERT_TRUE(Open()); }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    servertest::LogCapture log;
    auto store = Open();
    ASSERT_TRUE(store);
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat info {};
        if (file == path) {
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
        }
        if (::stat(file.c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        }
    }
    const std::vector<std::string> problems = log.TakeProblems();
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_THAT(problems[0], ::testing::HasSubstr("mode was 0644, now 0600"));
}

TEST_P(AccountContractTest, ConcurrentFirstSignInsOfOneLoginMakeOneAccount) {
    auto store = Open();
    ASSERT_TRUE(store);
    std::vector<std::thread> threads;
    std::vector<gameserver::SignInResult> results(4);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = store->SignIn("SAMELOGIN", kPassword, true); });
    }
    for (auto& thread : threads) thread.join();
    int created = 0;
    for (const auto& result : results) {
        ASSERT_TRUE(result.outcome == SignInOutcome::Created || result.outcome == SignInOutcome::Verified);
        created += result.outcome == SignInOutcome::Created;
        EXPECT_EQ(result.account.userId, results[0].account.userId);
    }
    EXPECT_EQ(created, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, AccountContractTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

// Two servers on one database create a new login once, whichever asks first.
TEST(PostgresAccountStore, TwoServersSigningInOneNewLoginMakeOneAccount) {
    std::string reason;
    servertest::BackendEnvironment& backends = servertest::BackendEnvironment::Get();
    if (!backends.Ready(reason)) GTEST_SKIP() << reason;
    const std::string database = backends.postgres->CreateDatabase();
    auto first = gameserver::PostgresAccountStore::Open(database, kTestCost);
    auto second = gameserver::PostgresAccountStore::Open(database, kTestCost);
    ASSERT_TRUE(first && second);
    gameserver::SignInResult one;
    gameserver::SignInResult two;
    std::thread other([&] { two = second->SignIn("SHAREDLOGIN", kPassword, true); });
    one = first->SignIn("SHAREDLOGIN", kPassword, true);
    other.join();
    EXPECT_EQ(one.outcome == SignInOutcome::Created, two.outcome == SignInOutcome::Verified);
    EXPECT_EQ(one.account.userId, two.account.userId);
    EXPECT_EQ(one.account.nickname, two.account.nickname);
    ASSERT_TRUE(second->SaveLook(one.account.userId, 3, 1));
    EXPECT_EQ(first->SignIn("SHAREDLOGIN", kPassword, false).account.skin, 3);
}

TEST(PostgresAccountStore, LostConnectionIsOpenedAgainAndFailuresNeverShowThePassword) {
    std::string reason;
    servertest::BackendEnvironment& backends = servertest::BackendEnvironment::Get();
    if (!backends.Ready(reason)) GTEST_SKIP() << reason;
    const std::string database = backends.postgres->CreateDatabase();
    auto store = gameserver::PostgresAccountStore::Open(database, kTestCost);
    ASSERT_TRUE(store);
    const auto created = store->SignIn("LOGINONE", kPassword, true);
    ASSERT_EQ(created.outcome, SignInOutcome::Created);

    // Every connection to the database is cut, as by a server restart.
    PGconn* admin = PQconnectdb(backends.postgres->Url().c_str());
    const std::string name = database.substr(database.rfind('/') + 1);
    PGresult* cut = PQexec(admin, ("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name +
                                   "' AND pid <> pg_backend_pid()")
                                      .c_str());
    EXPECT_EQ(PQresultStatus(cut), PGRES_TUPLES_OK);
    PQclear(cut);
    PQfinish(admin);
    servertest::LogCapture log;
    const auto again = store->SignIn("LOGINONE", kPassword, false);
    EXPECT_EQ(again.outcome, SignInOutcome::Verified);
    EXPECT_EQ(again.account.userId, created.account.userId);

    const std::string unreachable =
        "postgresql://drivetown:hunter2secret@127.0.0.1:" + std::to_string(servertest::FreeLoopbackPort()) + "/x";
    EXPECT_FALSE(gameserver::PostgresAccountStore::Open(unreachable, kTestCost));
    EXPECT_FALSE(gameserver::OpenAccountStore(unreachable, kTestCost));
    const std::vector<std::string> problems = log.TakeProblems();
    ASSERT_FALSE(problems.empty());
    for (const std::string& line : problems) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("hunter2")));
}

TEST(PostgresAccountStore, ConnectionStringsAreShownWithoutTheirPassword) {
    const struct {
        const char* conninfo;
        const char* shown;
    } cases[] = {
        {"postgresql://game:s3cret@db.example:5433/accounts", "postgresql://game:***@db.example:5433/accounts"},
        {"postgresql://db.example/accounts?password=s3cret&user=game", "postgresql://game:***@db.example/accounts"},
        {"host=10.0.0.2 port=5432 dbname=accounts user=game password='s3cret'",
         "postgresql://game:***@10.0.0.2:5432/accounts"},
        {"postgresql://game@db.example/accounts", "postgresql://game@db.example/accounts"},
        {"postgresql://[broken", "(unreadable connection string)"},
    };
    for (const auto& c : cases) EXPECT_EQ(gameserver::MaskedConnectionString(c.conninfo), c.shown) << c.conninfo;
}

TEST(Nickname, LowercaseLettersNeverThreeOfAClassInARow) {
    const std::string vowels = "aaweeyuioo";
    const std::string consonants = "qrtpsdghjklzxcvbm";
    std::set<char> firstClasses;
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string nickname = gameserver::GenerateNickname();
        ASSERT_EQ(nickname.size(), 7u) << nickname;
        int run = 0;
        char lastClass = 0;
        for (char c : nickname) {
            const bool vowel = vowels.find(c) != std::string::npos;
            ASSERT_TRUE(vowel || consonants.find(c) != std::string::npos) << nickname;
            const char letterClass = vowel ? 'v' : 'c';
            run = letterClass == lastClass ? run + 1 : 1;
            lastClass = letterClass;
            ASSERT_LE(run, 2) << nickname;
        }
        firstClasses.insert(vowels.find(nickname[0]) != std::string::npos ? 'v' : 'c');
        seen.insert(nickname);
    }
    EXPECT_EQ(firstClasses.size(), 2u);
    EXPECT_GT(seen.size(), 1900u);  // random, not a short cycle
}

}  // namespace
