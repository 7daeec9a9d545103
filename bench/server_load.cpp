// Load on drivetown-server the way game clients make it: each simulated player keeps one
// keep-alive connection and reports on his own schedule (open loop), so a slow answer delays
// nobody else's report. Latency counts from the moment a report was due, not from when it
// could be sent, so a stalled server cannot hide its stalls.
//
//   server_load players --port P    the many-rooms run: sign-in, join, timed reports; with
//                                   --burst-logins N, N new logins sign in at once meanwhile,
//                                   with --signin-rate R, R new logins a second
//   server_load prepare --port P    fills one room and writes a report and its answer to files
//   server_load post --port P       posts a form body from a file once and saves the answer
//   server_load free-port           prints a loopback TCP port that is free right now
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/http.h"
#include "platform/text.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Sign-in pays argon2id on the server, so set-up requests get far more time than reports.
constexpr auto kSetupTimeout = std::chrono::seconds(30);
// An answer with a larger body fails the read, and Finish then reports it as a transport error.
constexpr std::size_t kAnswerLimit = 8 * 1024 * 1024;
// Judge checks for this prefix, and callers cut it off before PlayersListed only once Judge has
// said Ok.
constexpr std::string_view kRoomData = "GetRoomDataONLINE?";

// After a transport error only error is set: status stays 0 and body stays empty, so readers look
// at error first.
struct Reply {
    beast::error_code error;
    unsigned status = 0;
    std::string body;
};

// One keep-alive HTTP/1.1 connection with at most one request in flight. It reconnects on the
// next request after any failure.
class Link {
public:
    using Handler = std::function<void(Reply)>;

    // The connection goes to server; host is only the text of the Host header.
    Link(asio::io_context& io, tcp::endpoint server, std::string host)
        : io(io), stream(io), server(server), host(std::move(host)) {}

    // Sends one request and calls done exactly once, with an answer or an error: connect if
    // needed, then Write, then Finish. It must not be called while a request is in flight, because
    // request, parser and handler exist once per Link and would be overwritten. The Link has to
    // stay alive and in place until then, since the callbacks hold its address.
    void Post(const std::string& target, std::string body, Clock::time_point deadline, Handler done) {
        request = {};
        request.method(http::verb::post);
        request.target(target);
        request.version(11);
        request.set(http::field::host, host);
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.body() = std::move(body);
        request.prepare_payload();
        handler = std::move(done);
        // One absolute deadline for connecting, writing and reading together. When it passes,
        // Beast closes the socket and the pending operation ends with beast::error::timeout, which
        // Judge tells apart from other errors.
        stream.expires_at(deadline);
        // A connection left open by the previous answer is used again without a new handshake.
        if (open) return Write();
        stream.async_connect(server, [this](const beast::error_code& error) {
            if (error) return Finish(error);
            open = true;
            beast::error_code ignored;
            // Sends small requests at once instead of letting TCP gather them, which would add to
            // the measured latency. A failure here does not stop the request, so its error is
            // dropped.
            stream.socket().set_option(tcp::no_delay(true), ignored);
            Write();
        });
    }

    // Blocking, for set-up phases that run before anything else is scheduled on the context.
    Reply PostNow(const std::string& target, std::string body) {
        Reply reply;
        // The handler writes to a local variable, which works because io.run() below does not
        // return before the handler has run.
        Post(target, std::move(body), Clock::now() + kSetupTimeout, [&reply](Reply r) { reply = std::move(r); });
        // An io_context that has run out of work stays stopped. Without restart(), the run() of
        // every call after the first would return at once and reply would come back empty.
        io.restart();
        // Returns when nothing at all is pending on the context, so a timer armed earlier would be
        // waited for and served here as well.
        io.run();
        return reply;
    }

    void Close() {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.socket().close(ignored);
        open = false;
        // Leftover bytes of the old connection would otherwise be read as the start of the next
        // connection's answer.
        buffer.clear();
    }

private:
    void Write() {
        // The request is a member because async_write needs it unchanged until the write has
        // completed.
        http::async_write(stream, request, [this](const beast::error_code& error, std::size_t) {
            if (error) return Finish(error);
            // A Beast parser reads a single message, so each answer gets a new one.
            parser.emplace();
            parser->body_limit(kAnswerLimit);
            // The buffer outlives the call, since a read may take in bytes beyond the end of the
            // current message.
            http::async_read(stream, buffer, *parser,
                             [this](const beast::error_code& readError, std::size_t) { Finish(readError); });
        });
    }

    // The one end of every request, reached from a failed connect, a failed write or the end of
    // the read. It puts the Link in order for the next Post before it tells the caller.
    void Finish(const beast::error_code& error) {
        Reply reply;
        if (error) {
            reply.error = error;
            // After an error the rest of an old answer could still arrive on this connection, so
            // the next request starts on a new one.
            Close();
        } else {
            auto& response = parser->get();
            reply.status = response.result_int();
            reply.body = std::move(response.body());
            // The server has said it will close; closing here makes the next Post connect anew
            // instead of failing on a dead socket.
            if (!response.keep_alive()) Close();
        }
        // The deadline belonged to the request that just ended; the next Post sets its own.
        stream.expires_never();
        // Moved out before the call because done may call Post on this Link, as SignInAll does,
        // and Post assigns handler. Otherwise the function would be replaced while it is running.
        Handler done = std::move(handler);
        done(std::move(reply));
    }

    asio::io_context& io;
    beast::tcp_stream stream;
    tcp::endpoint server;
    std::string host;
    // True from a successful connect until Close; it decides whether Post connects first.
    bool open = false;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::optional<http::response_parser<http::string_body>> parser;
    Handler handler;
};

// The folder is given without slashes: "drivetown" makes "/drivetown/setuper.php".
struct Paths {
    std::string setuper;
    std::string user;
    std::string room;
    explicit Paths(const std::string& folder)
        : setuper("/" + folder + "/setuper.php"),
          user("/" + folder + "/usercontroller.php"),
          room("/" + folder + "/roomcontroller.php") {}
};

// Turns a reply into one short message for the log. The error is checked first, because status
// means nothing without an answer, and the body is cut at 200 bytes since a room answer can be
// very long.
std::string Describe(const Reply& reply) {
    if (reply.error) return "transport error: " + reply.error.message();
    if (reply.status != 200) return "HTTP " + std::to_string(reply.status) + ": " + reply.body.substr(0, 200);
    return reply.body.substr(0, 200);
}

