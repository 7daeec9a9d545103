#include "multiplayer/tick_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/text.h"

// the masks are 64-bit words
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TICK_LISTS_AVX2 1
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kExcerptBytes = 64;

void AppendInt(std::string& out, std::int32_t value) {
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;  // 16 characters hold every 32-bit value
    out.append(buffer, end);
}

// Reads up to `count` numbers of a "|"-joined text into `values`: how many were read, or -1
// when one of them is not a decimal integer. Numbers after them are not read.
int ReadNumbers(std::string_view numbers, std::int32_t* values, int count) {
    std::size_t at = 0;
    int read = 0;
    while (read < count) {
        std::size_t used = 0;
        const std::optional<std::int32_t> value = text::ParseIntPrefix(numbers.substr(at), used);
        if (!value) return -1;
        values[read++] = *value;
        at += used;
        if (at == numbers.size()) break;
        if (numbers[at] != TickCodec::SPLITCHAR) return -1;  // "12x", "1.5": not a decimal integer
        ++at;
    }
    return read;
}

float FromHundredths(std::int32_t value) { return static_cast<float>(value) / 100.0f; }

// The rotation of the engine's Euler convention; the yaw alone needs one turn, not three.
engine::Quaternion RotationOf(float x, float y, float z) {
    if (x == 0 && z == 0) return engine::AngleAxis(y, engine::kVectorUp);
    return engine::Euler(x, y, z);
}

// Where a character first stands in an action's text: most are a few bytes, looked at one by
// one for less than a library call costs.
[[gnu::always_inline]] inline std::size_t FindInShort(std::string_view textValue, char character) {
    const std::size_t look = std::min<std::size_t>(textValue.size(), 16);
    for (std::size_t i = 0; i < look; ++i) {
        if (textValue[i] == character) return i;
    }
    return look == textValue.size() ? std::string_view::npos : textValue.find(character, look);
}

// One action piece: its id, up to the first "|", and its data, up to the next; false when the
// id is not a 16-bit decimal integer. Without a "|" an action has no effect: id 0, no data.
[[gnu::always_inline]] inline bool ReadActionParts(std::string_view actionText, std::int16_t& id,
                                                   std::string_view& data) {
    const std::size_t split = FindInShort(actionText, TickCodec::SPLITCHAR);
    if (split == std::string_view::npos) {
        id = 0;
        data = {};
        return true;
    }
    const auto digit = static_cast<unsigned char>(actionText[0] - '0');
    if (split == 1 && digit <= 9) {
        id = static_cast<std::int16_t>(digit);  // the ids the game sends
    } else {
        const std::optional<std::int16_t> actionID = text::ParseInt16(actionText.substr(0, split));
        if (!actionID) return false;
        id = *actionID;
    }
    data = actionText.substr(split + 1);
    data = data.substr(0, FindInShort(data, TickCodec::SPLITCHAR));
    return true;
}

bool ReadAction(std::string_view actionText, TickCodec::OnlineAction& action) {
    std::int16_t id = 0;
    std::string_view data;
    if (!ReadActionParts(actionText, id, data)) return false;
    action.ActionID = id;
    action.ActionData.assign(data);
    return true;
}

}  // namespace

// ---- records ----

TickCodec::OnlineAction::OnlineAction(std::string_view actionText) {
    if (!ReadAction(actionText, *this)) *this = OnlineAction();
}

int TickCodec::TransformOnlineData::LoadActions(std::string_view actionsData) {
    int skipped = 0;
    text::PieceReader pieces(actionsData, ACTION_SPLIT);
    std::string_view piece;
    while (pieces.Next(piece)) {
        if (piece.empty()) continue;
        // its id, up to the first "|", is "1"
        if (piece[0] == '1' && (piece.size() == 1 || piece[1] == SPLITCHAR)) {
            IsTeleport = true;
            continue;
        }
        if (onlineActions.size() >= MAX_ACTIONS) {
            ++skipped;
            continue;
        }
        std::int16_t id = 0;
        std::string_view data;
        if (!ReadActionParts(piece, id, data)) {
            ++skipped;
            continue;
        }
        // made in its place in the list: no action to move there
        onlineActions.emplace_back(id, data);
    }
    return skipped;
}

// ---- writer ----

std::int32_t TickCodec::Hundredths(float value) { return num::TruncToInt(value * 100.0f); }

std::int32_t TickCodec::AngleHundredths(float degrees) {
    float angle = engine::NormalizeAngle(degrees);
    // Just below a full turn is a full turn: the tiny negative rest is cut to 0.
    if (angle > 359.9943f) angle -= 360.0f;
    return Hundredths(angle);
}

std::string TickCodec::CreateNewAction(int actionID, std::string_view actionData) {
    std::string action;
    action.reserve(8 + actionData.size());
    AppendInt(action, actionID);
    action += SPLITCHAR;
    action += actionData;
    return action;
}

std::string TickCodec::TransformText(engine::Vector3 position, const engine::Quaternion& rotation,
                                     bool fullRotation, std::string_view velocityText) {
    std::string out;
    out.reserve(80);
    AppendInt(out, Hundredths(position.x));
    out += SPLITCHAR;
    AppendInt(out, Hundredths(position.y));
    out += SPLITCHAR;
    AppendInt(out, Hundredths(position.z));
    const engine::Vector3 angles = engine::EulerAngles(rotation);
    if (fullRotation) {
        for (float angle : {angles.x, angles.y, angles.z}) {
            out += SPLITCHAR;
            AppendInt(out, AngleHundredths(angle));
        }
    } else {
        out += SPLITCHAR;
        AppendInt(out, AngleHundredths(angles.y));
    }
    out += VELOCITY_SPLIT;
    out += velocityText;
    return out;
}

