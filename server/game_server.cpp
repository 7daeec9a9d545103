/*
 * Answers the game clients' form posts: configuration, sign-in, and joining, reporting to, listing
 * and leaving rooms. Begin decodes a body and either answers at once or returns a pending request
 * whose password needs the account store; Verify asks the store, and Finish answers with its
 * result. HandleBody does all three in a row. Sessions remember keyed digests of passwords, so
 * later requests of a login skip argon2id, and failed sign-ins lock out logins and addresses for
 * growing times. Refused requests get an answer that starts with "!".
 */
#include "server/game_server.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <spdlog/spdlog.h>

#include "platform/text.h"
#include "server/memory_room_store.h"

namespace gameserver {

namespace {

// Authenticate gives this same text for an unknown login, a wrong password and a user id that is
// not the account's, so the answer does not tell them apart.
constexpr std::string_view kRefusedLogin = "Wrong login or password";

// The bytes a text may hold: printable ASCII from `lowest` up, less the forbidden ones. Sixteen
// bytes at a time where the CPU allows, otherwise one table look-up per byte: checking a
// report's ticks byte by byte was a hot spot of every report.
class Alphabet {
public:
    // The byte table and the forbidden list must agree, since Holds uses the list for blocks of
    // sixteen and the table for the rest. The list has room for eight characters; as the instances
    // are constexpr, a ninth would not compile.
    constexpr Alphabet(char lowest, std::string_view forbidden) : lowest(lowest) {
        for (int c = static_cast<unsigned char>(lowest); c <= '~'; ++c) allowed[static_cast<std::size_t>(c)] = true;
        for (char c : forbidden) {
            allowed[static_cast<unsigned char>(c)] = false;
            this->forbidden[forbiddenCount++] = c;
        }
    }
    bool Holds(std::string_view value) const {
        std::size_t at = 0;
#if defined(__SSE2__)
        // Signed bytes: those from 0x80 up are negative, so one comparison keeps them out too.
        const __m128i lowestByte = _mm_set1_epi8(lowest);
        // 0x7F is the one non-negative byte above '~', so the comparison with the lowest byte
        // misses it and it needs a test of its own.
        const __m128i del = _mm_set1_epi8(0x7F);
        __m128i outside = _mm_setzero_si128();
        // Findings of all blocks are gathered in outside and tested once after the loop. Of a
        // 40-byte text two blocks cover 32 bytes and the table below checks the last 8.
        for (; value.size() - at >= 16; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data() + at));
            outside = _mm_or_si128(outside, _mm_cmplt_epi8(bytes, lowestByte));
            outside = _mm_or_si128(outside, _mm_cmpeq_epi8(del, bytes));
            for (std::size_t i = 0; i < forbiddenCount; ++i) {
                outside = _mm_or_si128(outside, _mm_cmpeq_epi8(_mm_set1_epi8(forbidden[i]), bytes));
            }
        }
        if (_mm_movemask_epi8(outside) != 0) return false;
#endif
        // An empty text passes, so callers that need one with content check for that themselves.
        for (; at < value.size(); ++at) {
            if (!allowed[static_cast<unsigned char>(value[at])]) return false;
        }
        return true;
    }

private:
    std::array<bool, 256> allowed{};
    char lowest;
    std::array<char, 8> forbidden{};
    std::size_t forbiddenCount = 0;
};

constexpr Alphabet kLoginAlphabet('!', "|#/?!@&");
constexpr Alphabet kPasswordAlphabet('!', "");
constexpr Alphabet kTicksAlphabet(' ', "?^#%");
constexpr Alphabet kParamAlphabet(' ', "|&%^#/?*");

// The client strips these from its login, so a login holding one did not come from it.
bool ValidLogin(std::string_view login) {
    return !login.empty() && login.size() <= kMaxLoginBytes && kLoginAlphabet.Holds(login);
}

bool ValidPassword(std::string_view password) {
    return !password.empty() && password.size() <= kMaxPasswordBytes && kPasswordAlphabet.Holds(password);
}

// Decimal the way clients write it: no "+", no leading zeros, no "-0"; other clients parse
// these texts, so only one spelling of each number goes out.
std::optional<int> ParseCanonical(std::string_view digits, int low, int high) {
    const std::string_view magnitude = digits.starts_with('-') ? digits.substr(1) : digits;
    // "0", "7" and "-5" pass. "07" fails because its magnitude is longer than the zero, "-0"
    // because the whole text is, and "" or "-" because no digit is left.
    if (magnitude.empty() || (magnitude[0] == '0' && (magnitude.size() > 1 || digits.size() > 1))) {
        return std::nullopt;
    }
    if (magnitude[0] == '+') return std::nullopt;
    const std::optional<std::int32_t> value = text::ParseInt(digits);
    if (!value || *value < low || *value > high) return std::nullopt;
    return *value;
}