// Steps the caller's state and returns a mixed copy of it, so repeated calls turn one seed into a
// row of differing values. The unsigned arithmetic is meant to wrap at 64 bits.
std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::string Hex(std::uint64_t value) {
    // Sixteen digits and the final zero. Padding keeps the length fixed, so two calls always make
    // a 32-character password.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

// A car going round its own circle; each tick is one sample of it, as the client writes them
// (yaw-only transform, no velocity, no actions).
struct Car {
    std::uint32_t tickCounter = 1;
    double centerX = 0, centerZ = 0, radius = 20, angle = 0, radiansPerTick = 0.05;

    // Moves the car one step and appends that sample, so each call changes angle and tickCounter.
    // With the defaults the first call turns the car to 0.05 rad and writes
    // "1|1997|21|99|35713_&": x 19.975 and z 0.9996 in hundredths, cut towards zero, and a yaw of
    // 357.135 degrees.
    void AppendTick(std::string& out) {
        angle += radiansPerTick;
        const double x = centerX + radius * std::cos(angle);
        const double z = centerZ + radius * std::sin(angle);
        // The inner fmod leaves a value between -360 and 0, because angle only grows; adding 360
        // and taking fmod again brings it into 0 up to, but not including, 360.
        const double yawDegrees = std::fmod(std::fmod(-angle * 180.0 / 3.14159265358979, 360.0) + 360.0, 360.0);
        out += std::to_string(tickCounter++);
        out += '|';
        out += std::to_string(static_cast<long>(x * 100));
        out += "|21|";
        out += std::to_string(static_cast<long>(z * 100));
        out += '|';
        // The remainder catches a yaw that rounds up to 36000 when multiplied, and writes it as 0.
        out += std::to_string(static_cast<long>(yawDegrees * 100) % 36000);
        out += "_&";
    }
};

// One simulated client. The players run gives each a link and a timer of his own after sign-in,
// while prepare leaves both empty and sends everything over one shared Link.
struct Player {
    int index = 0;
    std::string login;
    std::string password;  // the 32-hex hash clients send
    int userId = 0;
    std::string nickname;
    std::string profile;
    int roomId = 0;
    Car car;
    std::unique_ptr<Link> link;
    std::unique_ptr<asio::steady_timer> timer;
    // Every later report is due a whole number of periods after this moment, so delays do not add
    // up.
    Clock::time_point firstDue;
    // Set when a report is posted and cleared when its answer or error arrives; a report that
    // falls due in between is skipped.
    bool inFlight = false;
    std::string expectedEntry;  // "<id>%<profile>%<ticks>" of the report in flight
};

// Builds a player from its arguments alone, so the same prefix, index and seed always give the
// same one. The login depends only on prefix and index; the seed changes the password and the car,
// so a login that already has an account needs the seed it was made with.
Player MakePlayer(std::string_view loginPrefix, int index, std::uint64_t seed) {
    Player player;
    player.index = index;
    char digits[32];
    // The digits fill the login up to 16 characters: "LOAD" with index 7 becomes LOAD000000000007.
    // An index with more digits than the space left would make the login longer.
    std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(16 - loginPrefix.size()), index);
    player.login = std::string(loginPrefix) + digits;
    // The large factor keeps neighbouring seeds apart: seed 1 starts from 1000003 plus the index
    // and seed 2 from 2000006 plus the index, so they meet only if the indexes differ by 1000003.
    std::uint64_t state = seed * 1'000'003 + static_cast<std::uint64_t>(index);
    player.password = Hex(SplitMix(state)) + Hex(SplitMix(state));
    std::mt19937_64 random(SplitMix(state));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Centres lie within 1000 of the origin on both axes, radii between 10 and 70, and first tick
    // numbers between 1 and 5000, so players do not move or count in step.
    player.car.centerX = (unit(random) - 0.5) * 2000;
    player.car.centerZ = (unit(random) - 0.5) * 2000;
    player.car.radius = 10 + unit(random) * 60;
    player.car.angle = unit(random) * 6.28318530718;
    player.car.radiansPerTick = 0.02 + unit(random) * 0.08;
    player.car.tickCounter = 1 + static_cast<std::uint32_t>(unit(random) * 5000);
    return player;
}

// What the server tells clients about reporting. AskConfig fills both fields from the answer, so
// the defaults here are never used for a run.
struct NetworkConfig {
    int periodMs = 2000;
    int ticksPerReport = 12;
};

// Asks the server how often clients report and with how many ticks, so the load follows the
// server's own settings. An answer such as "Config?2000%12%x" gives 2000 ms and 12 ticks; the
// third part must be there but is not read. Any failure prints the reason and returns nothing.
std::optional<NetworkConfig> AskConfig(Link& link, const Paths& paths) {
    const Reply reply = link.PostNow(paths.setuper, engine::EncodeForm({{"Request", "Config"}}));
    if (reply.error || reply.status != 200 || !reply.body.starts_with("Config?")) {
        std::cerr << "Config failed: " << Describe(reply) << "\n";
        return std::nullopt;
    }
    const std::vector<std::string> parts = text::Split(std::string_view(reply.body).substr(7), '%');
    // The part count is tested before indexing; with any other count both values stay empty and
    // the check below rejects the answer.
    const auto period = parts.size() == 3 ? text::ParseInt(parts[0]) : std::nullopt;
    const auto ticks = parts.size() == 3 ? text::ParseInt(parts[1]) : std::nullopt;
    // The period is divided by and used as the upper end of a random range later on, so zero or
    // less must not get through.
    if (!period || !ticks || *period <= 0 || *ticks <= 0 || *ticks > 1000) {
        std::cerr << "Config answer not understood: " << reply.body << "\n";
        return std::nullopt;
    }
    return NetworkConfig{*period, *ticks};
}

std::string AuthForm(const Player& player) {
    return engine::EncodeForm({{"Request", "Auth"}, {"Login", player.login}, {"Password", player.password}});
}