std::string TickCodec::VelocityText(engine::Vector3 velocity, engine::Vector3 angularVelocity) {
    std::string out;
    out.reserve(48);
    const float values[] = {velocity.x, velocity.y, velocity.z, angularVelocity.x, angularVelocity.y, angularVelocity.z};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        if (i > 0) out += SPLITCHAR;
        AppendInt(out, Hundredths(values[i]));
    }
    return out;
}

std::string TickCodec::SingleTick(int tickCounter, std::string_view transformText,
                                  const std::vector<std::string>& actions) {
    std::string tick;
    tick.reserve(16 + transformText.size() + 16 * actions.size());
    AppendInt(tick, tickCounter);
    tick += SPLITCHAR;
    tick += transformText;
    tick += ACTIONS_SPLIT;
    for (const std::string& action : actions) {
        tick += action;
        tick += ACTION_SPLIT;
    }
    while (!tick.empty() && tick.back() == ACTION_SPLIT) tick.pop_back();
    return tick;
}

std::string TickCodec::Report(std::string_view profile, std::string_view ticks, std::string_view roomChange) {
    std::string report;
    report.reserve(profile.size() + ticks.size() + roomChange.size() + 2);
    report += profile;
    report += PARTS_SPLIT;
    report += ticks;
    report += PARTS_SPLIT;
    report += roomChange;
    return report;
}

// ---- reader ----