// Takes FindField's result as it is: a missing field gives no id, just as a malformed one does.
std::optional<int> ParseRoomId(const std::string* field) {
    return field ? ParseCanonical(*field, 1, kMaxRoomId) : std::nullopt;
}

void AppendInt(std::string& out, int value) {
    // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room
    // and the error needs no check.
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}


// Every text that goes back out in room data must keep the answer's separators intact.
bool ValidTicks(std::string_view ticks) { return kTicksAlphabet.Holds(ticks); }

// Length of the UTF-8 sequence that starts with `lead` and its code point, or 0 when the bytes
// are not well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t lowest = 0;
    // The bytes 0xC0 and 0xC1 could only start overlong forms, and those from 0xF5 up only values
    // past U+10FFFF. Continuation bytes cannot start a sequence either, so they all end in the
    // last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // The text ends in the middle of the sequence. This has to come before the loop, which reads
    // the following bytes without looking at the size.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // The lowest value allowed for the length catches overlong forms: E0 80 AF decodes to 0x2F,
    // which is below 0x800.
    if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Room-state names and values are the players' own texts: any UTF-8 without the separators the
// client reserves and without control characters (C1 ones included).
bool ValidParamText(std::string_view value) {
    for (std::size_t at = 0; at < value.size();) {
        if (static_cast<unsigned char>(value[at]) < 0x80) {
            if (!kParamAlphabet.Holds(value.substr(at, 1))) return false;
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(value, at, codePoint);
        // Sequences decoded here start at U+0080, so this comparison takes out just the C1
        // controls U+0080 to U+009F.
        if (length == 0 || codePoint <= 0x9F) return false;
        at += length;
    }
    return true;
}

}  // namespace