// Takes the account's user id and nickname from an "Auth" answer.
bool TakeAuth(const Reply& reply, Player& player) {
    const std::string_view body = reply.body;
    // An answer without the prefix becomes an empty list, which then fails the same check as one
    // with the wrong number of parts.
    const std::vector<std::string> parts =
        body.starts_with("Auth?") ? text::Split(body.substr(5), '|') : std::vector<std::string>{};
    const auto userId = parts.size() == 5 ? text::ParseInt(parts[0]) : std::nullopt;
    // The order matters: parts[2] is reached only when userId holds a value, and that is possible
    // only with exactly five parts.
    if (reply.error || reply.status != 200 || !userId || parts[2].empty()) {
        std::cerr << "Auth of " << player.login << " failed: " << Describe(reply) << "\n";
        return false;
    }
    // The player is changed only from here on, after every check has passed.
    player.userId = *userId;
    player.nickname = parts[2];
    // Android's platform code; skin and pet as the account has them, so reports change no look.
    player.profile = player.nickname + "|" + parts[3] + "|" + parts[4] + "|2";
    return true;
}

// The blocking form for one player, used where the next request needs his user id.
bool SignIn(Link& link, const Paths& paths, Player& player) {
    return TakeAuth(link.PostNow(paths.user, AuthForm(player)), player);
}

// Signs every player in over `connections` connections at once, so that the server's password
// threads all work; HTTP keeps no session, so which connection signs whom does not matter.
bool SignInAll(asio::io_context& io, tcp::endpoint server, const std::string& host, const Paths& paths,
               std::vector<Player>& players, int connections) {
    std::vector<std::unique_ptr<Link>> links;
    // Shared by all connections without a lock, since every handler runs on the one thread that is
    // inside io.run() below.
    std::size_t next = 0, done = 0;
    bool failed = false;
    // Takes the next unsigned player and posts his sign-in on the given link; the answer calls it
    // again for the same link. Each connection so works through the list at its own pace, with one
    // request in flight. The function and all it captures by reference live until io.run()
    // returns.
    std::function<void(Link&)> signInNext = [&](Link& link) {
        // After a failure no new sign-in starts, but those already sent are still answered, so
        // io.run() comes to an end.
        if (failed || next >= players.size()) return;
        // A plain pointer is enough, because the vector does not grow while sign-ins run.
        Player* player = &players[next++];
        link.Post(paths.user, AuthForm(*player), Clock::now() + kSetupTimeout, [&, player, on = &link](Reply reply) {
            if (!TakeAuth(reply, *player)) failed = true;
            if (++done % 1000 == 0) std::cerr << "signed in " << done << "/" << players.size() << "\n";
            signInNext(*on);
        });
    };
    // With more connections than players, the surplus links find the list used up and never
    // connect.
    for (int i = 0; i < connections; ++i) {
        links.push_back(std::make_unique<Link>(io, server, host));
        signInNext(*links.back());
    }
    io.restart();
    io.run();
    for (auto& link : links) link->Close();
    // A failure leaves players unsigned, so both the flag and the count must be right.
    return !failed && done == players.size();
}

// The common form of room requests. It needs userId from a finished sign-in and roomId set by the
// caller; a player fresh from MakePlayer has 0 in both.
std::string RoomForm(const Player& player, std::string_view request) {
    return engine::EncodeForm({{"Request", std::string(request)},
                               {"Login", player.login},
                               {"UserID", std::to_string(player.userId)},
                               {"Password", player.password},
                               {"RoomID", std::to_string(player.roomId)}});
}

// The answer must match exactly: for room 7 only "JoinRoom?7" counts, so a refusal sent with
// status 200 is caught too.
bool Join(Link& link, const Paths& paths, const Player& player) {
    const Reply reply = link.PostNow(paths.room, RoomForm(player, "JoinRoom"));
    if (reply.error || reply.status != 200 || reply.body != "JoinRoom?" + std::to_string(player.roomId)) {
        std::cerr << "JoinRoom of " << player.login << " failed: " << Describe(reply) << "\n";
        return false;
    }
    return true;
}

// The report form; expectedEntry is how the answer must list this player.
std::string ReportForm(Player& player, int ticks, std::string& expectedEntry) {
    // Every call moves the car on by `ticks` samples, so two calls never give the same report. To
    // repeat a report, keep the returned body, as RunPrepare does.
    std::string tickList;
    for (int i = 0; i < ticks; ++i) {
        if (i > 0) tickList += '/';
        player.car.AppendTick(tickList);
    }
    // Made from the same profile and tick text as the form, but without its last '%', because
    // Judge searches for this as a piece of the whole answer.
    expectedEntry = std::to_string(player.userId) + "%" + player.profile + "%" + tickList;
    return engine::EncodeForm({{"Request", "UpdateUserONLINE"},
                               {"Login", player.login},
                               {"UserID", std::to_string(player.userId)},
                               {"Password", player.password},
                               {"RoomID", std::to_string(player.roomId)},
                               {"ONLINEDATA", player.profile + "%" + tickList + "%"}});
}

// Players listed in a room-data payload (the room-state part, if any, comes before "^").
std::size_t PlayersListed(std::string_view payload) {
    // In "on^1%a|0|-1|2%t#2%b|0|-1|2%t" the part after the caret has one '#', which makes two
    // players.
    const std::size_t caret = payload.find('^');
    if (caret != std::string_view::npos) payload = payload.substr(caret + 1);
    // Without this an empty list would count as one player, because the result is separators plus
    // one.
    if (payload.empty()) return 0;
    return static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '#')) + 1;
}

// Every report that was sent ends as exactly one of these; skipped reports never reach Judge and
// are counted apart.
enum class Outcome { Ok, HttpError, WrongAnswer, Timeout, ConnectionError };

// Sorts a reply into one outcome, from the transport upwards. A timeout is also an error, so it is
// tested before the general case, and the body is looked at only after status 200.
Outcome Judge(const Reply& reply, const std::string& expectedEntry) {
    if (reply.error == beast::error::timeout) return Outcome::Timeout;
    if (reply.error) return Outcome::ConnectionError;
    if (reply.status != 200) return Outcome::HttpError;
    // The prefix alone is not enough: the answer must also hold the very ticks just sent, so old
    // data for this player counts as wrong.
    if (!reply.body.starts_with(kRoomData) || reply.body.find(expectedEntry) == std::string::npos) {
        return Outcome::WrongAnswer;
    }
    return Outcome::Ok;
}