namespace {

// The reading by pieces, step by step: what every tick must read as.
bool DecodeByPieces(std::string_view tickData, bool fullRotation, TickCodec::TransformOnlineData& tick,
                    std::string_view& actions, bool& hasActions) {
    text::PieceReader halves(tickData, TickCodec::ACTIONS_SPLIT);
    std::string_view transform;
    halves.Next(transform);
    hasActions = halves.Next(actions);

    text::PieceReader transformParts(transform, TickCodec::VELOCITY_SPLIT);
    std::string_view mainNumbers;
    std::string_view velocityNumbers;
    transformParts.Next(mainNumbers);
    transformParts.Next(velocityNumbers);
    if (!velocityNumbers.empty()) {
        std::int32_t v[6];
        if (ReadNumbers(velocityNumbers, v, 6) != 6) return false;
        tick.Velocity = {FromHundredths(v[0]), FromHundredths(v[1]), FromHundredths(v[2])};
        tick.AngularVelocity = {FromHundredths(v[3]), FromHundredths(v[4]), FromHundredths(v[5])};
    }

    // Tick id, position x, y, z, then the yaw or the three angles x, y, z.
    std::int32_t n[7];
    int read = ReadNumbers(mainNumbers, n, fullRotation ? 7 : 5);
    // With fewer than seven numbers only the yaw is read, and the sixth number is never looked at.
    if (read < 0 && fullRotation && std::count(mainNumbers.begin(), mainNumbers.end(), TickCodec::SPLITCHAR) < 6) {
        read = ReadNumbers(mainNumbers, n, 5);
    }
    if (read < 5) return false;
    tick.tickID = n[0];
    tick.Position = {FromHundredths(n[1]), FromHundredths(n[2]), FromHundredths(n[3])};
    if (read == 7) {
        tick.Rotation = RotationOf(FromHundredths(n[4]), FromHundredths(n[5]), FromHundredths(n[6]));
    } else {
        tick.Rotation = RotationOf(0, FromHundredths(n[4]), 0);
    }
    return true;
}

constexpr std::size_t kNotAsWritten = std::string_view::npos;

// The writer's angles are 0 to 35999: those turn without a library sine.
bool WithinATurn(std::int32_t hundredths) { return hundredths >= 0 && hundredths < 36000; }

// The rotation of a tick's numbers as written: `main` - 4 angles after the id and position.
// `f` holds the numbers in units (FromHundredths of each).
[[gnu::always_inline]] inline engine::Quaternion RotationOfNumbers(const std::int32_t* n, const float* f, int main) {
    if (main == 7) {
        return WithinATurn(n[4]) && WithinATurn(n[5]) && WithinATurn(n[6]) ? engine::EulerHundredths(n[4], n[5], n[6])
                                                                          : RotationOf(f[4], f[5], f[6]);
    }
    return WithinATurn(n[4]) ? engine::EulerHundredths(0, n[4], 0) : RotationOf(0, f[4], 0);
}

// The tick of its numbers as written: id, position, `main` - 4 angles, then six velocities (16
// with room to spare, read as a whole), made in its place at the end of `ticks`. Every member
// is given: a tick made with its defaults first is cleared as a whole (`rep stos`), which
// costs more than the rest of its making.
[[gnu::always_inline]] inline TickCodec::TransformOnlineData& AddTickOfNumbers(
    std::vector<TickCodec::TransformOnlineData>& ticks, const std::int32_t* n, const float* f, int main) {
    const engine::Quaternion rotation = RotationOfNumbers(n, f, main);
    const float* velocity = f + main;
    return ticks.emplace_back(n[0], engine::Vector3{f[1], f[2], f[3]}, rotation,
                              engine::Vector3{velocity[0], velocity[1], velocity[2]},
                              engine::Vector3{velocity[3], velocity[4], velocity[5]});
}

[[gnu::always_inline]] inline TickCodec::TransformOnlineData TickOfNumbers(const std::int32_t* n, const float* f,
                                                                          int main) {
    const float* velocity = f + main;
    return TickCodec::TransformOnlineData(n[0], {f[1], f[2], f[3]}, RotationOfNumbers(n, f, main),
                                          {velocity[0], velocity[1], velocity[2]},
                                          {velocity[3], velocity[4], velocity[5]});
}

[[gnu::always_inline]] inline TickCodec::TransformOnlineData TickOfNumbers(const std::int32_t* n, int main) {
    // All at once: the divisions go side by side.
    float f[16];
    for (std::size_t i = 0; i < 16; ++i) f[i] = FromHundredths(n[i]);
    return TickOfNumbers(n, f, main);
}

// A tick laid out as the writer lays it out, read in one pass: the main numbers, "_", six
// velocity numbers or none, then "&" and the actions. In a tick list (`inList`) a "/" ends the
// tick as the end of the text does. Returns the tick's length, or kNotAsWritten for any other
// layout, with nothing kept: the reading by pieces decides what that reads as.
// Inlined into the list loop: a call per tick costs more than its arguments are worth. The
// tick starts `from` characters into `whole`, which may be read before it.
[[gnu::always_inline]] inline std::size_t DecodeAsWritten(std::string_view whole, std::size_t from, bool fullRotation,
                                                        bool inList, TickCodec::TransformOnlineData& tick,
                                                        std::string_view& actions, bool& hasActions) {
    const std::string_view text = whole.substr(from);
    auto endsAt = [&](std::size_t at) {
        return at == text.size() || (inList && text[at] == TickCodec::TICKS_SPLIT);
    };
    // Tick id, position x, y, z, then the yaw or the three angles x, y, z; then the velocities.
    const int wanted = fullRotation ? 7 : 5;
    std::int32_t n[16] = {};
    std::size_t at = 0;
    std::uint64_t joints = 0;
    const int read =
        text::ParseIntList(whole, from, TickCodec::SPLITCHAR, TickCodec::VELOCITY_SPLIT, n, wanted + 6, at, joints);
    if (read < 5) return kNotAsWritten;
    // The main numbers end at the "_"; with none, there are no velocities.
    const int main = joints == 0 ? read : std::countr_zero(joints) + 1;
    const bool velocities = joints != 0;
    if (main < 5 || main > wanted || (joints & (joints - 1)) != 0 || (velocities && read - main != 6)) {
        return kNotAsWritten;  // also more numbers than wanted, or an empty velocity part
    }
    if (!endsAt(at) && text[at] != TickCodec::ACTIONS_SPLIT) return kNotAsWritten;
    std::size_t length = at;
    hasActions = !endsAt(at);
    if (hasActions) {
        std::string_view rest = text.substr(at + 1);
        // most ticks have no actions: "&" and the end of the tick
        if (!rest.empty() && !(inList && rest[0] == TickCodec::TICKS_SPLIT)) {
            if (inList) rest = rest.substr(0, rest.find(TickCodec::TICKS_SPLIT));
            actions = rest.substr(0, rest.find(TickCodec::ACTIONS_SPLIT));
        } else {
            rest = {};
            actions = {};
        }
        length = at + 1 + rest.size();
    }
    if (!velocities) {
        // what the reading by pieces leaves them: zero
        for (int i = main; i < main + 6; ++i) n[i] = 0;
    }
    tick = TickOfNumbers(n, main);
    return length;
}

}  // namespace

bool TickCodec::DecodeTick(std::string_view tickData, bool fullRotation, TransformOnlineData& tick,
                           int* skippedActions) {
    tick = TransformOnlineData();
    std::string_view actions;
    bool hasActions = false;
    if (DecodeAsWritten(tickData, 0, fullRotation, false, tick, actions, hasActions) == kNotAsWritten &&
        !DecodeByPieces(tickData, fullRotation, tick, actions, hasActions)) {
        return false;
    }
    if (hasActions) {
        const int skipped = tick.LoadActions(actions);
        if (skippedActions) *skippedActions += skipped;
    }
    return true;
}

std::optional<TickCodec::TransformOnlineData> TickCodec::LoadTickData(std::string_view tickData, bool fullRotation) {
    if (tickData.size() < 2) return std::nullopt;
    TransformOnlineData tick;
    int skippedActions = 0;
    if (!DecodeTick(tickData, fullRotation, tick, &skippedActions)) {
        engine::Log::Error("Tick skipped, not decimal integers:" + std::string(Excerpt(tickData)));
        return std::nullopt;
    }
    if (skippedActions > 0) {
        engine::Log::Error("Actions skipped, not decimal integers or too many: " + std::to_string(skippedActions) +
                           " in:" + std::string(Excerpt(tickData)));
    }
    return tick;
}

