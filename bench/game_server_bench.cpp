/*
 * Measures how fast the game server answers one player's report in a room of 50, called in
 * process. A fixture opens an account store in a temporary folder, signs in and joins each player
 * through form bodies, then has everyone report once, so the room holds data before timing starts.
 * The loop sends one prebuilt report again and again and gives each answer back through Recycle.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/http.h"
#include "platform/text.h"
#include "server/account_store.h"
#include "server/game_server.h"
#include "support/temp_dir.h"

namespace {

using gameserver::Answer;
using gameserver::Clock;

// The cheapest argon2id: signing the room in is set-up, not what is measured.
constexpr gameserver::PasswordCost kCheapCost{crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
constexpr int kRoomPlayers = 50;
constexpr int kTicksPerReport = 12;
constexpr const char* kRoomPath = "/drivetown/roomcontroller.php";

// A tick as clients write it for a car on the ground: yaw only, no velocity, no actions.
void AppendTick(std::string& out, int player, int counter) {
    // Four ints of at most 11 characters, 8 fixed characters and the final zero need 53 bytes, so
    // no tick is cut short.
    char tick[96];
    // Player 0 at counter 1 gives x -57969, z -47089 and yaw 238, written as
    // "501|-57969|21|-47089|238_&".
    const int x = -58000 + player * 997 + counter * 31;
    const int z = -47000 + player * 613 - counter * 89;
    const int yaw = (player * 7919 + counter * 238) % 36000;
    std::snprintf(tick, sizeof tick, "%d|%d|21|%d|%d_&", 500 + counter, x, z, yaw);
    out += tick;
}

struct Player {
    std::string login, password, userId, nickname;
};

// A game server with one room of kRoomPlayers, each of whom has reported once.
class FullRoom {
public:
    FullRoom() {
        spdlog::set_level(spdlog::level::warn);
        accounts = gameserver::OpenAccountStore(folder.File("accounts.db"), kCheapCost);
        server = std::make_unique<gameserver::GameServer>(*accounts, gameserver::GameServerOptions{});
        for (int i = 0; i < kRoomPlayers; ++i) {
            Player player;
            char login[32];
            // Four letters and twelve digits make a 16-character login, such as ROOM000000000001.
            std::snprintf(login, sizeof login, "ROOM%012d", i + 1);
            player.login = login;
            player.password = std::string(32, static_cast<char>('a' + i % 6));
            const std::string auth = server->HandleBody("/drivetown/usercontroller.php",
                                                        engine::EncodeForm({{"Request", "Auth"},
                                                                            {"Login", player.login},
                                                                            {"Password", player.password}}),
                                                        Clock::now());
            // "Auth?<user id>|<made>|<nickname>|<skin>|<pet>"
            const auto pieces = text::Split(std::string_view(auth).substr(5), '|');
            // at() throws if the answer has too few pieces, so a sign-in that went wrong stops the
            // run instead of being measured.
            player.userId = pieces.at(0);
            player.nickname = pieces.at(2);
            server->HandleBody(kRoomPath, Form(player, "JoinRoom", {}), Clock::now());
            players.push_back(std::move(player));
        }
        // A second loop, because Report looks the player up in players and every player should
        // have joined before the first report.
        for (int i = 0; i < kRoomPlayers; ++i) server->HandleBody(kRoomPath, Report(i), Clock::now());
    }

    std::string Report(int player) {
        std::string ticks;
        for (int i = 0; i < kTicksPerReport; ++i) {
            if (i > 0) ticks += '/';
            // The counter is shared by all players: the constructor's 50 reports use 1 to 600, so
            // the benchmark's report for player 0 carries 601 to 612, above his earlier 1 to 12.
            AppendTick(ticks, player, ++counter);
        }
        const Player& who = players.at(static_cast<std::size_t>(player));
        return Form(who, "UpdateUserONLINE", who.nickname + "|0|-1|2%" + ticks + "%");
    }

    gameserver::GameServer& Server() { return *server; }

private:
    static std::string Form(const Player& player, const char* request, const std::string& onlineData) {
        std::vector<engine::FormField> fields{{"Request", request},
                                              {"Login", player.login},
                                              {"UserID", player.userId},
                                              {"Password", player.password},
                                              {"RoomID", "1"}};
        // Requests such as JoinRoom pass an empty string and get no ONLINEDATA field at all.
        if (!onlineData.empty()) fields.push_back({"ONLINEDATA", onlineData});
        return engine::EncodeForm(fields);
    }

    TempDir folder;  // first, so that it goes last
    // Declared before the server, which is built on *accounts, so that the server is destroyed
    // first.
    std::unique_ptr<gameserver::AccountStore> accounts;
    std::unique_ptr<gameserver::GameServer> server;
    std::vector<Player> players;
    int counter = 0;
};

// The request of the server's ceiling: one player's report, answered with the room's data,
// without the sockets. The same report again and again, as the load test sends it.
void BM_AnswerReportInARoomOfFifty(benchmark::State& state) {
    FullRoom room;
    // Built once, outside the loop, so that writing ticks and encoding the form are not timed.
    const std::string body = room.Report(0);
    std::size_t answerBytes = 0;
    for (auto _ : state) {
        auto begun = room.Server().Begin(kRoomPath, body, Clock::now(), "127.0.0.1");
        auto* answer = std::get_if<Answer>(&begun);
        // Another alternative of the variant, or a text that starts with "!", ends the run;
        // otherwise a quick refusal would pass for a fast answer.
        if (!answer || answer->text.starts_with("!")) {
            state.SkipWithError("the report was refused");
            break;
        }
        // Read before the answer is moved into Recycle.
        answerBytes = answer->size();
        room.Server().Recycle(std::move(*answer));
    }
    // Throughput counts request bytes only; the size of the answer is reported as its own counter.
    state.SetBytesProcessed(static_cast<std::int64_t>(body.size() * state.iterations()));
    state.counters["answer_bytes"] = static_cast<double>(answerBytes);
}
BENCHMARK(BM_AnswerReportInARoomOfFifty)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