// Totals of the measured part only; reports of the settling periods are left out. Handlers on a
// single thread fill it, and RunPlayers prints it at the end.
struct Stats {
    std::vector<std::int64_t> latencyUs;  // answered reports, right or wrong
    std::vector<Clock::time_point> dueAt;  // of each latency, in the same order
    std::uint64_t ok = 0, httpError = 0, wrongAnswer = 0, timeout = 0, connectionError = 0, skipped = 0;
    std::uint64_t playersListed = 0, answerBytes = 0;
    // Starts at the largest value so that the first answer replaces it; the summary prints 0
    // instead when no answer was Ok.
    std::size_t fewestListed = SIZE_MAX, mostListed = 0;
    std::int64_t worstSendLagUs = 0;
    std::vector<std::int64_t> sendLagUs;  // how late each measured report left, this process's own delay
    std::string firstProblem;

    // A skipped report counts as failed, because it was due and never sent. That makes requests()
    // the number of measured reports that came due.
    std::uint64_t failed() const { return httpError + wrongAnswer + timeout + connectionError + skipped; }
    std::uint64_t requests() const { return ok + failed(); }

    // Keeps only the first problem, since later ones often follow from it and would flood the
    // output.
    void Note(const std::string& problem) {
        if (firstProblem.empty()) firstProblem = problem;
    }
};

// Nearest-rank percentile in milliseconds, from microseconds sorted in ascending order. With 150
// values and 0.99 the rank is 148.5 rounded up to 149, which is element 148. An empty list gives
// 0.
double Percentile(const std::vector<std::int64_t>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const std::size_t rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1]) / 1000.0;
}

// Takes numeric addresses only; make_address throws on anything else, a host name included, and
// main prints the error.
tcp::endpoint Endpoint(const std::string& host, unsigned short port) {
    return tcp::endpoint(asio::ip::make_address(host), port);
}

// Options of the players command. The values set here are also the defaults that the help text
// shows, since main captures them from this struct.
struct PlayersRun {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    std::string folder = "drivetown";
    int players = 1000;
    int rooms = 20;
    int firstRoom = 1;
    int seconds = 60;
    int settlePeriods = 1;
    std::uint64_t seed = 1;
    // New logins that sign in all at once, each on its own connection, this long into the
    // measured part.
    int burstLogins = 0;
    // Counted from the end of the settling periods, not from the first report.
    double burstAfterSeconds = 2;
    // Players per room, rooms filled one after another; 0 spreads them over `rooms` in turn.
    int roomSize = 0;
    // Connections that sign the players in before the measured part, at once.
    int signInConnections = 1;
    // New logins a second through the measured part, each on a connection of its own.
    double signInRate = 0;
    // Index of the first player, so that several load processes share one server: one thread
    // of these cannot make and read thousands of reports a second on a busy machine.
    int firstPlayer = 1;
    // A file for the latency of every answered report, in microseconds, one a line.
    std::string latenciesFile;
    // When set, the players join and report only once this file exists.
    std::string startFile;
};

// The steady stream of new sign-ins during the measured part.
struct SignInStream {
    // Each Link is held by pointer, so the vector can grow while earlier links still have requests
    // in flight.
    std::vector<std::unique_ptr<Link>> links;
    std::vector<std::int64_t> latencyUs;
    int sent = 0;
    int answered = 0;
    int failed = 0;
    std::string firstProblem;
};

// The sign-in burst: when it began, when its last answer came, and how it went.
struct Burst {
    // Kept to the end of the run, because each link must outlive its request.
    std::vector<std::unique_ptr<Link>> links;
    Clock::time_point start;
    Clock::time_point end;
    int answered = 0;
    int failed = 0;
    std::string firstProblem;
};

