/*
 * Checks the settings stores against real files and processes. One contract runs on both the
 * memory and the SQLite store; the rest covers what Open does with the file it finds. A corrupt
 * file is moved aside and replaced, a sound database of another kind is left alone with settings
 * kept in memory, and a file held by someone else gives no store and sets profileInUse. Tests that
 * reopen a path first let go of the earlier store. Forked children leave through _exit and report
 * by exit code, because a failed expectation in a child would not reach the parent's test result.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/settings_memory.h"
#include "backends/settings_sqlite.h"
#include "platform/settings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_world.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::SettingValue;
using engine::SettingsStore;
using engine::SqliteSettingsStore;

// Binary mode keeps the bytes exact. A missing file reads as empty.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next Open.
void WriteBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Looks only at the top level of the directory and only at names with the corrupt prefix, so other
// files a test makes there are not counted. Sorted because directory iteration has no fixed order.
std::vector<fs::path> MovedAside(const TempDir& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        if (entry.path().filename().string().starts_with("settings.db.corrupt-")) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Keeps only the permission bits. If stat fails, info stays zeroed and the result is 0, which
// equals none of the modes the tests expect.
unsigned Mode(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 0777;
}

// A store implementation under test. The factory gets the test's directory so that a store with a
// file puts it there; the directory therefore has to outlive the store.
struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<SettingsStore>(const TempDir&)> make;
};
const StoreKind kStoreKinds[] = {
    {"Memory", [](const TempDir&) { return std::make_unique<engine::MemorySettingsStore>(); }},
    {"Sqlite", [](const TempDir& dir) { return SqliteSettingsStore::Open(dir.File("settings.db")).store; }},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// struct's raw bytes.
void PrintTo(const StoreKind& kind, std::ostream* os) { *os << kind.name; }

// What both kinds of store must do alike; a further store joins by an entry in kStoreKinds.
class SettingsStoreContract : public testing::TestWithParam<StoreKind> {};

TEST_P(SettingsStoreContract, KeepsOneTypedValuePerKey) {
    TempDir dir;
    auto store = GetParam().make(dir);
    EXPECT_EQ(store->Get("Money"), std::nullopt);

    store->Set("Money", 120);
    store->Set("Volume", 0.5f);
    store->Set("MyNick", std::string("Игрок|1"));
    EXPECT_EQ(store->Get("Money"), SettingValue(120));
    EXPECT_EQ(store->Get("Volume"), SettingValue(0.5f));
    EXPECT_EQ(store->Get("MyNick"), SettingValue(std::string("Игрок|1")));

    store->Set("Money", std::string("lots"));  // a later write of another type replaces the type
    EXPECT_EQ(store->Get("Money"), SettingValue(std::string("lots")));
    // The lowest int catches a store that narrows the number or loses its sign on the way.
    store->Set("Money", std::numeric_limits<int>::min());
    EXPECT_EQ(store->Get("Money"), SettingValue(std::numeric_limits<int>::min()));
    // An empty string is a stored value and must not read back as a missing key.
    store->Set("Empty", std::string());
    EXPECT_EQ(store->Get("Empty"), SettingValue(std::string()));

    store->Delete("Money");
    // Deleting a key that was never set must pass quietly and leave the others as they are.
    store->Delete("NeverSet");
    EXPECT_EQ(store->Get("Money"), std::nullopt);
    EXPECT_EQ(store->Get("Volume"), SettingValue(0.5f));
    store->DeleteAll();
    EXPECT_EQ(store->Get("Volume"), std::nullopt);
    EXPECT_EQ(store->Get("MyNick"), std::nullopt);
}

TEST_P(SettingsStoreContract, KeysAreDataNotSyntax) {
    TempDir dir;
    auto store = GetParam().make(dir);
    // Pasted into an SQL statement, this key would close the string literal and drop the table.
    // The second Set and both reads show that the table is still there.
    const std::string hostile = "x'); DROP TABLE settings; --";
    store->Set(hostile, 1);
    store->Set("IsRewardedCar3", 2);
    EXPECT_EQ(store->Get(hostile), SettingValue(1));
    EXPECT_EQ(store->Get("IsRewardedCar3"), SettingValue(2));
    EXPECT_EQ(store->Get("isrewardedcar3"), std::nullopt) << "keys are case-sensitive";
}

// The lambda makes the kind's name the last part of the test name. GoogleTest needs these to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, SettingsStoreContract, testing::ValuesIn(kStoreKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteSettingsStore, FloatsReadBackBitExact) {
    TempDir dir;
    const float values[] = {0.1f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::bit_cast<float>(0x7fc12345u)};  // NaN with a payload
    {
        // The inner block ends the first store before the file is opened again, so the values
        // below are read from the file and not from a live store.
        auto store = SqliteSettingsStore::Open(dir.File("settings.db")).store;
        for (std::size_t i = 0; i < std::size(values); ++i) store->Set("f" + std::to_string(i), values[i]);
    }
    auto reopened = SqliteSettingsStore::Open(dir.File("settings.db")).store;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        auto read = reopened->Get("f" + std::to_string(i));
        ASSERT_TRUE(read && std::holds_alternative<float>(*read)) << i;
        // Compared as bit patterns because == would not do: a NaN is unequal to itself, and -0.0f
        // equals 0.0f, so a lost sign would go unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(*read)), std::bit_cast<std::uint32_t>(values[i])) << i;
    }
}

TEST(SqliteSettingsStore, ValuesSurviveIntoAnotherProcessWithTheirTypes) {
    TempDir dir;
    const std::string path = dir.File("profile/settings.db");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child makes its own store from the path, so no SQLite connection is carried across the
    // fork.
    if (child == 0) {
        auto store = SqliteSettingsStore::Open(path).store;
        store->Set("Money", 250);
        store->Set("DtimeHS2", 12.75f);
        store->Set("Language", std::string("RU"));
        store.reset();
        ::_exit(0);  // no destructors, no flush: only what each Set committed counts
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that crashed, for example because Open gave it no store, ended by a signal and fails
    // the WIFEXITED half.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TestWorld w;
    w.world.SetSettings(SqliteSettingsStore::Open(path).store);
    EXPECT_EQ(engine::Settings::GetInt("Money", -1), 250);
    EXPECT_EQ(engine::Settings::GetFloat("DtimeHS2", -1), 12.75f);
    EXPECT_EQ(engine::Settings::GetString("Language"), "RU");
    EXPECT_EQ(engine::Settings::GetFloat("Money", -1), -1) << "an int read as a float gives the default";
    EXPECT_EQ(engine::Settings::GetInt("DtimeHS2", -1), -1);
    EXPECT_EQ(engine::Settings::GetInt("Language", 7), 7);
    EXPECT_TRUE(w.log->lines().empty());
}

TEST(SqliteSettingsStore, NewFileIsPrivateToItsUser) {
    TempDir dir;
    // Neither directory exists yet, so Open has to make both levels, and each is checked for its
    // own mode.
    const fs::path profile = dir.path / "drivetown" / "default";
    auto store = SqliteSettingsStore::Open((profile / "settings.db").string()).store;
    store->Set("Rated", 1);
    EXPECT_EQ(Mode(profile / "settings.db"), 0600u);
    EXPECT_EQ(Mode(profile), 0700u);
    EXPECT_EQ(Mode(dir.path / "drivetown"), 0700u);
}

// The bytes of a sound database made by running sql on an empty file.
std::string DatabaseOf(const TempDir& dir, const char* sql) {
    const std::string path = dir.File("made.db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    // Read only after the connection is closed, when the statements are complete in the file.
    std::string bytes = ReadBytes(path);
    // Removed so that the directory holds nothing but what the test itself puts there.
    fs::remove(path);
    return bytes;
}

// Makes a real store with twenty rows, closes it and returns its bytes with one page spoiled. The
// spoiled copy exists only in the returned string; damaged.db itself stays sound and does not
// match the prefix MovedAside looks for.
std::string DamagedDatabase(const TempDir& dir) {
    const std::string path = dir.File("damaged.db");
    {
        auto store = SqliteSettingsStore::Open(path).store;
        for (int i = 0; i < 20; ++i) store->Set("key" + std::to_string(i), std::string(40, 'v'));
    }
    std::string bytes = ReadBytes(path);
    // Wreck the head of page 2, the settings table's root; the file header stays valid.
    const std::size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    // SQLite keeps the page size big-endian at offsets 16 and 17. Bytes 0x10 0x00 give 4096, and
    // then offsets 4096 to 4195 are overwritten, which is where the second page starts. The second
    // bound keeps the loop inside a shorter file.
    for (std::size_t i = pageSize; i < pageSize + 100 && i < bytes.size(); ++i) bytes[i] = '\x5a';
    return bytes;
}

// File contents that Open must treat as corrupt. They are made by a function because the damaged
// database has to be built in the test's directory first.
struct CorruptCase {
    const char* name;
    std::function<std::string(const TempDir&)> bytes;
};
// Three depths of damage: no SQLite header at all, a header cut off after 18 of its 100 bytes, and
// a valid header with a spoiled page behind it. The lengths are given explicitly because the
// second text holds a null byte, where a plain C string would end.
const CorruptCase kCorruptCases[] = {
    {"Garbage", [](const TempDir&) { return std::string("this is not a database\x01\x02\x03", 25); }},
    {"TruncatedHeader", [](const TempDir&) { return std::string("SQLite format 3\0\x10\x00", 18); }},
    {"DamagedPages", DamagedDatabase},
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptStore : public testing::TestWithParam<CorruptCase> {};

// Follows one bad file through Open: the old bytes must survive unchanged under a new name, one
// error line must name both paths, and the original path must hold a working store again.
TEST_P(CorruptStore, IsMovedAsideAndReplacedByAnEmptyStore) {
    TempDir dir;
    TestWorld w;  // the error line goes to its captured log
    const std::string path = dir.File("settings.db");
    const std::string original = GetParam().bytes(dir);
    WriteBytes(path, original);

    auto store = SqliteSettingsStore::Open(path).store;
    const auto moved = MovedAside(dir);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(ReadBytes(moved[0]), original);
    ASSERT_EQ(w.log->lines().size(), 1u);
    EXPECT_EQ(w.log->lines()[0].level, engine::LogLevel::Error);
    const std::string& line = w.log->lines()[0].text;
    EXPECT_TRUE(line.starts_with("Settings store " + path + " is unreadable")) << line;
    EXPECT_TRUE(line.ends_with("moved aside to " + moved[0].string())) << line;

    ASSERT_NE(dynamic_cast<SqliteSettingsStore*>(store.get()), nullptr);
    // The damaged database held key1, so finding nothing shows that no row was carried over into
    // the new store.
    EXPECT_EQ(store->Get("key1"), std::nullopt);
    store->Set("Money", 5);
    // Closes the replacement so that the next line opens it from the file.
    store.reset();
    EXPECT_EQ(SqliteSettingsStore::Open(path).store->Get("Money"), SettingValue(5));
    // Still one line: the replacement opens as a sound store and is not reported again.
    EXPECT_EQ(w.log->lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Contents, CorruptStore, testing::ValuesIn(kCorruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sound databases that are not ours (or not ours yet): another program's, a later version's.
struct ForeignCase {
    const char* name;
    const char* sql;
    const char* what;  // how the error line names the file
};
// Each case fails a different check. The first has no settings table, the second has the right
// table but schema version 2, and the third has version 1 but lacks the type column, so neither
// the version nor the table name is enough alone.
const ForeignCase kForeignCases[] = {
    {"OtherProgram", "CREATE TABLE accounts (login TEXT, verifier BLOB); INSERT INTO accounts VALUES ('a', x'00');",
     "not a settings store of this game"},
    {"LaterVersion",
     "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
     "INSERT INTO settings VALUES ('Money', 0, 5); PRAGMA user_version = 2;",
     "a store of another version of this game (schema 2)"},
    {"OtherColumns", "CREATE TABLE settings (key TEXT, value); PRAGMA user_version = 1;",
     "not a settings store of this game"},
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignStore : public testing::TestWithParam<ForeignCase> {};

// Being moved aside would take another program's data away from it, so here the file must stay in
// place byte for byte and the settings go to a memory store.
TEST_P(ForeignStore, IsLeftAsItIsAndTheSettingsLiveInMemory) {
    TempDir dir;
    TestWorld w;
    const std::string path = dir.File("settings.db");
    const std::string original = DatabaseOf(dir, GetParam().sql);
    WriteBytes(path, original);

    auto opening = SqliteSettingsStore::Open(path);
    EXPECT_FALSE(opening.profileInUse);
    ASSERT_NE(dynamic_cast<engine::MemorySettingsStore*>(opening.store.get()), nullptr);
    opening.store->Set("Money", 7);
    // Read after the Set above, so it also shows that writes to the fallback store do not reach
    // the file.
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_TRUE(MovedAside(dir).empty());
    ASSERT_EQ(w.log->lines().size(), 1u);
    EXPECT_EQ(w.log->lines()[0].text, "Settings store " + path + " is " + GetParam().what +
                                          " and is left as it is; settings are kept in memory only");
}

INSTANTIATE_TEST_SUITE_P(Contents, ForeignStore, testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every file under the directory with its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
        // A directory is entered as a slash, so one that was added or removed shows up in the
        // comparison even when it is empty.
        files[fs::relative(entry.path(), dir.path).string()] = entry.is_regular_file() ? ReadBytes(entry.path()) : "/";
    }
    return files;
}

// Another program holding an SQLite lock on the file: a busy store, however long it lasts.
struct BusyCase {
    const char* name;
    bool storeExists;  // a store with Money = 5 is there before the other program opens it
    const char* heldSql;
};
// The locks differ in what they still allow. BEGIN IMMEDIATE keeps other writers out, BEGIN
// EXCLUSIVE takes the strongest lock, and in the third case the table exists only inside the open
// transaction, so the file must not be judged by its lack of a schema.
const BusyCase kBusyCases[] = {
    {"WriterInATransaction", true, "BEGIN IMMEDIATE; INSERT INTO settings VALUES ('Rated', 0, 1);"},
    {"ExclusiveLock", true, "BEGIN EXCLUSIVE;"},
    {"SchemaBeingCreated", false,
     "BEGIN IMMEDIATE; CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"},
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyStore : public testing::TestWithParam<BusyCase> {};

TEST_P(BusyStore, IsInUseNeverCorrupt) {
    TempDir dir;
    TestWorld w;
    const std::string path = dir.File("settings.db");
    // The opening is a temporary, gone at the end of this statement, so the store is closed before
    // the other connection takes its lock.
    if (GetParam().storeExists) SqliteSettingsStore::Open(path).store->Set("Money", 5);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, GetParam().heldSql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    // Taken with the lock already held, so files SQLite keeps beside the database for the open
    // transaction belong to the expected state.
    const auto before = Snapshot(dir);

    // The lock is held for the whole call, so a short wait gives the same outcome as a long one
    // and keeps the test quick.
    auto opening = SqliteSettingsStore::Open(path, 50ms);
    EXPECT_TRUE(opening.profileInUse);
    EXPECT_EQ(opening.store, nullptr);
    auto expected = before;
    expected["settings.db.lock"] = "";  // the profile's own lock file, made on its first opening
    EXPECT_EQ(Snapshot(dir), expected);
    EXPECT_TRUE(w.log->lines().empty());

    // Undoes what the other connection had begun. Money is 5 again where a store existed, and in
    // the third case no table remains, so the next Open has to create the schema and finds no
    // value.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    auto after = SqliteSettingsStore::Open(path);
    ASSERT_NE(dynamic_cast<SqliteSettingsStore*>(after.store.get()), nullptr);
    EXPECT_EQ(after.store->Get("Money"), GetParam().storeExists ? std::optional(SettingValue(5)) : std::nullopt);
    EXPECT_TRUE(MovedAside(dir).empty());
    EXPECT_TRUE(w.log->lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Locks, BusyStore, testing::ValuesIn(kBusyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One byte through a pipe from one process to the other; false when the writer died first.
struct Signal {
    // Index 0 is the reading end and 1 the writing end; -1 marks an end that is not open, which
    // the destructor skips.
    int ends[2] = {-1, -1};
    Signal() { EXPECT_EQ(::pipe(ends), 0); }
    ~Signal() {
        for (int end : ends) {
            if (end >= 0) ::close(end);
        }
    }
    void Raise() const { EXPECT_EQ(::write(ends[1], "!", 1), 1); }
    // Blocks until a byte or the end of the pipe. The end comes only once no process holds the
    // writing end, so a process that waits must first close the copy it got from fork, or it would
    // keep its own wait alive.
    bool Await() const {
        char byte = 0;
        return ::read(ends[0], &byte, 1) == 1;
    }
    void CloseWriter() {
        ::close(ends[1]);
        // Marks the end as closed, so the destructor does not close the same number again after it
        // may have been given to another file.
        ends[1] = -1;
    }
};

// Waits for the child and turns its status into one number: the exit code, or 128 plus the signal,
// so SIGKILL (9) gives 137. It reaps the child, so a second call for the same one gives -1.
int ExitCodeOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Two pipes fix the order of events: holding tells the parent that the store is open and written
// to, and release lets the child go on after the parent has been refused.
TEST(SqliteSettingsStore, SecondProcessIsRefusedWhileTheFirstHoldsTheProfile) {
    TempDir dir;
    const std::string path = dir.File("profile/settings.db");
    Signal holding, release;
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        release.CloseWriter();  // so that a parent gone early ends the wait below
        auto opening = SqliteSettingsStore::Open(path);
        if (!dynamic_cast<SqliteSettingsStore*>(opening.store.get())) ::_exit(2);
        opening.store->Set("Money", 250);
        holding.Raise();
        // While the child waits here it keeps the store open but writes nothing, so the parent's
        // two snapshots can be compared.
        if (!release.Await()) ::_exit(3);
        opening.store->Set("Language", std::string("RU"));  // the holder keeps writing after the refusal
        opening.store.reset();
        ::_exit(0);
    }
    holding.CloseWriter();  // so that a holder gone early ends the wait below
    // The streamed message is evaluated only on failure, so ExitCodeOf does not wait for the
    // holder while it is still running as planned.
    ASSERT_TRUE(holding.Await()) << "the holder ended with " << ExitCodeOf(holder);
    TestWorld w;
    const auto before = Snapshot(dir);
    auto second = SqliteSettingsStore::Open(path, 100ms);
    EXPECT_TRUE(second.profileInUse);
    EXPECT_EQ(second.store, nullptr);
    EXPECT_EQ(Snapshot(dir), before) << "the refused process touches nothing";
    EXPECT_TRUE(w.log->lines().empty());

    release.Raise();
    // Waits until the holder has written Language and closed its store; opening earlier could meet
    // the lock again.
    ASSERT_EQ(ExitCodeOf(holder), 0);
    auto after = SqliteSettingsStore::Open(path);
    ASSERT_NE(dynamic_cast<SqliteSettingsStore*>(after.store.get()), nullptr);
    EXPECT_EQ(after.store->Get("Money"), SettingValue(250));
    EXPECT_EQ(after.store->Get("Language"), SettingValue(std::string("RU")));
    EXPECT_TRUE(MovedAside(dir).empty());
}

TEST(SqliteSettingsStore, ProcessesRacingForAFreshProfileTakeTurnsAndKeepEveryWrite) {
    constexpr int kWrites = 50;
    // Who wins the race varies, so it is run several times, each in a new directory where the
    // profile folder and the database do not exist yet.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string path = dir.File("profile/settings.db");
        Signal go;
        pid_t writers[2];
        for (int writer = 0; writer < 2; ++writer) {
            writers[writer] = ::fork();
            ASSERT_GE(writers[writer], 0);
            if (writers[writer] == 0) {
                // The gate opens when the last copy of the writing end is closed. Each child gives
                // up its own copy here, so neither can start before both have got this far and the
                // parent has closed its end.
                go.CloseWriter();
                go.Await();  // both start when the parent closes its end
                // The second one waits for the first to finish, well within this bound.
                auto opening = SqliteSettingsStore::Open(path, std::chrono::seconds(20));
                if (!dynamic_cast<SqliteSettingsStore*>(opening.store.get())) ::_exit(2);
                for (int k = 0; k < kWrites; ++k) {
                    // The writer's number is part of the key, w0-0 to w0-49 and w1-0 to w1-49, so
                    // neither process overwrites the other and a lost write shows as a missing
                    // key.
                    opening.store->Set("w" + std::to_string(writer) + "-" + std::to_string(k), k);
                }
                // Lets go of the profile explicitly, because _exit runs no destructors; the other
                // writer may be waiting for it.
                opening.store.reset();
                ::_exit(0);
            }
        }
        go.CloseWriter();
        // Both children are waited for before the check below opens the profile. A code of 2 means
        // that a writer did not get an SQLite store in time.
        for (pid_t writer : writers) EXPECT_EQ(ExitCodeOf(writer), 0);

        TestWorld w;
        auto after = SqliteSettingsStore::Open(path);
        ASSERT_NE(dynamic_cast<SqliteSettingsStore*>(after.store.get()), nullptr);
        int kept = 0;
        for (int writer = 0; writer < 2; ++writer) {
            for (int k = 0; k < kWrites; ++k) {
                kept += after.store->Get("w" + std::to_string(writer) + "-" + std::to_string(k)) == SettingValue(k);
            }
        }
        // 50 keys from each writer, 100 in all; a table created twice or a file replaced during
        // the race would lower the count.
        EXPECT_EQ(kept, 2 * kWrites);
        EXPECT_TRUE(MovedAside(dir).empty()) << "nothing was corrupt";
        EXPECT_TRUE(w.log->lines().empty());
    }
}

// The UTC time in the form used for moved files: 0 gives 19700101T000000Z. That is 16 characters,
// which leaves room in the buffer.
std::string StampAt(std::time_t when) {
    std::tm utc {};
    ::gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return stamp;
}

TEST(SqliteSettingsStore, MovingAsideNeverReplacesAnExistingFile) {
    TempDir dir;
    TestWorld w;
    const std::string path = dir.File("settings.db");
    // Decoys under the names a move in this second or the next would try first.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> decoys;
    // Two seconds by two suffixes make four decoys. The next second is covered because the clock
    // may tick over between reading it here and the move in Open.
    for (std::time_t when : {now, now + 1}) {
        for (const char* suffix : {"", "-1"}) {
            decoys.push_back(path + ".corrupt-" + StampAt(when) + suffix);
            WriteBytes(decoys.back(), "decoy " + decoys.back());
        }
    }
    WriteBytes(path, "first garbage");
    // The store is dropped at once. Open has moved the first garbage away and put a new database
    // at the path, which the next WriteBytes overwrites to force a second move.
    SqliteSettingsStore::Open(path);
    WriteBytes(path, "second garbage");
    SqliteSettingsStore::Open(path);

    for (const std::string& decoy : decoys) EXPECT_EQ(ReadBytes(decoy), "decoy " + decoy);
    std::vector<std::string> movedContents;
    for (const fs::path& moved : MovedAside(dir)) {
        // Leaves out the decoys, so only the files moved by the two Open calls remain, whatever
        // names they ended up with.
        if (std::find(decoys.begin(), decoys.end(), moved.string()) == decoys.end()) {
            movedContents.push_back(ReadBytes(moved));
        }
    }
    // Sorted by content, since the order of the file names need not be the order of the moves.
    std::sort(movedContents.begin(), movedContents.end());
    EXPECT_EQ(movedContents, (std::vector<std::string>{"first garbage", "second garbage"}));
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 2);
}

TEST(SqliteSettingsStore, UnusablePlaceFallsBackToMemoryWithOneError) {
    TempDir dir;
    TestWorld w;
    // With a regular file in the place of the profile directory nothing can be created below it,
    // even for a user whom permissions do not stop.
    WriteBytes(dir.path / "blocker", "a file where a directory should be");
    auto store = SqliteSettingsStore::Open(dir.File("blocker/settings.db")).store;

    ASSERT_NE(dynamic_cast<engine::MemorySettingsStore*>(store.get()), nullptr);
    store->Set("Money", 3);
    EXPECT_EQ(store->Get("Money"), SettingValue(3));
    // One error for the whole opening, although both the directory and the database are out of
    // reach.
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 1);
    EXPECT_EQ(ReadBytes(dir.path / "blocker"), "a file where a directory should be");
}

TEST(SqliteSettingsStore, ProfilePathFollowsTheDataHome) {
    ScopedEnv home("HOME", "/home/driver");
    {
        ScopedEnv dataHome("XDG_DATA_HOME", "/data");
        EXPECT_EQ(SqliteSettingsStore::ProfilePath("p1"), "/data/drivetown/p1/settings.db");
    }
    {
        // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the path
        // falls back to .local/share under HOME.
        ScopedEnv dataHome("XDG_DATA_HOME", "relative/ignored");
        EXPECT_EQ(SqliteSettingsStore::ProfilePath("p1"), "/home/driver/.local/share/drivetown/p1/settings.db");
    }
    // Without the variable the result is the same fallback as for a relative value.
    ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(SqliteSettingsStore::ProfilePath("demo-2"), "/home/driver/.local/share/drivetown/demo-2/settings.db");
}

TEST(SqliteSettingsStore, ProfileNameIsOneSegmentOfLettersDigitsDashAndUnderscore) {
    ScopedEnv dataHome("XDG_DATA_HOME", "/data");
    // The 64-character name is the longest allowed; the refused list below has the same name with
    // 65.
    const std::string accepted[] = {"default", "demo-2", "Player_1", "_", std::string(64, 'a')};
    for (const std::string& name : accepted) {
        EXPECT_EQ(SqliteSettingsStore::ProfilePath(name), "/data/drivetown/" + name + "/settings.db") << name;
    }
    // The name becomes a directory in the path, so separators, dots and an empty name have to be
    // refused, and so are letters outside ASCII. The entry with a null byte needs its length
    // given: without it the string would end after the a and be a valid name.
    const std::string refused[] = {
        "", ".", "..", "../../x", "a/b", "/abs", "x/", "a.b", "x y", "x\\y", "x\n", std::string("a\0b", 3),
        "na\u00efve", "\u0418\u0433\u0440\u043e\u043a", std::string(65, 'a'), "~", "$HOME",
    };
    for (const std::string& name : refused) {
        // Both functions are asked, so the check and the path builder cannot drift apart on what a
        // name may be.
        EXPECT_FALSE(SqliteSettingsStore::IsProfileName(name)) << name;
        EXPECT_EQ(SqliteSettingsStore::ProfilePath(name), std::nullopt) << name;
    }
}

}  // namespace