namespace {

// What a list's reading skipped, for its error lines.
struct ListFaults {
    int badTicks = 0;
    int badActions = 0;
    std::string_view firstBad;
    std::string_view firstBadActions;
};

using Tick = TickCodec::TransformOnlineData;

// One piece of a list read by itself, where it stands: its length, up to the "/" after it or
// the list's end.
std::size_t ReadPiece(std::string_view list, std::size_t start, bool fullRotation, std::vector<Tick>& ticks,
                      ListFaults& faults) {
    const std::string_view rest = list.substr(start);
    std::size_t length = 0;
    while (length < rest.size() && length < 2 && rest[length] != TickCodec::TICKS_SPLIT) ++length;
    if (length < 2) return length;
    Tick& tick = ticks.emplace_back();
    std::string_view actions;
    bool hasActions = false;
    length = DecodeAsWritten(list, start, fullRotation, true, tick, actions, hasActions);
    bool read = length != kNotAsWritten;
    if (!read) {
        length = std::min(rest.find(TickCodec::TICKS_SPLIT), rest.size());
        read = DecodeByPieces(rest.substr(0, length), fullRotation, tick, actions, hasActions);
    }
    const std::string_view piece = rest.substr(0, length);
    if (!read) {
        if (faults.badTicks++ == 0) faults.firstBad = piece;
        ticks.pop_back();
    } else if (hasActions && !actions.empty()) {
        const int skipped = tick.LoadActions(actions);
        if (faults.badActions == 0 && skipped > 0) faults.firstBadActions = piece;
        faults.badActions += skipped;
    }
    return length;
}

// Each tick is decoded where it stands, into its place in the list, one after the other.
// False, with the list left unfinished, at a piece past MAX_TICKS (`piecesBefore` of them
// read already, before the list's text).
bool ReadTickListByTicks(std::string_view list, bool fullRotation, std::vector<Tick>& ticks, ListFaults& faults,
                         std::size_t piecesBefore = 0) {
    std::size_t start = 0;
    for (std::size_t pieces = piecesBefore + 1;; ++pieces) {
        if (pieces > TickCodec::MAX_TICKS) return false;
        const std::size_t length = ReadPiece(list, start, fullRotation, ticks, faults);
        if (length >= list.size() - start) return true;
        start += length + 1;  // past the "/"
    }
}

// Lists up to this long are read as a whole (a report's 30 ticks take about 2 KB).
constexpr std::size_t kWholeListBytes = 4096;

#if defined(TICK_LISTS_AVX2)

// A tick is read from the masks of the 64 bytes that start with it: bit i tells about its byte i.
constexpr unsigned kTickWindow = 64;
// A list's copy with zero bytes around it, so a window can start anywhere in it and the 8 bytes
// before a number's end are always readable.
constexpr std::size_t kPadBefore = 8;
constexpr std::size_t kPadAfter = kTickWindow + 8;

struct TickMasks {
    std::uint64_t breaks;  // where a number breaks off: neither a digit nor a "-" that starts one
    std::uint64_t others;  // those of them that are no "|"
};

// The constants of ScanTick and FourNumbers, made once a list: left to itself the compiler
// makes the byte ones again for every tick or four numbers, three instructions each.
struct NumberConstants {
    __m256i zeros;
    __m256i nines;
    __m256i minus;
    __m256i bias;
    __m256i below;
    __m256i sign;
    __m256i split;
    [[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] static NumberConstants Make() {
        // '0'..'9' moved to the bottom of the signed range, where nothing else lands
        NumberConstants made{_mm256_set1_epi8('0'),  _mm256_set1_epi8(9),    _mm256_set1_epi8('-' ^ '0'),
                             _mm256_set1_epi8(0x50), _mm256_set1_epi8(-118), _mm256_set1_epi8('-'),
                             _mm256_set1_epi8(TickCodec::SPLITCHAR)};
        __asm__("" : "+x"(made.zeros), "+x"(made.nines), "+x"(made.minus));
        __asm__("" : "+x"(made.bias), "+x"(made.below), "+x"(made.sign), "+x"(made.split));
        return made;
    }
};

// A "-" starts a number after a byte that is neither a digit nor a "-", with a digit after it;
// the byte before the window is a "/" or the padding. What bit 63 says may be wrong (the byte
// after the window is not looked at), so nothing past bit 62 is used.
[[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline TickMasks ScanTick(const char* window,
                                                                           const NumberConstants& constants) {
    auto bits = [](__m256i m) __attribute__((target("avx2"), always_inline)) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m)));
    };
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
    const __m256i bias = constants.bias;
    const __m256i below = constants.below;
    const __m256i minus = constants.sign;
    const __m256i split = constants.split;
    const std::uint64_t digits = bits(_mm256_cmpgt_epi8(below, _mm256_add_epi8(low, bias))) |
                                 bits(_mm256_cmpgt_epi8(below, _mm256_add_epi8(high, bias))) << 32;
    const std::uint64_t signs = bits(_mm256_cmpeq_epi8(low, minus)) | bits(_mm256_cmpeq_epi8(high, minus)) << 32;
    const std::uint64_t splits = bits(_mm256_cmpeq_epi8(low, split)) | bits(_mm256_cmpeq_epi8(high, split)) << 32;
    const std::uint64_t starts = signs & (digits >> 1) & ~((digits | signs) << 1);
    const std::uint64_t breaks = ~(digits | starts);
    return {breaks, breaks & ~splits};
}