// Runs in phases: ask for the config, sign everyone in, wait for the start file if there is one,
// join, then schedule all reports and extra sign-ins as timers and let one io.run() serve them.
// Set-up failures end the run with an error code. Failed reports do not: they are counted and
// printed, and the exit code is still success.
int RunPlayers(const PlayersRun& run) {
    asio::io_context io(1);
    const tcp::endpoint server = Endpoint(run.host, run.port);
    const Paths paths(run.folder);
    std::vector<Player> players;
    players.reserve(static_cast<std::size_t>(run.players));
    for (int i = 0; i < run.players; ++i) {
        Player player = MakePlayer("LOAD", run.firstPlayer + i, run.seed);
        // With roomSize 50, player 120 goes to the third room; with 20 rooms taken in turn, player
        // 25 goes to the sixth.
        player.roomId = run.firstRoom + (run.roomSize > 0 ? i / run.roomSize : i % run.rooms);
        players.push_back(std::move(player));
    }
    // Rounded up, so 101 players in rooms of 50 need 3 rooms.
    const int rooms = run.roomSize > 0 ? (run.players + run.roomSize - 1) / run.roomSize : run.rooms;

    // Sign-in runs before the timed part: argon2id holds the server's one thread each time.
    // HTTP keeps no session, so one connection signs everybody in.
    Link setup(io, server, run.host);
    const std::optional<NetworkConfig> config = AskConfig(setup, paths);
    if (!config) return EXIT_FAILURE;
    const Ms period(config->periodMs);
    // What the client allows a request: 2 reporting periods + 1 s, in whole seconds.
    const auto timeout = std::chrono::seconds((2 * config->periodMs + 1000) / 1000);
    // Whole-second division drops the rest: a 2000 ms period allows 5 s, and a 1700 ms period 4400
    // / 1000 = 4 s.
    std::cerr << "Config: report every " << config->periodMs << " ms with " << config->ticksPerReport
              << " ticks; a request fails after " << timeout.count() << " s\n";
    const auto signInStart = Clock::now();
    // The config connection has done its work; SignInAll opens connections of its own.
    setup.Close();
    if (!SignInAll(io, server, run.host, paths, players, run.signInConnections)) return EXIT_FAILURE;
    const double signInSeconds = std::chrono::duration<double>(Clock::now() - signInStart).count();
    {
        // Lets the server retire the set-up connection before a thousand others arrive.
        asio::steady_timer pause(io, Ms(200));
        pause.wait();
    }
    if (!run.startFile.empty()) {
        // Several load processes start reporting together, so that no one's measured part
        // overlaps another's sign-in. Joining comes after the wait: a joined connection left
        // idle that long would be closed by the server.
        std::cerr << "ready: " << run.players << " signed in in " << signInSeconds << " s, waiting for "
                  << run.startFile << "\n";
        while (!std::filesystem::exists(run.startFile)) std::this_thread::sleep_for(Ms(10));
    }

    // Players join one after another with blocking requests. The timers made here are not armed
    // yet, so each PostNow returns as soon as its own answer is in.
    for (Player& player : players) {
        player.link = std::make_unique<Link>(io, server, run.host);
        player.timer = std::make_unique<asio::steady_timer>(io);
        if (!Join(*player.link, paths, player)) return EXIT_FAILURE;
    }
    std::cerr << "signed in " << run.players << " players in " << signInSeconds << " s; all joined\n";

    Stats stats;
    // Whole periods only: 60 s at 2000 ms gives 30 reports each, while 5 s gives 2.
    const int reportsMeasured = static_cast<int>(run.seconds * 1000LL / config->periodMs);
    const int reportsEach = run.settlePeriods + reportsMeasured;
    const int ticks = config->ticksPerReport;
    // A little in the future, so that all timers can be armed before the first report falls due.
    const auto start = Clock::now() + Ms(100);
    std::mt19937_64 random(run.seed);
    const long long periodUs = std::chrono::duration_cast<std::chrono::microseconds>(period).count();
    // Each player gets a random place within the first period and keeps it, so the load is spread
    // out: 1000 players at 2000 ms make about 500 reports a second instead of one wave every two
    // seconds.
    std::uniform_int_distribution<long long> offsetUs(0, periodUs - 1);
    // Declared before it is assigned because the lambda calls itself through this variable, which
    // must stay alive until io.run() returns.
    std::function<void(Player&, int)> due;
    due = [&](Player& player, int report) {
        // Worked out from firstDue and not from the current time: report 3 at 2000 ms is due 6 s
        // after the first, however late the earlier ones ran.
        const Clock::time_point dueAt = player.firstDue + report * period;
        const bool measured = report >= run.settlePeriods;
        // The next timer is armed before anything else, so the schedule goes on even when this
        // report is skipped below.
        if (report + 1 < reportsEach) {
            player.timer->expires_at(dueAt + period);
            player.timer->async_wait([&, report](const beast::error_code& error) {
                if (!error) due(player, report + 1);
            });
        }
        // Measures this process and not the server: a large lag means the load generator itself
        // could not keep up, and the latencies contain that delay.
        const auto lagUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - dueAt).count();
        if (measured) {
            stats.worstSendLagUs = std::max<std::int64_t>(stats.worstSendLagUs, lagUs);
            stats.sendLagUs.push_back(lagUs);
        }
        if (player.inFlight) {
            // The client drops a report while the previous one is still on its way.
            if (measured) {
                ++stats.skipped;
                stats.Note("a report was due while the previous one was unanswered");
            }
            return;
        }
        player.inFlight = true;
        // Reached only for reports that are sent, so a skipped one uses up no ticks. It is also
        // the only place that changes expectedEntry, and inFlight keeps it unchanged until the
        // answer has come.
        std::string body = ReportForm(player, ticks, player.expectedEntry);
        // The time limit also runs from the due time, so a report that leaves late has less time
        // left for its answer.
        player.link->Post(paths.room, std::move(body), dueAt + timeout, [&, dueAt, measured](Reply reply) {
            player.inFlight = false;
            // Settling reports still clear inFlight above but leave no trace in the figures.
            if (!measured) return;
            const Outcome outcome = Judge(reply, player.expectedEntry);
            // Timeouts and broken connections have no answer to time, so the percentiles cover
            // answered reports only and must be read together with the failure counts.
            if (outcome != Outcome::Timeout && outcome != Outcome::ConnectionError) {
                stats.latencyUs.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - dueAt).count());
                stats.dueAt.push_back(dueAt);
            }
            switch (outcome) {
                case Outcome::Ok: {
                    ++stats.ok;
                    // Cutting off the prefix cannot go out of range, because Ok means that Judge
                    // has found it.
                    const std::size_t listed = PlayersListed(std::string_view(reply.body).substr(kRoomData.size()));
                    stats.playersListed += listed;
                    stats.fewestListed = std::min(stats.fewestListed, listed);
                    stats.mostListed = std::max(stats.mostListed, listed);
                    stats.answerBytes += reply.body.size();
                    // Leaves before the Note below, which is for the other outcomes only.
                    return;
                }
                case Outcome::HttpError: ++stats.httpError; break;
                case Outcome::WrongAnswer: ++stats.wrongAnswer; break;
                case Outcome::Timeout: ++stats.timeout; break;
                case Outcome::ConnectionError: ++stats.connectionError; break;
            }
            stats.Note(player.login + ": " + Describe(reply));
        });
    };
    // Arms the first report of every player; each later one is armed by the report before it.
    for (Player& player : players) {
        player.firstDue = start + std::chrono::microseconds(offsetUs(random));
        player.timer->expires_at(player.firstDue);
        player.timer->async_wait([&](const beast::error_code& error) {
            if (!error) due(player, 0);
        });
    }
    Burst burst;
    asio::steady_timer burstTimer(io);
    if (run.burstLogins > 0) {
        // The moment lies in the measured part: after 1 settling period of 2000 ms and the default
        // 2 s, the burst begins 4 s after start.
        burstTimer.expires_at(start + run.settlePeriods * period +
                              std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(run.burstAfterSeconds)));
        burstTimer.async_wait([&](const beast::error_code& error) {
            if (error) return;
            burst.start = Clock::now();
            std::cerr << "burst: " << run.burstLogins << " new logins sign in\n";
            for (int i = 0; i < run.burstLogins; ++i) {
                // Shared ownership keeps the newcomer alive until his answer, after this loop has
                // ended. The own prefix keeps these logins apart from the reporting players.
                auto newcomer = std::make_shared<Player>(MakePlayer("BURST", i + 1, run.seed + 7));
                auto& link = burst.links.emplace_back(std::make_unique<Link>(io, server, run.host));
                link->Post(paths.user,
                           engine::EncodeForm(
                               {{"Request", "Auth"}, {"Login", newcomer->login}, {"Password", newcomer->password}}),
                           burst.start + kSetupTimeout, [&, newcomer](Reply reply) {
                               ++burst.answered;
                               // Overwritten by every answer, so in the end it holds the time of
                               // the last one.
                               burst.end = Clock::now();
                               if (reply.error || reply.status != 200 || !reply.body.starts_with("Auth?")) {
                                   ++burst.failed;
                                   if (burst.firstProblem.empty()) {
                                       burst.firstProblem = newcomer->login + ": " + Describe(reply);
                                   }
                               }
                           });
            }
        });
    }
    SignInStream stream;
    asio::steady_timer signInTimer(io);
    // Cut to a whole number: 2.5 a second for 5 s makes 12 logins.
    const int streamLogins = static_cast<int>(run.signInRate * run.seconds);
    std::function<void()> signInDue;
    // Starts one sign-in and arms the timer for the next, in the same way as `due` does for
    // reports. It runs only when streamLogins is above 0, so the rate it divides by is never zero.
    signInDue = [&] {
        const int index = stream.sent++;
        // Taken from the index, so the rate does not drift: at 4 a second, index 6 is due 1.5 s
        // into the measured part.
        const Clock::time_point dueAt = start + run.settlePeriods * period +
                                        std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(index / run.signInRate));
        if (stream.sent < streamLogins) {
            signInTimer.expires_at(dueAt + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(1 / run.signInRate)));
            signInTimer.async_wait([&](const beast::error_code& error) {
                if (!error) signInDue();
            });
        }
        auto newcomer = std::make_shared<Player>(MakePlayer("NEW", index + 1, run.seed + 11));
        Link* link = stream.links.emplace_back(std::make_unique<Link>(io, server, run.host)).get();
        link->Post(paths.user, AuthForm(*newcomer), dueAt + kSetupTimeout, [&, newcomer, dueAt, link](Reply reply) {
            ++stream.answered;
            // Unlike the report latencies, this takes in failed sign-ins too, whether by timeout
            // or connection error.
            stream.latencyUs.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - dueAt).count());
            if (reply.error || reply.status != 200 || !reply.body.starts_with("Auth?")) {
                ++stream.failed;
                if (stream.firstProblem.empty()) stream.firstProblem = newcomer->login + ": " + Describe(reply);
            }
            // Gives up the connection at once, so the stream does not pile up idle ones. The Link
            // object stays in stream.links, because its Finish is still running when this is
            // called.
            link->Close();
        });
    };
    if (streamLogins > 0) {
        signInTimer.expires_at(start + run.settlePeriods * period);
        signInTimer.async_wait([&](const beast::error_code& error) {
            if (!error) signInDue();
        });
    }
    std::cerr << "reporting: " << run.settlePeriods << " period(s) to settle, then " << run.seconds
              << " s measured\n";
    // The context stopped after the last blocking join, so it must be made ready again or no timer
    // would fire.
    io.restart();
    // Returns by itself once the last timer has fired and the last request has ended; nothing
    // stops it from outside.
    io.run();
    for (Player& player : players) player.link->Close();
    for (auto& link : burst.links) link->Close();
    for (auto& link : stream.links) link->Close();

    // Reports due while the burst's sign-ins were in flight.
    std::vector<std::int64_t> burstLatencyUs;
    if (run.burstLogins > 0 && burst.answered > 0) {
        // Has to run before latencyUs is sorted below, because latencyUs[i] and dueAt[i] belong to
        // the same report only while both are in the order of arrival.
        for (std::size_t i = 0; i < stats.latencyUs.size(); ++i) {
            if (stats.dueAt[i] >= burst.start && stats.dueAt[i] <= burst.end) burstLatencyUs.push_back(stats.latencyUs[i]);
        }
        std::sort(burstLatencyUs.begin(), burstLatencyUs.end());
    }
    // From here on dueAt no longer matches latencyUs.
    std::sort(stats.latencyUs.begin(), stats.latencyUs.end());
    if (!run.latenciesFile.empty()) {
        std::ofstream out(run.latenciesFile, std::ios::trunc);
        // Written in ascending order, not in the order of the reports.
        for (const std::int64_t us : stats.latencyUs) out << us << '\n';
        if (!out) std::cerr << "cannot write " << run.latenciesFile << "\n";
    }
    const double p50 = Percentile(stats.latencyUs, 0.50), p90 = Percentile(stats.latencyUs, 0.90),
                 p99 = Percentile(stats.latencyUs, 0.99), max = Percentile(stats.latencyUs, 1.0);
    // Both means are per Ok answer, and 0 when there was none.
    const double meanListed = stats.ok ? static_cast<double>(stats.playersListed) / stats.ok : 0;
    const double meanAnswer = stats.ok ? static_cast<double>(stats.answerBytes) / stats.ok : 0;
    std::printf("players %d in %d rooms, a report every %d ms with %d ticks, %d s measured\n", run.players,
                rooms, config->periodMs, ticks, run.seconds);
    std::printf("requests %llu, ok %llu, failed %llu (HTTP error %llu, wrong answer %llu, timeout %llu, "
                "connection %llu, skipped %llu)\n",
                static_cast<unsigned long long>(stats.requests()), static_cast<unsigned long long>(stats.ok),
                static_cast<unsigned long long>(stats.failed()), static_cast<unsigned long long>(stats.httpError),
                static_cast<unsigned long long>(stats.wrongAnswer), static_cast<unsigned long long>(stats.timeout),
                static_cast<unsigned long long>(stats.connectionError),
                static_cast<unsigned long long>(stats.skipped));
    std::printf("latency from due time: p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", p50, p90, p99, max);
    std::sort(stats.sendLagUs.begin(), stats.sendLagUs.end());
    const double lagP99 = Percentile(stats.sendLagUs, 0.99), lagMax = static_cast<double>(stats.worstSendLagUs) / 1000.0;
    std::printf("answers list %.1f players on average (%zu to %zu), %.0f bytes; send lag p99 %.3f ms, worst %.3f ms\n",
                meanListed, stats.ok ? stats.fewestListed : 0, stats.mostListed, meanAnswer, lagP99, lagMax);
    if (!stats.firstProblem.empty()) std::printf("first failure: %s\n", stats.firstProblem.c_str());
    if (run.burstLogins > 0) {
        // From the moment the burst was sent to its last answer, failed sign-ins included.
        const double burstSeconds = std::chrono::duration<double>(burst.end - burst.start).count();
        const double bp50 = Percentile(burstLatencyUs, 0.50), bp99 = Percentile(burstLatencyUs, 0.99),
                     bmax = Percentile(burstLatencyUs, 1.0);
        std::printf("burst: %d new logins signed in at once, %d answered, %d failed, the last after %.2f s; "
                    "%zu reports due meanwhile: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                    run.burstLogins, burst.answered, burst.failed, burstSeconds, burstLatencyUs.size(), bp50, bp99,
                    bmax);
        if (!burst.firstProblem.empty()) std::printf("first failed sign-in: %s\n", burst.firstProblem.c_str());
        // The same figures as the line above as name=value pairs, for scripts to pick out.
        std::printf("BURST logins=%d answered=%d failed=%d seconds=%.2f reports=%zu p50_ms=%.3f p99_ms=%.3f "
                    "max_ms=%.3f\n",
                    run.burstLogins, burst.answered, burst.failed, burstSeconds, burstLatencyUs.size(), bp50, bp99,
                    bmax);
    }
    if (streamLogins > 0) {
        std::sort(stream.latencyUs.begin(), stream.latencyUs.end());
        const double sp50 = Percentile(stream.latencyUs, 0.50), sp99 = Percentile(stream.latencyUs, 0.99),
                     smax = Percentile(stream.latencyUs, 1.0);
        std::printf("sign-ins meanwhile: %d due (%.1f a second), %d answered, %d failed; p50 %.3f ms, p99 %.3f ms, "
                    "max %.3f ms\n",
                    streamLogins, run.signInRate, stream.answered, stream.failed, sp50, sp99, smax);
        if (!stream.firstProblem.empty()) std::printf("first failed sign-in: %s\n", stream.firstProblem.c_str());
        std::printf("SIGNIN due=%d answered=%d failed=%d p50_ms=%.3f p99_ms=%.3f max_ms=%.3f\n", streamLogins,
                    stream.answered, stream.failed, sp50, sp99, smax);
    }
    // One line for scripts.
    std::printf("RESULT requests=%llu ok=%llu failed=%llu p50_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f "
                "mean_players=%.1f answer_bytes=%.0f signin_s=%.1f lag_p99_ms=%.3f lag_max_ms=%.3f\n",
                static_cast<unsigned long long>(stats.requests()), static_cast<unsigned long long>(stats.ok),
                static_cast<unsigned long long>(stats.failed()), p50, p90, p99, max, meanListed, meanAnswer,
                signInSeconds, lagP99, lagMax);
    return EXIT_SUCCESS;
}

