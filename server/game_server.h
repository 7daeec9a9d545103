#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "server/account_store.h"
#include "server/form_body.h"
#include "server/log_limiter.h"
#include "server/room_store.h"

namespace gameserver {

// What one request may carry; anything beyond gets a "!" answer (the body limit an HTTP 413).
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
inline constexpr std::size_t kMaxFormFields = 16;
inline constexpr std::size_t kMaxLoginBytes = 64;
inline constexpr std::size_t kMaxPasswordBytes = 128;
inline constexpr std::size_t kMaxOnlineDataBytes = 16 * 1024;
inline constexpr int kMaxRoomId = 9999;
inline constexpr std::size_t kMaxPlayersPerRoom = 64;
inline constexpr std::size_t kMaxRoomParams = 64;
inline constexpr std::size_t kMaxParamNameBytes = 64;
inline constexpr std::size_t kMaxParamValueBytes = 256;

// The network configuration handed to clients: reporting period, ticks per report, buffering.
struct NetworkConfig {
    int reportingPeriodMs = 2000;
    int ticksPerReport = 12;
    int bufferingMult = 2;
};
// Three positive decimal integers joined by "%".
std::optional<NetworkConfig> ParseNetworkConfig(std::string_view configText);
// Nine reporting periods plus 2 s, the period clamped into [0.05 s, 20 s] as clients clamp it.
// A client whose answers go missing sends only every eighth report, so a shorter time would
// drop players whose reports still arrive.
std::chrono::milliseconds DefaultPlayerTimeout(const NetworkConfig& config);

// Failed password checks a login or an address may make before it is locked out: the first
// lock-out lasts a second and each further failure doubles it, up to a minute. Failures are
// forgotten after ten minutes without one.
inline constexpr int kFreeFailures = 5;
inline constexpr std::chrono::seconds kFirstLockout{1};
inline constexpr std::chrono::seconds kLongestLockout{60};
inline constexpr std::chrono::minutes kForgetFailures{10};
// Wrong passwords remembered per login, so that repeating one costs no argon2id.
inline constexpr std::size_t kRejectedPerLogin = 4;

struct GameServerOptions {
    std::string gameFolder = "drivetown";
    std::string networkConfig = "2000%12%2";
    std::chrono::milliseconds playerTimeout{20'000};
    // Refusal log lines per interval; the rest are counted in one summary line.
    std::size_t refusalLinesPerInterval = 20;
    std::chrono::seconds refusalLogInterval{10};
};

// An answer's body: `text`, then `shared` when there is one, the room data a store keeps ready.
// The listener sends both without joining them; a copy of 18 KB into every answer was a good
// part of the time of a report.
struct Answer {
    Answer() = default;
    // Most answers are one text.
    Answer(std::string text) : text(std::move(text)) {}
    Answer(const char* text) : text(text) {}
    std::size_t size() const { return text.size() + (shared ? shared->size() : 0); }
    // The whole body as one text.
    std::string Joined() &&;

    std::string text;
    std::shared_ptr<const std::string> shared;
};

// A request that waits for an argon2id check of its password. Begin makes it on the I/O thread,
// Verify runs the check on any thread, Finish answers it back on the I/O thread.
struct PendingRequest {
    std::string path;
    Form form;
    std::string login;
    std::string password;
    bool createMissing = false;
    SignInResult result;  // set by Verify
};

// The game's protocol without sockets: one call per request, answered with the body text.
// Accounts and rooms live in their stores; this checks every text before a store sees it. Not
// thread-safe: one caller at a time, except Verify, which touches only the account store.
class GameServer {
public:
    // Without a room store the rooms live in this process's memory.
    GameServer(AccountStore& accounts, GameServerOptions options, RoomStore* roomStore = nullptr);

    // Whether the path is one of the three scripts under the game folder.
    bool KnowsPath(std::string_view path) const;
    // `address` is the sender's network address, for the throttle of failed sign-ins; empty
    // when unknown. A password this process has not checked yet is checked here, with argon2id.
    std::string Handle(std::string_view path, const Form& form, TimePoint now, std::string_view address = {});
    // Decodes the URL-encoded body first; an unreadable body gets a "!" answer.
    std::string HandleBody(std::string_view path, std::string_view body, TimePoint now,
                           std::string_view address = {});