std::optional<NetworkConfig> ParseNetworkConfig(std::string_view configText) {
    // All three numbers must be there, each from 1 to 1,000,000 in its plain spelling; otherwise
    // there is no config at all.
    const std::vector<std::string> parts = text::Split(configText, '%');
    if (parts.size() != 3) return std::nullopt;
    int values[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<int> value = ParseCanonical(parts[i], 1, 1'000'000);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    return NetworkConfig{values[0], values[1], values[2]};
}

std::chrono::milliseconds DefaultPlayerTimeout(const NetworkConfig& config) {
    // A period of 500 ms gives 9 * 500 + 2000 = 6500 ms. The clamp keeps the result between 2450
    // and 182000 ms, however odd the configured period is.
    const int periodMs = std::clamp(config.reportingPeriodMs, 50, 20'000);
    return std::chrono::milliseconds(9 * periodMs + 2000);
}

// The options parameter is moved from, so the initializers after it read the member instead. That,
// and rooms referring to what ownRooms holds, makes the order in which the members are declared
// matter. A room store passed in is used in place of an own one and must outlive the server.
GameServer::GameServer(AccountStore& accounts, GameServerOptions options, RoomStore* roomStore)
    : accounts(accounts),
      options(std::move(options)),
      refusalLog(this->options.refusalLinesPerInterval, this->options.refusalLogInterval),
      ownRooms(roomStore ? nullptr : std::make_unique<MemoryRoomStore>(this->options.playerTimeout)),
      rooms(roomStore ? *roomStore : *ownRooms) {
    const std::string folder = "/" + this->options.gameFolder;
    setuperPath = folder + "/setuper.php";
    userPath = folder + "/usercontroller.php";
    roomPath = folder + "/roomcontroller.php";
    // A fresh key per process: the digests mean nothing outside it and are never stored.
    randombytes_buf(digestKey.data(), digestKey.size());
}

// Paths are compared whole and with their case, so one with a query string or a trailing slash
// belongs to no script.
GameServer::Script GameServer::ScriptOf(std::string_view path) const {
    if (path == setuperPath) return Script::Setuper;
    if (path == userPath) return Script::User;
    if (path == roomPath) return Script::Room;
    return Script::None;
}

bool GameServer::KnowsPath(std::string_view path) const { return ScriptOf(path) != Script::None; }

namespace {

// The account store has already logged what went wrong.
constexpr std::string_view kStoreFailure = "!Server error";
constexpr std::string_view kLockedOut = "Too many failed sign-ins, try again later";
// Answers to reports start with this too, so a client gets the room's data back with each report
// that is taken.
constexpr std::string_view kRoomDataHead = "GetRoomDataONLINE?";
// Sent answers kept for reuse: enough for the answers written at one time, little memory.
constexpr std::size_t kSpareAnswers = 32;
// Together with the count above this bounds the kept buffers to 32 * 128 KiB = 4 MiB.
constexpr std::size_t kLargestSpareAnswer = 128 * 1024;
// Logins that only ever gave wrong passwords are forgotten past this many.
constexpr std::size_t kMaxUnverifiedSessions = 10'000;
// Failure records of logins and addresses past this many are dropped, oldest lock-outs first.
constexpr std::size_t kMaxFailureRecords = 100'000;

}  // namespace

bool GameServer::NeedsPassword(Script script, std::string_view name, bool& createMissing) {
    // Written on every path, so the caller may read it whatever the result. Only Auth may create
    // an account; the room requests need an existing one, and the remaining requests need no
    // password.
    createMissing = script == Script::User && name == "Auth";
    return createMissing ||
           (script == Script::Room && (name == "JoinRoom" || name == "UpdateUserONLINE" || name == "LeaveRoom"));
}

void GameServer::LogHeldBackRefusals() {
    if (const std::size_t heldBack = refusalLog.TakeHeldBack(requestTime)) {
        spdlog::warn("{} more refusals in {} s were not logged", heldBack,
                     std::chrono::duration_cast<std::chrono::seconds>(refusalLog.Interval()).count());
    }
}

// Builds the answer whether or not the log takes a line, so limiting the log does not change what
// the client sees. It reads requestTime, which must be set before the first refusal of a request.
// A user id of 0 or less is left out of the log.
std::string GameServer::Refuse(std::string_view request, std::string_view reason, int userId) {
    LogHeldBackRefusals();
    if (refusalLog.Allow(requestTime)) {
        if (userId > 0) {
            spdlog::warn("{} refused for user {}: {}", request, userId, reason);
        } else {
            spdlog::warn("{} refused: {}", request, reason);
        }
    }
    std::string answer = "!";
    answer += reason;
    return answer;
}

// Moves the text out, so it can only be called on an answer that is being given up. The shared
// part goes behind the answer's own text.
std::string Answer::Joined() && {
    if (shared) text += *shared;
    shared.reset();
    return std::move(text);
}

// Does all steps on the calling thread, argon2id included. A caller that wants the password
// checked elsewhere calls Begin, Verify and Finish itself.
std::string GameServer::HandleBody(std::string_view path, std::string_view body, TimePoint now,
                                   std::string_view address) {
    std::variant<Answer, PendingRequest> begun = Begin(path, body, now, address);
    if (auto* answer = std::get_if<Answer>(&begun)) return std::move(*answer).Joined();
    PendingRequest& pending = std::get<PendingRequest>(begun);
    Verify(pending);
    return Finish(pending, now, address);
}

std::variant<Answer, PendingRequest> GameServer::Begin(std::string_view path, std::string_view body,
                                                       TimePoint now, std::string_view address) {
    // Set before anything can be refused: the log limit and the lock-outs both go by this time.
    requestTime = now;
    std::optional<Form> form = DecodeFormBody(body, kMaxFormFields);
    if (!form) return Refuse("Request", "Malformed form");
    bool createMissing = false;
    // The request's name has to be the first field. Without it, or when no password is needed,
    // Respond gives the answer or the refusal.
    if (form->empty() || form->front().name != "Request" ||
        !NeedsPassword(ScriptOf(path), form->front().value, createMissing)) {
        return Respond(path, *form, now, address);
    }
    const std::string* login = FindField(*form, "Login");
    const std::string* password = FindField(*form, "Password");
    const std::string* userId = FindField(*form, "UserID");
    // Malformed fields are refused by Handle without any check of the password.
    const bool wellFormed = login && ValidLogin(*login) && password && ValidPassword(*password) &&
                            (createMissing || (userId && ParseCanonical(*userId, 1, INT32_MAX)));
    // LockedOut in the next condition looks up this address, so it must already be that of the
    // current request.
    requestAddress = address;
    if (!wellFormed || LockedOut(*login) || DecidedWithoutStore(*login, *password)) {
        return Respond(path, *form, now, address);
    }
    PendingRequest pending;
    // The pending request holds its own copies, so it can outlive the path and body it was begun
    // with.
    pending.path = std::string(path);
    pending.login = *login;
    pending.password = *password;
    pending.createMissing = createMissing;
    pending.form = std::move(*form);
    return pending;
}

// Touches only the request and the account store, which several threads may use at once. It can
// therefore run off the server's thread while sessions and failure records are used there.
void GameServer::Verify(PendingRequest& request) const {
    request.result = accounts.SignIn(request.login, request.password, request.createMissing);
}

std::string GameServer::Finish(const PendingRequest& request, TimePoint now, std::string_view address) {
    // Lets CheckPassword take the stored result instead of asking the store again. It points at
    // the caller's request, so it is cleared before returning; later requests must not see it.
    // Lock-outs and sessions are looked at once more, as they may have changed since Begin.
    requestVerified = &request;
    std::string answer = Handle(request.path, request.form, now, address);
    requestVerified = nullptr;
    return answer;
}

std::string GameServer::Handle(std::string_view path, const Form& form, TimePoint now, std::string_view address) {
    return Respond(path, form, now, address).Joined();
}

Answer GameServer::Respond(std::string_view path, const Form& form, TimePoint now, std::string_view address) {
    requestTime = now;
    requestAddress = address;
    // Begin leaves a missing name to this check, and Handle can be called with a form that never
    // went through Begin.
    if (form.empty() || form.front().name != "Request") return Refuse("Request", "Missing request name");
    const std::string& name = form.front().value;
    switch (ScriptOf(path)) {
        case Script::Setuper:
            if (name == "Config") return "Config?" + options.networkConfig;
            break;
        case Script::User:
            if (name == "Auth") return AnswerAuth(form);
            break;
        case Script::Room:
            if (name == "JoinRoom") return AnswerJoin(form, now);
            if (name == "UpdateUserONLINE") return AnswerReport(form, now);
            if (name == "GetRoomDataONLINE") return AnswerRoomData(form, now);
            if (name == "RoomsOnline") return AnswerRoomsOnline(now);
            if (name == "LeaveRoom") return AnswerLeave(form);
            if (name == "GetRooms") return AnswerRooms(now);
            break;
        case Script::None:
            return Refuse("Request", "Unknown script");
    }
    // The name is the sender's own text, so it stays out of the log.
    return Refuse("Request", "Unknown request");
}

bool GameServer::Session::Rejected(const Digest& digest) const {
    // The count goes on past the array's size, so it is limited here to the slots that exist.
    for (std::size_t i = 0; i < std::min(rejectedCount, rejected.size()); ++i) {
        if (sodium_memcmp(digest.data(), rejected[i].data(), digest.size()) == 0) return true;
    }
    return false;
}

void GameServer::Session::Reject(const Digest& digest) {
    if (Rejected(digest)) return;
    // The remainder makes the array a ring: once it is full, the next digest replaces the oldest
    // one. Reject skips digests already held, so repeating one password does not push out the
    // others.
    rejected[rejectedCount % rejected.size()] = digest;
    ++rejectedCount;
}

bool GameServer::DecidedWithoutStore(const std::string& login, std::string_view password) const {
    const auto known = sessions.find(login);
    if (known == sessions.end()) return false;
    // A session with a verified password decides either way, since any other password is wrong.
    // One without can only decide for passwords it has already rejected. CheckPassword follows the
    // same rule, so a request let through here does not reach the store.
    return known->second.hasVerified || known->second.Rejected(DigestOf(password));
}

// The login and the address are looked up apart, and either one is enough to refuse. The lock ends
// at lockedUntil itself, which no longer counts as locked.
bool GameServer::LockedOut(const std::string& login) const {
    const auto lockedAt = [this](const std::unordered_map<std::string, Failures>& records, std::string_view key) {
        // Nearly always nobody has failed: no key is made then.
        if (key.empty() || records.empty()) return false;
        const auto record = records.find(std::string(key));
        return record != records.end() && record->second.lockedUntil > requestTime;
    };
    return lockedAt(failuresByLogin, login) || lockedAt(failuresByAddress, requestAddress);
}

void GameServer::NoteFailure(const std::string& login) {
    const auto note = [this](Failures& record) {
        // After a long enough quiet time the count starts again, so rare mistypings do not add up
        // to a lock-out.
        if (requestTime - record.lastFailure > kForgetFailures) record.count = 0;
        ++record.count;
        record.lastFailure = requestTime;
        if (record.count > kFreeFailures) {
            // The first failure past the free ones locks for kFirstLockout, the second for twice
            // and the third for four times that. The doublings stop at 6, a factor of 64, which
            // also keeps the shift small, and kLongestLockout caps the result.
            const int doublings = std::min(record.count - kFreeFailures - 1, 6);
            record.lockedUntil = requestTime + std::min<Clock::duration>(kFirstLockout * (1 << doublings), kLongestLockout);
        }
    };
    // One failure counts against the login and, when the address is known, against the address
    // too, so trying many logins from one place also ends in a lock-out.
    note(failuresByLogin[login]);
    if (!requestAddress.empty()) note(failuresByAddress[std::string(requestAddress)]);
}

void GameServer::ForgetOldFailures(TimePoint now) {
    for (auto* records : {&failuresByLogin, &failuresByAddress}) {
        std::erase_if(*records, [now](const auto& entry) {
            // Both must hold: a lock can last longer than the quiet time, and a record without a
            // lock still carries the count for the next failure.
            return entry.second.lockedUntil <= now && now - entry.second.lastFailure > kForgetFailures;
        });
        // A flood of failures from many logins: keep the records that still lock someone out.
        if (records->size() > kMaxFailureRecords) {
            std::erase_if(*records, [now](const auto& entry) { return entry.second.lockedUntil <= now; });
        }
    }
}

// A fast keyed hash, so that a repeated password can be recognised without argon2id and without
// keeping its text.
GameServer::Digest GameServer::DigestOf(std::string_view password) const {
    Digest digest;
    crypto_shorthash_siphashx24(digest.data(), reinterpret_cast<const unsigned char*>(password.data()),
                                password.size(), digestKey.data());
    return digest;
}

// Checks the lock-out first, then the cached session, and only then uses the store's result. On
// Accepted and Created, session points at the entry in sessions; on other results it is left as it
// was.
GameServer::Check GameServer::CheckPassword(const std::string& login, std::string_view password, bool createMissing,
                                            Session*& session) {
    if (LockedOut(login)) return Check::LockedOut;
    const Digest digest = DigestOf(password);
    // The result of Verify counts only for exactly the login, password and createMissing it was
    // made with. Anything else asks the store here, on this thread.
    const bool verifiedElsewhere = requestVerified && requestVerified->login == login &&
                                   requestVerified->password == password &&
                                   requestVerified->createMissing == createMissing;
    // The sign-in that made the account says so, even when a later one was answered first.
    const bool justCreated = verifiedElsewhere && requestVerified->result.outcome == SignInOutcome::Created;
    auto known = sessions.find(login);
    // Two first sign-ins of a new login may overlap. If the one that merely verified is answered
    // first, its session is already cached; passing it over lets the other still report Created.
    if (known != sessions.end() && !justCreated) {
        Session& cached = known->second;
        if (cached.hasVerified) {
            if (sodium_memcmp(digest.data(), cached.verified.data(), digest.size()) != 0) {
                NoteFailure(login);
                return Check::WrongPassword;
            }
            // A success clears the failures of the login but not those of the address, which other
            // logins may have added to.
            if (!failuresByLogin.empty()) failuresByLogin.erase(login);
            session = &cached;
            return Check::Accepted;
        }
        if (cached.Rejected(digest)) {
            // A repeated wrong password costs no argon2id but still counts as a failure.
            NoteFailure(login);
            return Check::WrongPassword;
        }
    }
    SignInResult result = verifiedElsewhere ? requestVerified->result : accounts.SignIn(login, password, createMissing);
    switch (result.outcome) {
        case SignInOutcome::Created:
        case SignInOutcome::Verified: {
            auto [entry, added] = sessions.try_emplace(login);
            Session& fresh = entry->second;
            // unverifiedSessions is the number of sessions without a verified password. An entry
            // that held only rejections stops being one of them here.
            if (!added && !fresh.hasVerified) --unverifiedSessions;
            fresh.account = std::move(result.account);
            fresh.verified = digest;
            fresh.hasVerified = true;
            // With a verified digest at hand every other password is wrong, so the list of
            // rejected ones is no longer needed.
            fresh.rejectedCount = 0;
            failuresByLogin.erase(login);
            session = &fresh;
            return result.outcome == SignInOutcome::Created ? Check::Created : Check::Accepted;
        }
        case SignInOutcome::WrongPassword: {
            if (unverifiedSessions >= kMaxUnverifiedSessions) {
                // Drops all sessions without a verified password in one go, hence the 0 below.
                // Losing one costs no more than another argon2id check; verified sessions stay.
                std::erase_if(sessions, [](const auto& entry) { return !entry.second.hasVerified; });
                unverifiedSessions = 0;
            }
            // A login with a verified session has returned above, so this entry is new or holds
            // only rejections. That is why only a new one raises the count.
            auto [entry, added] = sessions.try_emplace(login);
            if (added) ++unverifiedSessions;
            entry->second.Reject(digest);
            NoteFailure(login);
            return Check::WrongPassword;
        }
        case SignInOutcome::UnknownLogin: return Check::UnknownLogin;
        case SignInOutcome::StoreError: break;
    }
    return Check::StoreError;
}

// A new account with id 7 and nickname "retosak" gets "Auth?7|1|retosak|0|-1"; signing in again
// with the look unchanged gives "Auth?7|0|retosak|0|-1".
std::string GameServer::AnswerAuth(const Form& form) {
    const std::string* login = FindField(form, "Login");
    const std::string* password = FindField(form, "Password");
    if (!login || !ValidLogin(*login)) return Refuse("Auth", "Malformed login");
    if (!password || !ValidPassword(*password)) return Refuse("Auth", "Malformed password");
    Session* session = nullptr;
    const Check check = CheckPassword(*login, *password, true, session);
    if (check == Check::WrongPassword) return Refuse("Auth", kRefusedLogin);
    if (check == Check::LockedOut) return Refuse("Auth", kLockedOut);
    // Logins are created here when missing, so what is left is a store that failed.
    if (check != Check::Accepted && check != Check::Created) return std::string(kStoreFailure);

    const Account& account = session->account;
    if (check == Check::Created) spdlog::info("Account created: user {} ({})", account.userId, account.nickname);
    std::string answer = "Auth?";
    AppendInt(answer, account.userId);
    // The second part is not read by clients; it tells whether this sign-in made the account.
    answer += check == Check::Created ? "|1|" : "|0|";
    answer += account.nickname;
    answer += '|';
    AppendInt(answer, account.skin);
    answer += '|';
    AppendInt(answer, account.pet);
    return answer;
}

// Returns the login's session, or nullptr with refusal set to the finished answer. The caller
// returns that text as it is and must not use the session.
GameServer::Session* GameServer::Authenticate(const Form& form, std::string_view request, std::string& refusal) {
    const std::string* login = FindField(form, "Login");
    const std::string* userIdText = FindField(form, "UserID");
    const std::string* password = FindField(form, "Password");
    if (!login || !ValidLogin(*login) || !password || !ValidPassword(*password)) {
        refusal = Refuse(request, "Malformed login or password");
        return nullptr;
    }
    const std::optional<int> userId = userIdText ? ParseCanonical(*userIdText, 1, INT32_MAX) : std::nullopt;
    if (!userId) {
        refusal = Refuse(request, "Malformed user id");
        return nullptr;
    }
    Session* session = nullptr;
    const Check check = CheckPassword(*login, *password, false, session);
    if (check == Check::StoreError) {
        // The store has logged its failure, so this answer does not go through Refuse.
        refusal = kStoreFailure;
        return nullptr;
    }
    if (check == Check::LockedOut) {
        refusal = Refuse(request, kLockedOut, *userId);
        return nullptr;
    }
    // The right password is not enough: the user id sent must be that of the account signed in.
    if (check != Check::Accepted || session->account.userId != *userId) {
        refusal = Refuse(request, kRefusedLogin, *userId);
        return nullptr;
    }
    return session;
}

void GameServer::Recycle(Answer answer) {
    std::string& text = answer.text;
    // Buffers under 1 KiB save little and those over the limit would hold on to memory, so both
    // are let go with the answer.
    if (spareAnswers.size() < kSpareAnswers && text.capacity() >= 1024 && text.capacity() <= kLargestSpareAnswer) {
        spareAnswers.push_back(std::move(text));
    }
}

void GameServer::DropSilentPlayers(TimePoint now) {
    SweepSignInRecords(now);
    rooms.DropSilentPlayers(now);
}

void GameServer::SweepSignInRecords(TimePoint now) {
    // This can run outside any request, and the log limit below goes by requestTime.
    requestTime = now;
    LogHeldBackRefusals();
    ForgetOldFailures(now);
}

std::string GameServer::AnswerJoin(const Form& form, TimePoint now) {
    std::string refusal;
    Session* session = Authenticate(form, "JoinRoom", refusal);
    if (!session) return refusal;
    const std::optional<int> roomId = ParseRoomId(FindField(form, "RoomID"));
    if (!roomId) return Refuse("JoinRoom", "Malformed room id", session->account.userId);

    // The id is taken from the session, which Authenticate has matched with the one sent.
    const int userId = session->account.userId;
    switch (rooms.Join(userId, session->account.nickname, *roomId, now)) {
        case RoomOutcome::Done: return "JoinRoom?" + std::to_string(*roomId);
        // A refusal inside the payload is what clients read as a refused join.
        case RoomOutcome::Full: return "JoinRoom?" + Refuse("JoinRoom", "Room is full", userId);
        // A join carries no room parameters, so this outcome is answered like a failed store.
        case RoomOutcome::TooManyParams:
        case RoomOutcome::StoreError: break;
    }
    return std::string(kStoreFailure);
}

// A report reads "profile%ticks%changes", with a profile of "nickname|skin|pet|number" and changes
// of "name|value" joined by "&". All of it is checked before the room store sees any, and the
// answer carries the room's data.
Answer GameServer::AnswerReport(const Form& form, TimePoint now) {
    std::string refusal;
    Session* session = Authenticate(form, "UpdateUserONLINE", refusal);
    if (!session) return refusal;
    const int userId = session->account.userId;
    const std::optional<int> roomId = ParseRoomId(FindField(form, "RoomID"));
    if (!roomId) return Refuse("UpdateUserONLINE", "Malformed room id", userId);
    const std::string* onlineData = FindField(form, "ONLINEDATA");
    if (!onlineData || onlineData->size() > kMaxOnlineDataBytes) {
        return Refuse("UpdateUserONLINE", "Missing or over-long report", userId);
    }

    // Parse everything first: a refused report changes nothing. The pieces are views into the
    // form: a report is the most frequent request, and copying its pieces was most of its
    // allocations.
    std::string_view parts[3];
    text::PieceReader partReader(*onlineData, '%');
    std::size_t partCount = 0;
    // Reads at most a fourth piece, which is counted but not stored. A report with more separators
    // thus ends with a count of 4 and is refused without reading the rest.
    for (std::string_view piece; partCount <= 3 && partReader.Next(piece); ++partCount) {
        if (partCount < 3) parts[partCount] = piece;
    }
    if (partCount != 3) return Refuse("UpdateUserONLINE", "A report has three parts", userId);
    Report report;
    report.profile = parts[0];
    report.ticks = parts[1];

    std::string_view profileParts[4];
    text::PieceReader profileReader(report.profile, '|');
    std::size_t profileCount = 0;
    for (std::string_view piece; profileCount <= 4 && profileReader.Next(piece); ++profileCount) {
        if (profileCount < 4) profileParts[profileCount] = piece;
    }
    // The fourth number is checked but not kept apart: the profile goes into the room as the text
    // that was sent, so each of its parts must be well-formed.
    if (profileCount != 4 || !ParseCanonical(profileParts[3], -32768, 32767)) {
        return Refuse("UpdateUserONLINE", "Malformed profile", userId);
    }
    // The other players get this text, so a player cannot appear there under another account's
    // nickname.
    if (profileParts[0] != session->account.nickname) {
        return Refuse("UpdateUserONLINE", "Profile nickname is not the account's", userId);
    }
    const std::optional<int> skin = ParseCanonical(profileParts[1], -32768, 32767);
    const std::optional<int> pet = ParseCanonical(profileParts[2], -32768, 32767);
    if (!skin || !pet) return Refuse("UpdateUserONLINE", "Malformed profile", userId);
    report.skin = *skin;
    report.pet = *pet;
    if (!ValidTicks(report.ticks)) return Refuse("UpdateUserONLINE", "Malformed tick list", userId);

    // An empty third part means no changes; a report does not have to alter the room.
    if (!parts[2].empty()) {
        text::PieceReader changeReader(parts[2], '&');
        for (std::string_view change; changeReader.Next(change);) {
            const std::size_t bar = change.find('|');
            const std::string_view name = change.substr(0, bar);
            const std::string_view value = bar == std::string_view::npos ? std::string_view() : change.substr(bar + 1);
            // Exactly one bar is needed, with a name before it: "door|open" and "door|" pass,
            // while "door", "|open" and "door|a|b" are refused. One bad change refuses the whole
            // report.
            if (bar == std::string_view::npos || value.find('|') != std::string_view::npos || name.empty() ||
                name.size() > kMaxParamNameBytes || value.size() > kMaxParamValueBytes || !ValidParamText(name) ||
                !ValidParamText(value)) {
                return Refuse("UpdateUserONLINE", "Malformed room change", userId);
            }
            report.changes.emplace_back(std::string(name), std::string(value));
        }
    }

    // A report into a room he is not in joins him: clients keep reporting after a server
    // restart or after being dropped for silence, and never ask to join again on their own.
    reportEntry.clear();
    // The entry reads "7%retosak|0|-1|5%" and then the ticks. The buffer is a member, so it keeps
    // its memory from one report to the next.
    AppendInt(reportEntry, userId);
    reportEntry += '%';
    reportEntry += report.profile;
    reportEntry += '%';
    reportEntry += report.ticks;
    // Answers are about the same size from report to report, so most take one allocation; the
    // store grows the rare larger one.
    Answer answer;
    // Takes over the memory of an answer that Recycle got back; clearing the text keeps its
    // capacity.
    if (!spareAnswers.empty()) {
        answer.text = std::move(spareAnswers.back());
        spareAnswers.pop_back();
        answer.text.clear();
    }
    // Guesses the size from the last report's room data and adds 1 KiB to spare. The guess is
    // capped at 64 KiB, so one huge room does not make the following answers reserve as much.
    answer.text.reserve(kRoomDataHead.size() + std::min<std::size_t>(lastRoomDataBytes, 64 * 1024) + 1024);
    answer.text += kRoomDataHead;
    switch (rooms.ReportShared(userId, session->account.nickname, *roomId, reportEntry, report.changes, now,
                               answer.text, answer.shared)) {
        case RoomOutcome::Done: break;
        case RoomOutcome::Full: return Refuse("UpdateUserONLINE", "Room is full", userId);
        case RoomOutcome::TooManyParams: return Refuse("UpdateUserONLINE", "Too many room parameters", userId);
        case RoomOutcome::StoreError: return std::string(kStoreFailure);
    }
    // Comes after the room store, so a report it refused does not change the look. A save is a
    // committed write, so it is made only when something differs. If it fails, the session keeps
    // the old look and the next report tries again, while this one is still answered.
    if (report.skin != session->account.skin || report.pet != session->account.pet) {
        if (accounts.SaveLook(userId, report.skin, report.pet)) {
            session->account.skin = report.skin;
            session->account.pet = report.pet;
        }
    }
    // Counts only the answer's own text, as the shared part takes no room in this buffer.
    lastRoomDataBytes = answer.text.size() - kRoomDataHead.size();
    return answer;
}

std::string GameServer::AnswerLeave(const Form& form) {
    std::string refusal;
    Session* session = Authenticate(form, "LeaveRoom", refusal);
    if (!session) return refusal;
    const int left = rooms.Leave(session->account.userId);
    // A negative number is a failed store. Zero means there was no room to leave, which is
    // answered without an id and not as a refusal.
    if (left < 0) return std::string(kStoreFailure);
    return left > 0 ? "LeaveRoom?" + std::to_string(left) : "LeaveRoom?";
}

// Needs no sign-in, so a refusal here has no user id to log.
std::string GameServer::AnswerRoomData(const Form& form, TimePoint now) {
    const std::optional<int> roomId = ParseRoomId(FindField(form, "RoomID"));
    if (!roomId) return Refuse("GetRoomDataONLINE", "Malformed room id");
    std::string answer = "GetRoomDataONLINE?";
    // Whatever was appended before a failure is dropped with the local text; the client gets only
    // the error.
    if (!rooms.AppendRoomData(*roomId, now, answer)) return std::string(kStoreFailure);
    return answer;
}

std::string GameServer::AnswerRoomsOnline(TimePoint now) {
    // The store drops the silent players itself.
    SweepSignInRecords(now);
    std::string answer = "RoomsOnline?";
    if (!rooms.AppendRoomsOnline(now, answer)) return std::string(kStoreFailure);
    return answer;
}

std::string GameServer::AnswerRooms(TimePoint now) {
    // Listing the rooms also clears out old sign-in failures and logs refusals held back so far.
    SweepSignInRecords(now);
    std::string answer = "GetRooms?";
    if (!rooms.AppendRooms(now, answer)) return std::string(kStoreFailure);
    return answer;
}

}  // namespace gameserver