struct PrepareRun {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    std::string folder = "drivetown";
    int players = 50;
    int roomId = 1;
    std::uint64_t seed = 2;
    std::string bodyFile;
    std::string answerFile;
};

bool WriteFile(const std::string& path, std::string_view content) {
    // Replaces an existing file, and writes in binary so that the bytes stay exactly as they were
    // sent or received.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the check, because closing flushes the last bytes and may be where a full disk
    // first shows.
    out.close();
    if (!out) std::cerr << "cannot write " << path << "\n";
    return static_cast<bool>(out);
}

// Every player of the room reports once; then the first one's next report is the request
// that a ceiling test repeats, and its answer lists the whole room.
int RunPrepare(const PrepareRun& run) {
    asio::io_context io(1);
    const Paths paths(run.folder);
    // One connection serves the whole run, request after request, whoever the player is.
    Link link(io, Endpoint(run.host, run.port), run.host);
    const std::optional<NetworkConfig> config = AskConfig(link, paths);
    if (!config) return EXIT_FAILURE;
    std::vector<Player> players;
    for (int i = 0; i < run.players; ++i) {
        Player player = MakePlayer("ROOM", i + 1, run.seed);
        player.roomId = run.roomId;
        // The order is fixed: joining needs the user id that sign-in stores, and a failed sign-in
        // skips the join.
        if (!SignIn(link, paths, player) || !Join(link, paths, player)) return EXIT_FAILURE;
        players.push_back(std::move(player));
    }
    std::string body, expected;
    Reply reply;
    for (Player& player : players) {
        body = ReportForm(player, config->ticksPerReport, expected);
        reply = link.PostNow(paths.room, body);
        // Each answer is checked as it comes, so the run stops at the first player the server does
        // not accept.
        if (Judge(reply, expected) != Outcome::Ok) {
            std::cerr << "report of " << player.login << " failed: " << Describe(reply) << "\n";
            return EXIT_FAILURE;
        }
    }
    // This moves the first player's car on, so the saved report has newer ticks than his first
    // one. The rest of the room has reported by now and appears in the answer.
    body = ReportForm(players.front(), config->ticksPerReport, expected);
    reply = link.PostNow(paths.room, body);
    if (Judge(reply, expected) != Outcome::Ok) {
        std::cerr << "report failed: " << Describe(reply) << "\n";
        return EXIT_FAILURE;
    }
    // Repeating the same report must give the same answer byte for byte, or the static copy
    // would not match what the server sends.
    const Reply again = link.PostNow(paths.room, body);
    // The prefix is known to be there, because Judge has just returned Ok for this reply.
    const std::size_t listed = PlayersListed(std::string_view(reply.body).substr(kRoomData.size()));
    link.Close();
    if (again.error || again.status != 200 || again.body != reply.body) {
        std::cerr << "a repeated report got a different answer: " << Describe(again) << "\n";
        return EXIT_FAILURE;
    }
    // Catches a room that already held other players as well as one where somebody is missing.
    if (listed != static_cast<std::size_t>(run.players)) {
        std::cerr << "the answer lists " << listed << " players, not " << run.players << "\n";
        return EXIT_FAILURE;
    }
    // The files are written only after every check, so a run that fails earlier leaves older files
    // untouched.
    if (!WriteFile(run.bodyFile, body) || !WriteFile(run.answerFile, reply.body)) return EXIT_FAILURE;
    std::printf("RESULT players=%zu request_bytes=%zu answer_bytes=%zu\n", listed, body.size(), reply.body.size());
    return EXIT_SUCCESS;
}