    // The same in three steps, so that argon2id can run away from the thread that answers:
    // the answer at once when no argon2id is needed, or the request to verify and finish.
    std::variant<Answer, PendingRequest> Begin(std::string_view path, std::string_view body, TimePoint now,
                                               std::string_view address);
    void Verify(PendingRequest& request) const;
    std::string Finish(const PendingRequest& request, TimePoint now, std::string_view address);

    // Takes back an answer that has been sent, so that a later report's answer reuses its
    // memory instead of allocating its own.
    void Recycle(Answer answer);

    // Removes every player silent for longer than the player timeout, forgets old sign-in
    // failures and writes the summary of held-back refusal lines.
    void DropSilentPlayers(TimePoint now);

private:
    using Digest = std::array<unsigned char, crypto_shorthash_siphashx24_BYTES>;

    enum class Script { None, Setuper, User, Room };
    enum class Check { Accepted, Created, WrongPassword, UnknownLogin, StoreError, LockedOut };

    // A login whose password this process has verified with argon2id once; later requests
    // compare a keyed digest instead. Wrong passwords are remembered the same way.
    struct Session {
        Account account;
        Digest verified{};
        bool hasVerified = false;
        std::array<Digest, kRejectedPerLogin> rejected{};
        std::size_t rejectedCount = 0;  // the newest replaces the oldest once all are used

        bool Rejected(const Digest& digest) const;
        void Reject(const Digest& digest);
    };

    struct Failures {
        int count = 0;
        TimePoint lastFailure;
        TimePoint lockedUntil;
    };

    struct Report {
        std::string_view profile;  // views into the request's form
        std::string_view ticks;
        int skin = 0;
        int pet = -1;
        std::vector<RoomChange> changes;  // in the order sent
    };

    Script ScriptOf(std::string_view path) const;
    // Whether the request carries a password to check; Auth creates a missing account.
    static bool NeedsPassword(Script script, std::string_view name, bool& createMissing);
    void LogHeldBackRefusals();
    std::string AnswerAuth(const Form& form);
    std::string AnswerJoin(const Form& form, TimePoint now);
    // Handle, with the answer's parts kept apart.
    Answer Respond(std::string_view path, const Form& form, TimePoint now, std::string_view address);
    Answer AnswerReport(const Form& form, TimePoint now);
    std::string AnswerLeave(const Form& form);
    std::string AnswerRoomData(const Form& form, TimePoint now);
    std::string AnswerRoomsOnline(TimePoint now);
    std::string AnswerRooms(TimePoint now);

    // Checks Login, UserID and Password of a room request; empty with the refusal text set
    // when they do not name a signed-in account.
    Session* Authenticate(const Form& form, std::string_view request, std::string& refusal);
    // Uses the outcome of Verify when the request had one, the store otherwise.
    Check CheckPassword(const std::string& login, std::string_view password, bool createMissing,
                        Session*& session);
    // Whether the cache (or a lock-out) settles the password without argon2id.
    bool DecidedWithoutStore(const std::string& login, std::string_view password) const;
    bool LockedOut(const std::string& login) const;
    void NoteFailure(const std::string& login);
    Digest DigestOf(std::string_view password) const;
    std::string Refuse(std::string_view request, std::string_view reason, int userId = 0);
    void ForgetOldFailures(TimePoint now);
    // Writes the held-back refusal summary and forgets old sign-in failures.
    void SweepSignInRecords(TimePoint now);

    AccountStore& accounts;
    GameServerOptions options;
    std::string setuperPath;
    std::string userPath;
    std::string roomPath;
    std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> digestKey{};
    std::unordered_map<std::string, Session> sessions;
    std::size_t unverifiedSessions = 0;  // sessions that only hold wrong passwords
    std::unordered_map<std::string, Failures> failuresByLogin;
    std::unordered_map<std::string, Failures> failuresByAddress;
    LogLimiter refusalLog;
    // What the request being handled carries besides its form.
    TimePoint requestTime;
    std::string_view requestAddress;
    const PendingRequest* requestVerified = nullptr;
    // Kept from report to report so that neither costs an allocation each time.
    std::string reportEntry;
    std::size_t lastRoomDataBytes = 0;
    std::vector<std::string> spareAnswers;
    std::unique_ptr<RoomStore> ownRooms;  // when no store was given
    RoomStore& rooms;
};

}  // namespace gameserver