// Four numbers side by side from the 8 bytes that end where each one ends: all but its digits
// made zeros (as leading zeros would stand), 2, 4 and 8 digits combined at a time, then the
// sign of a "-" just before the digits.
[[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline __m128i FourNumbers(const NumberConstants& constants,
                                                                             long long a, long long b, long long c,
                                                                             long long d) {
    const __m256i x = _mm256_xor_si256(_mm256_set_epi64x(d, c, b, a), constants.zeros);
    // a byte is kept when it and every byte after it in its lane is a digit
    __m256i stops = _mm256_subs_epu8(x, constants.nines);
    stops = _mm256_or_si256(stops, _mm256_srli_epi64(stops, 8));
    stops = _mm256_or_si256(stops, _mm256_srli_epi64(stops, 16));
    stops = _mm256_or_si256(stops, _mm256_srli_epi64(stops, 32));
    const __m256i kept = _mm256_cmpeq_epi8(stops, _mm256_setzero_si256());
    const __m256i v = _mm256_and_si256(x, kept);
    const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x010A));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    const __m256i eights =
        _mm256_add_epi64(_mm256_mul_epu32(quads, _mm256_set1_epi64x(10000)), _mm256_srli_epi64(quads, 32));
    const __m256i sign = _mm256_and_si256(_mm256_cmpeq_epi8(x, constants.minus), _mm256_srli_epi64(kept, 8));
    const __m256i positive = _mm256_cmpeq_epi64(sign, _mm256_setzero_si256());
    const __m256i values = _mm256_blendv_epi8(_mm256_sub_epi64(_mm256_setzero_si256(), eights), eights, positive);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(values, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// The bytes of a tick's actions in an answer: up to the end of the tick or of the list.
[[gnu::noinline]] std::size_t AnswerActionsLength(std::string_view rest) {
    std::size_t length = 0;
    while (length < rest.size() && rest[length] != TickCodec::TICKS_SPLIT && rest[length] != TickCodec::PARTS_SPLIT &&
           rest[length] != TickCodec::PLAYERS_SPLIT) {
        ++length;
    }
    return length;
}

// A tick laid out as the writer lays it out, read from its window's masks: its "_" and its
// end are the first two breaks that are no "|", after main - 1 and main + 5 other breaks,
// every number 1 to 8 bytes; then the numbers are taken at the breaks straight from the mask.
// The tick goes into `ticks`; returns its piece's length, or kNotAsWritten with nothing kept
// for any other layout, or a tick longer than the window, which the reading by itself decides.
// `window` holds the list's bytes from `start` on, with 8 readable bytes before it.
// kInAnswer: the list runs on into the rest of a room-data answer, so a "%" or "#" ends it
// too, and a tick's actions as well.
template <bool kInAnswer>
[[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline std::size_t ReadTickByMasks(
    std::string_view list, const char* window, std::size_t start, bool fullRotation, const NumberConstants& constants,
    std::vector<Tick>& ticks, ListFaults& faults) {
    const TickMasks masks = ScanTick(window, constants);
    const auto velocities = static_cast<unsigned>(std::countr_zero(masks.others));
    const auto last = static_cast<unsigned>(std::countr_zero(_blsr_u64(masks.others)));
    if (last >= kTickWindow - 1) return kNotAsWritten;
    const std::uint64_t breaks = masks.breaks;
    const int beforeVelocities = std::popcount(breaks & ((1ULL << velocities) - 1));
    const int main = fullRotation && beforeVelocities != 4 ? 7 : 5;
    const std::uint64_t upToLast = (2ULL << last) - 1;
    // An empty number shows as a break at the start or just after another, one of more than 8
    // bytes as 9 bytes in a row that are none.
    const std::uint64_t inNumbers = ~breaks;
    std::uint64_t nine = inNumbers & (inNumbers >> 1);
    nine &= nine >> 2;
    nine &= nine >> 4;
    nine &= inNumbers >> 8;
    const char ending = window[last];
    const bool endsList =
        start + last == list.size() ||
        (kInAnswer && (ending == TickCodec::PARTS_SPLIT || ending == TickCodec::PLAYERS_SPLIT));
    if (beforeVelocities != main - 1 || std::popcount(breaks & upToLast) != main + 6 ||
        (((breaks & ((breaks << 1) | 1)) | nine) & upToLast) != 0 || window[velocities] != TickCodec::VELOCITY_SPLIT ||
        !(ending == TickCodec::ACTIONS_SPLIT || ending == TickCodec::TICKS_SPLIT || endsList)) {
        return kNotAsWritten;
    }

    // A yaw tick's 11 numbers take three groups of four, a full one's 13 one more. Past the
    // tick's own breaks the ends run on to the window's last byte, whose bit is set so that the
    // mask is never empty when an end is popped.
    std::uint64_t ends = breaks | 1ULL << (kTickWindow - 1);
    auto next = [&]() __attribute__((target("avx2,bmi,bmi2"), always_inline)) {
        const auto end = static_cast<std::uint64_t>(__builtin_ctzll(ends));
        ends = _blsr_u64(ends);
        long long chunk;
        std::memcpy(&chunk, window + end - 8, 8);
        return chunk;
    };
    auto group = [&]() __attribute__((target("avx2,bmi,bmi2"), always_inline)) {
        const long long a = next();
        const long long b = next();
        const long long c = next();
        const long long d = next();
        return FourNumbers(constants, a, b, c, d);
    };
    const __m128i first = group();
    const __m128i second = group();
    const __m128i third = group();
    // a full tick's 13th number, in every lane
    const long long thirteenth = main == 7 ? next() : 0;
    const __m128i fourth =
        main == 7 ? FourNumbers(constants, thirteenth, thirteenth, thirteenth, thirteenth) : _mm_setzero_si128();
    const __m256i low = _mm256_set_m128i(second, first);
    const __m256i high = _mm256_set_m128i(fourth, third);
    alignas(32) std::int32_t n[16];
    alignas(32) float f[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(n), low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(n + 8), high);
    // as FromHundredths divides, to the bit
    const __m256 hundred = _mm256_set1_ps(100.0f);
    _mm256_store_ps(f, _mm256_div_ps(_mm256_cvtepi32_ps(low), hundred));
    _mm256_store_ps(f + 8, _mm256_div_ps(_mm256_cvtepi32_ps(high), hundred));
    Tick& tick = AddTickOfNumbers(ticks, n, f, main);

    std::size_t end = start + last;
    if (ending == TickCodec::ACTIONS_SPLIT) {
        // most ticks have no actions: "&" and the end of the tick
        const std::string_view rest = list.substr(end + 1);
        std::size_t length = 0;
        if constexpr (kInAnswer) {
            if (!rest.empty() && rest[0] != TickCodec::TICKS_SPLIT) length = AnswerActionsLength(rest);
        } else if (!rest.empty() && rest[0] != TickCodec::TICKS_SPLIT) {
            length = std::min(rest.find(TickCodec::TICKS_SPLIT), rest.size());
        }
        // the actions run to the "/", the first part of them to the next "&"
        const std::string_view actions = rest.substr(0, std::min(rest.substr(0, length).find(TickCodec::ACTIONS_SPLIT), length));
        end += 1 + length;
        if (!actions.empty()) {
            const int skipped = tick.LoadActions(actions);
            if (faults.badActions == 0 && skipped > 0) faults.firstBadActions = list.substr(start, end - start);
            faults.badActions += skipped;
        }
    }
    return end - start;
}

// The reading as a whole: each piece in its place, as ReadTickListByTicks reads them, but a
// tick laid out as written is read from the masks of its bytes, without a call or a number
// read by itself. Lists are copied with padding so that windows can be read anywhere.
[[gnu::target("avx2,bmi,bmi2")]] bool ReadTickListWhole(std::string_view list, bool fullRotation,
                                                        std::vector<Tick>& ticks, ListFaults& faults,
                                                        std::size_t piecesBefore = 0) {
    char padded[kPadBefore + kWholeListBytes + kPadAfter];
    const std::size_t size = list.size();
    char* const text = padded + kPadBefore;
    std::memset(padded, 0, kPadBefore);
    // an empty view may have no text at all to copy from
    if (size > 0) std::memcpy(text, list.data(), size);
    std::memset(text + size, 0, kPadAfter);
    const NumberConstants constants = NumberConstants::Make();
    std::size_t start = 0;
    for (std::size_t pieces = piecesBefore + 1;; ++pieces) {
        if (pieces > TickCodec::MAX_TICKS) return false;
        std::size_t length = ReadTickByMasks<false>(list, text + start, start, fullRotation, constants, ticks, faults);
        if (length == kNotAsWritten) length = ReadPiece(list, start, fullRotation, ticks, faults);
        if (length >= size - start) return true;
        start += length + 1;  // past the "/"
    }
}

// How far the reading of a tick list that runs on into its answer got.
struct AnswerTicks {
    std::size_t start = 0;   // of the piece where the reading by the list takes over, or of the list's end
    std::size_t pieces = 0;  // read before it
    bool ended = false;      // at the list's end: a "%", a "#" or the end of the answer
};

// The ticks of the list at the start of `answer`, which runs on to the end of the room data's
// players, read from the answer's bytes where they stand while every tick is laid out as
// written and its window lies inside the answer; where not, the reading stops there, for the
// list's own reading to go on from that piece once the list's end is found. `before` bytes of
// the answer stand before `answer`.
[[gnu::target("avx2,bmi,bmi2")]] AnswerTicks ReadAnswerTicks(std::string_view answer, std::size_t before,
                                                             bool fullRotation, std::vector<Tick>& ticks,
                                                             ListFaults& faults) {
    const NumberConstants constants = NumberConstants::Make();
    AnswerTicks read;
    // the answer's first bytes are left to the list's reading, with its copy
    if (before < kPadBefore) return read;
    // windows are read where they stand; the last ones of the answer are left to the list's reading too
    const std::size_t lastWindow = answer.size() < kTickWindow ? 0 : answer.size() - kTickWindow;
    for (;;) {
        if (read.pieces == TickCodec::MAX_TICKS) return read;
        const std::size_t at = read.start;
        if (at >= lastWindow) return read;
        const std::size_t length =
            ReadTickByMasks<true>(answer, answer.data() + at, at, fullRotation, constants, ticks, faults);
        if (length == kNotAsWritten) return read;
        ++read.pieces;
        read.start = at + length;
        if (read.start >= answer.size() || answer[read.start] != TickCodec::TICKS_SPLIT) {
            read.ended = true;
            return read;
        }
        ++read.start;  // past the "/"
    }
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#endif

using ListReading = bool (*)(std::string_view list, bool fullRotation, std::vector<Tick>& ticks, ListFaults& faults,
                             std::size_t piecesBefore);

bool WholeListsRead() {
#if defined(TICK_LISTS_AVX2)
    static const bool whole = HasAvx2();
    return whole;
#else
    return false;
#endif
}

bool ReadTickList(std::string_view list, bool fullRotation, std::vector<Tick>& ticks, ListFaults& faults,
                  std::size_t piecesBefore) {
#if defined(TICK_LISTS_AVX2)
    if (WholeListsRead() && list.size() <= kWholeListBytes) {
        return ReadTickListWhole(list, fullRotation, ticks, faults, piecesBefore);
    }
#endif
    return ReadTickListByTicks(list, fullRotation, ticks, faults, piecesBefore);
}

// One line per list, however many of its ticks are malformed.
void ReportFaults(const ListFaults& faults) {
    if (faults.badTicks > 0) {
        engine::Log::Error("Ticks skipped, not decimal integers: " + std::to_string(faults.badTicks) + " first:" +
                           std::string(TickCodec::Excerpt(faults.firstBad)));
    }
    if (faults.badActions > 0) {
        engine::Log::Error("Actions skipped, not decimal integers or too many: " + std::to_string(faults.badActions) +
                           " first in:" + std::string(TickCodec::Excerpt(faults.firstBadActions)));
    }
}

// A tick that reads takes at least 10 characters with its "/": room for as many as there can
// be, so the list never grows.
std::size_t TicksRoom(std::size_t listBytes) { return std::min(TickCodec::MAX_TICKS, listBytes / 10 + 1); }

// The ticks of a list with its error lines, read by `read`.
std::vector<Tick> LoadTicks(std::string_view ticksData, bool fullRotation, ListReading read) {
    std::vector<Tick> ticks;
    ListFaults faults;
    // Whether the list is too long shows as it is read: only a list that is must be counted
    // through.
    ticks.reserve(TicksRoom(ticksData.size()));
    if (!read(ticksData, fullRotation, ticks, faults, 0)) {
        ticks.clear();
        faults = ListFaults();
        const std::size_t total = text::CountOf(ticksData, TickCodec::TICKS_SPLIT) + 1;
        // The newest ticks are the last ones: drop the oldest without reading them.
        std::size_t skip = total - TickCodec::MAX_TICKS;
        std::size_t at = 0;
        while (skip-- > 0) at = ticksData.find(TickCodec::TICKS_SPLIT, at) + 1;
        engine::Log::Error("Tick list too long: " + std::to_string(total) + " ticks, the newest " +
                           std::to_string(TickCodec::MAX_TICKS) + " are read");
        read(ticksData.substr(at), fullRotation, ticks, faults, 0);
    }
    ReportFaults(faults);
    return ticks;
}

// The ticks of an entry's list at the start of `answer` (the rest of the players part, `before`
// bytes of it before), as LoadTicks reads the list: `listEnd` is set to where the list ends.
std::vector<Tick> LoadAnswerTicks(std::string_view answer, std::size_t before, bool fullRotation,
                                  std::size_t& listEnd) {
#if defined(TICK_LISTS_AVX2)
    if (WholeListsRead()) {
        std::vector<Tick> ticks;
        // a list of a report's 12 ticks or more takes this room in LoadTicks as well
        ticks.reserve(TickCodec::MAX_TICKS);
        ListFaults faults;
        const AnswerTicks read = ReadAnswerTicks(answer, before, fullRotation, ticks, faults);
        if (read.ended) {
            listEnd = read.start;
            ReportFaults(faults);
            return ticks;
        }
        listEnd = std::min(text::FindEither(answer, TickCodec::PARTS_SPLIT, TickCodec::PLAYERS_SPLIT, read.start),
                           answer.size());
        const std::string_view list = answer.substr(0, listEnd);
        if (ReadTickList(list.substr(read.start), fullRotation, ticks, faults, read.pieces)) {
            ReportFaults(faults);
            return ticks;
        }
        // too long: read again as a whole, as LoadTicks does
        return LoadTicks(list, fullRotation, ReadTickList);
    }
#endif
    (void)before;
    listEnd = std::min(text::FindEither(answer, TickCodec::PARTS_SPLIT, TickCodec::PLAYERS_SPLIT), answer.size());
    return LoadTicks(answer.substr(0, listEnd), fullRotation, ReadTickList);
}

}  // namespace

std::vector<TickCodec::TransformOnlineData> TickCodec::LoadTicksData(std::string_view ticksData, bool fullRotation) {
    return LoadTicks(ticksData, fullRotation, ReadTickList);
}

std::vector<TickCodec::TransformOnlineData> TickCodec::LoadTicksDataByTicks(std::string_view ticksData,
                                                                            bool fullRotation) {
    return LoadTicks(ticksData, fullRotation, ReadTickListByTicks);
}

TickCodec::RoomData TickCodec::SplitRoomData(std::string_view payload) {
    text::PieceReader parts(payload, ROOMSTATE_SPLIT);
    std::string_view first;
    std::string_view second;
    parts.Next(first);
    if (!parts.Next(second)) return {std::nullopt, first};
    return {first, second};
}

std::optional<TickCodec::PlayerEntry> TickCodec::ReadEntry(std::string_view entry) {
    text::PieceReader parts(entry, PARTS_SPLIT);
    PlayerEntry read;
    if (!parts.Next(read.userID) || !parts.Next(read.profile) || !parts.Next(read.ticks)) return std::nullopt;
    return read;
}

std::string_view TickCodec::EntryNickname(std::string_view entry) { return NicknameOf(ReadEntry(entry)); }

std::string_view TickCodec::NicknameOf(const std::optional<PlayerEntry>& entry) {
    if (!entry) return {};
    return entry->profile.substr(0, entry->profile.find(SPLITCHAR));
}

void TickCodec::EntryReader::EndEntry(std::size_t at, std::string_view& entry) {
    entry = rest.substr(0, std::min(at, rest.size()));
    if (at == std::string_view::npos) {
        done = true;
    } else {
        rest.remove_prefix(at + 1);
        readBefore += at + 1;
    }
}

bool TickCodec::EntryReader::Head(std::string_view& entry, std::optional<PlayerEntry>& parts) {
    if (done) return false;
    std::string_view found[2];
    std::size_t begin = 0;
    for (std::string_view& part : found) {
        const std::size_t at = text::FindEither(rest, PARTS_SPLIT, PLAYERS_SPLIT, begin);
        part = rest.substr(begin, std::min(at, rest.size()) - begin);
        if (at == std::string_view::npos || rest[at] == PLAYERS_SPLIT) {
            parts.reset();
            EndEntry(at, entry);
            return true;
        }
        begin = at + 1;
    }
    parts = PlayerEntry{found[0], found[1], {}};
    ticksBegin = begin;
    return true;
}

bool TickCodec::EntryReader::EntryShorterThan(std::size_t bytes) const {
    if (ticksBegin >= bytes) return false;
    const std::size_t end = rest.substr(0, bytes).find(PLAYERS_SPLIT, ticksBegin);
    return std::min(end, rest.size()) < bytes;
}

void TickCodec::EntryReader::SkipTicks(std::string_view& entry, PlayerEntry& parts) {
    const std::size_t at = text::FindEither(rest, PARTS_SPLIT, PLAYERS_SPLIT, ticksBegin);
    parts.ticks = rest.substr(ticksBegin, std::min(at, rest.size()) - ticksBegin);
    // past the ticks only the entry's end counts
    const std::size_t end =
        at == std::string_view::npos || rest[at] == PLAYERS_SPLIT ? at : rest.find(PLAYERS_SPLIT, at + 1);
    EndEntry(end, entry);
}

void TickCodec::EntryReader::ReadTicks(std::string_view& entry, PlayerEntry& parts, bool fullRotation,
                                       std::vector<TransformOnlineData>& ticks) {
    std::size_t listBytes = 0;
    ticks = LoadAnswerTicks(rest.substr(ticksBegin), readBefore + ticksBegin, fullRotation, listBytes);
    parts.ticks = rest.substr(ticksBegin, listBytes);
    const std::size_t listEnd = ticksBegin + listBytes;
    std::size_t at = std::string_view::npos;
    if (listEnd < rest.size()) at = rest[listEnd] == PLAYERS_SPLIT ? listEnd : rest.find(PLAYERS_SPLIT, listEnd + 1);
    EndEntry(at, entry);
}

bool TickCodec::EntryReader::Next(std::string_view& entry, std::optional<PlayerEntry>& parts) {
    if (!Head(entry, parts)) return false;
    if (parts) SkipTicks(entry, *parts);
    return true;
}

bool TickCodec::EntryReader::Next(std::string_view& entry, std::optional<PlayerEntry>& parts, bool fullRotation,
                                  std::vector<TransformOnlineData>& ticks) {
    if (!Head(entry, parts)) return false;
    if (parts) {
        ReadTicks(entry, *parts, fullRotation, ticks);
    } else {
        ticks.clear();
    }
    return true;
}

TickCodec::Profile TickCodec::ReadProfile(std::string_view profile) {
    Profile read;
    text::PieceReader fields(profile, SPLITCHAR);
    fields.Next(read.NickName);
    // The numbers after the nickname, each as ParseInt16 reads its piece, in one pass over the
    // few bytes they take: a library parse per piece costs more than the whole profile.
    const std::string_view numbers = fields.Rest();
    if (numbers.empty()) return read;  // no "|", or nothing after it: no numbers
    std::optional<std::int16_t>* const ids[] = {&read.skinID, &read.petID, &read.PlatfromID};
    std::size_t at = 0;
    for (std::optional<std::int16_t>* id : ids) {
        const bool negative = at < numbers.size() && numbers[at] == '-';
        if (at < numbers.size() && (negative || numbers[at] == '+')) ++at;
        const std::size_t digits = at;
        std::int32_t value = 0;
        for (; at < numbers.size() && numbers[at] >= '0' && numbers[at] <= '9'; ++at) {
            // past the 16-bit range it stays past it
            if (value <= 32768) value = value * 10 + (numbers[at] - '0');
        }
        const bool whole = at == numbers.size() || numbers[at] == SPLITCHAR;
        if (whole && at > digits && value <= (negative ? 32768 : 32767)) {
            *id = static_cast<std::int16_t>(negative ? -value : value);
        }
        while (at < numbers.size() && numbers[at] != SPLITCHAR) ++at;
        if (at == numbers.size()) break;
        ++at;  // past the "|"
    }
    return read;
}

std::string_view TickCodec::Excerpt(std::string_view received) {
    if (received.size() <= kExcerptBytes) return received;
    std::size_t cut = kExcerptBytes;
    // never in the middle of a character
    while (cut > 0 && (static_cast<unsigned char>(received[cut]) & 0xC0) == 0x80) --cut;
    return received.substr(0, cut);
}