struct PostRun {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    std::string path;
    std::string bodyFile;
    std::string answerFile;
};

// Shows what another server makes of the prepared report, so that the answer it serves can be
// compared byte for byte with the game server's.
int RunPost(const PostRun& run) {
    std::ifstream in(run.bodyFile, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and leave the stream's flags alone, so a file that
    // was read in full is still good() here, while one that could not be opened has its fail flag
    // set.
    if (!in.good() && !in.eof()) {
        std::cerr << "cannot read " << run.bodyFile << "\n";
        return EXIT_FAILURE;
    }
    asio::io_context io(1);
    Link link(io, Endpoint(run.host, run.port), run.host);
    const Reply reply = link.PostNow(run.path, body);
    link.Close();
    // Only the transport and the status are checked; what the body says is left to the later
    // comparison.
    if (reply.error || reply.status != 200) {
        std::cerr << "post failed: " << Describe(reply) << "\n";
        return EXIT_FAILURE;
    }
    return WriteFile(run.answerFile, reply.body) ? EXIT_SUCCESS : EXIT_FAILURE;
}

int PrintFreePort() {
    asio::io_context io;
    // Port 0 lets the system choose. The acceptor closes on return, so the port is free for the
    // caller, but another process could take it first.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::printf("%u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    return EXIT_SUCCESS;
}

}  // namespace

