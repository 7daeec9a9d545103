// The game server's reading of request bodies: one fresh server per input on an account store
// in a temp folder, with one account signed in once at start-up, so a fuzzed body that carries
// its credentials reaches the room requests and the report path. An input is one or more
// requests, one a line; a line's first byte picks the script it is posted to.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "fuzz_target.h"
#include "server/game_server.h"
#include "server/sqlite_account_store.h"
#include "server/server_test_support.h"

namespace {

constexpr std::string_view kLogin = "QWERTYUIOP123456";
constexpr std::string_view kPassword = "0123456789abcdef0123456789abcdef";
// The account's nickname, which reports must carry in their profile; the seeds have it. Any
// other account would get it too, so none is made: the store keeps its one account.
constexpr std::string_view kNickname = "fuzzbot";

struct Accounts {
    TempDir dir;
    std::unique_ptr<gameserver::AccountStore> store;
    std::string identity;  // of the account signed in at start-up

    Accounts() {
        spdlog::set_level(spdlog::level::off);
        FUZZ_CHECK(sodium_init() >= 0);
        store = gameserver::SqliteAccountStore::Open(dir.File("accounts.db"), servertest::kTestCost,
                                                     [] { return std::string(kNickname); });
        FUZZ_CHECK(store != nullptr);
        const std::string answer = SignIn(*Server());
        FUZZ_CHECK(answer.starts_with("Auth?"));
        identity = Identity(answer);
        // The seeds carry this account's credentials, with its id: the first of a new store.
        FUZZ_CHECK(identity == "Auth?1|" + std::string(kNickname));
    }

    std::unique_ptr<gameserver::GameServer> Server() const {
        gameserver::GameServerOptions options;
        options.gameFolder = "drivetown";
        return std::make_unique<gameserver::GameServer>(*store, options);
    }

    static std::string SignIn(gameserver::GameServer& server) {
        const std::string body = "Request=Auth&Login=" + std::string(kLogin) + "&Password=" + std::string(kPassword);
        return server.HandleBody("/drivetown/usercontroller.php", body, Now(), "127.0.0.1");
    }
    // "Auth?7|1|nick|0|-1": the id and the nickname; skin and pet change with reports, and the
    // second part only tells whether the sign-in made the account.
    static std::string Identity(const std::string& answer) {
        const std::size_t first = answer.find('|');
        const std::size_t second = first == std::string::npos ? first : answer.find('|', first + 1);
        const std::size_t third = second == std::string::npos ? second : answer.find('|', second + 1);
        if (third == std::string::npos) return answer;
        return answer.substr(0, first) + answer.substr(second, third - second);
    }
    static gameserver::TimePoint Now() { return gameserver::TimePoint(std::chrono::hours(1000)); }
};

std::string_view PathFor(char script) {
    switch (script) {
        case '1': return "/drivetown/setuper.php";
        case '2': return "/drivetown/usercontroller.php";
        case '3': return "/drivetown/roomcontroller.php";
        default: return "/drivetown/other.php";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Accounts accounts;
    const std::unique_ptr<gameserver::GameServer> server = accounts.Server();
    const std::string input = fuzz::Text(data, size);

    gameserver::TimePoint now = Accounts::Now();
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string_view line = std::string_view(input).substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::string answer = server->HandleBody(PathFor(line[0]), line.substr(1), now, "127.0.0.1");
        // Every request gets an answer: a refusal, or a name and its payload.
        FUZZ_CHECK(!answer.empty());
        FUZZ_CHECK(answer.front() == '!' || answer.find('?') != std::string::npos);
        now += std::chrono::milliseconds(500);
    }
    // Whatever was sent, the account is still there with its id and nickname; wrong passwords
    // sent for it may have locked it out for a while.
    const std::string again = Accounts::SignIn(*server);
    FUZZ_CHECK(again.starts_with("!") ? again.find("Too many failed sign-ins") != std::string::npos
                                      : Accounts::Identity(again) == accounts.identity);
    return 0;
}