// Binds each subcommand's options to its own struct, parses, then runs the one subcommand that was
// given. Bad arguments and --help leave through CLI11_PARSE before anything is sent.
int main(int argc, char** argv) {
    CLI::App app{"server_load: simulated players against drivetown-server"};
    app.require_subcommand(1);

    // CLI11 writes straight into these fields, so the struct must stay alive until parsing is
    // done.
    PlayersRun players;
    CLI::App* playersCommand = app.add_subcommand("players", "Many players in many rooms, each on its own schedule");
    playersCommand->add_option("--host", players.host, "Server address (numeric)")->capture_default_str();
    playersCommand->add_option("--port", players.port, "Server port")->required();
    playersCommand->add_option("--game-folder", players.folder, "Folder of the scripts")->capture_default_str();
    playersCommand->add_option("--players", players.players, "Simulated players")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    playersCommand->add_option("--rooms", players.rooms, "Rooms they are spread over")
        ->check(CLI::Range(1, 9999))
        ->capture_default_str();
    playersCommand->add_option("--first-room", players.firstRoom, "Id of the first room")
        ->check(CLI::Range(1, 9999))
        ->capture_default_str();
    playersCommand->add_option("--seconds", players.seconds, "Length of the measured part")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    playersCommand->add_option("--settle-periods", players.settlePeriods,
                               "Reporting periods before measuring starts, while the rooms fill")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    playersCommand->add_option("--seed", players.seed, "Seed of logins, cars and schedules")->capture_default_str();
    playersCommand->add_option("--burst-logins", players.burstLogins,
                               "New logins that sign in all at once during the measured part")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    playersCommand->add_option("--burst-after", players.burstAfterSeconds,
                               "Seconds into the measured part when the burst starts")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();

    // The default 0 leaves --rooms in charge; any other value makes --rooms count for nothing.
    playersCommand->add_option("--room-size", players.roomSize,
                               "Players per room, rooms filled one after another (instead of --rooms)")
        ->check(CLI::Range(0, 64))
        ->capture_default_str();
    playersCommand->add_option("--signin-connections", players.signInConnections,
                               "Connections that sign the players in at once before the measured part")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    playersCommand->add_option("--signin-rate", players.signInRate,
                               "New logins a second through the measured part, each on its own connection")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str();

    // Processes sharing a server need ranges that do not overlap: with 1000 players each, start
    // them at 1, 1001, 2001 and so on.
    playersCommand->add_option("--first-player", players.firstPlayer,
                               "Index of the first player (logins differ between load processes)")
        ->check(CLI::Range(1, 10'000'000))
        ->capture_default_str();
    playersCommand->add_option("--latencies-out", players.latenciesFile,
                               "File for every answered report's latency in microseconds");
    playersCommand->add_option("--start-file", players.startFile,
                               "After sign-in, wait until this file exists before joining and reporting");

    PrepareRun prepare;
    CLI::App* prepareCommand =
        app.add_subcommand("prepare", "Fill one room, then save one player's report and its answer");
    prepareCommand->add_option("--host", prepare.host, "Server address (numeric)")->capture_default_str();
    prepareCommand->add_option("--port", prepare.port, "Server port")->required();
    prepareCommand->add_option("--game-folder", prepare.folder, "Folder of the scripts")->capture_default_str();
    prepareCommand->add_option("--players", prepare.players, "Players in the room")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    prepareCommand->add_option("--room", prepare.roomId, "Room id")->check(CLI::Range(1, 9999))->capture_default_str();
    prepareCommand->add_option("--body-out", prepare.bodyFile, "File for the report's form body")->required();
    prepareCommand->add_option("--answer-out", prepare.answerFile, "File for the answer body")->required();

    PostRun post;
    CLI::App* postCommand = app.add_subcommand("post", "POST a form body from a file once and save the answer body");
    postCommand->add_option("--host", post.host, "Server address (numeric)")->capture_default_str();
    postCommand->add_option("--port", post.port, "Server port")->required();
    postCommand->add_option("--path", post.path, "Request path")->required();
    postCommand->add_option("--body-file", post.bodyFile, "File holding the form body")->required();
    postCommand->add_option("--answer-out", post.answerFile, "File for the answer body")->required();

    // Has no options, so no pointer is kept; it is what remains when none of the other three was
    // chosen.
    app.add_subcommand("free-port", "Print a free loopback TCP port");
    CLI11_PARSE(app, argc, argv);

    try {
        if (*playersCommand) {
            // The same rounding as in RunPlayers, needed here to find the last room id before any
            // request is made: first room 9990 with 20 rooms would end at 10009 and is refused.
            const int rooms =
                players.roomSize > 0 ? (players.players + players.roomSize - 1) / players.roomSize : players.rooms;
            if (players.firstRoom + rooms - 1 > 9999) {
                std::cerr << "rooms run past 9999\n";
                return EXIT_FAILURE;
            }
            return RunPlayers(players);
        }
        if (*prepareCommand) return RunPrepare(prepare);
        if (*postCommand) return RunPost(post);
        return PrintFreePort();
    } catch (const std::exception& error) {
        // Errors thrown on the way, such as an address that is not numeric, end up here as one
        // line and a failing exit code.
        std::cerr << "server_load: " << error.what() << "\n";
        return EXIT_FAILURE;
    }
}
