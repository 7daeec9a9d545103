#include "multiplayer/tick_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

// One action piece; false when its id is not a 16-bit decimal integer.
bool ReadAction(std::string_view actionText, TickCodec::OnlineAction& action) {
    text::PieceReader parts(actionText, TickCodec::SPLITCHAR);
    std::string_view id;
    std::string_view data;
    parts.Next(id);
    if (!parts.Next(data)) return true;  // no "|": an action without effect
    const std::optional<std::int16_t> actionID = text::ParseInt16(id);
    if (!actionID) return false;
    action.ActionID = *actionID;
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
        if (piece.substr(0, piece.find(SPLITCHAR)) == "1") {
            IsTeleport = true;
            continue;
        }
        if (onlineActions.size() >= MAX_ACTIONS) {
            ++skipped;
            continue;
        }
        OnlineAction action;
        if (!ReadAction(piece, action)) {
            ++skipped;
            continue;
        }
        onlineActions.push_back(std::move(action));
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

// The tick of its numbers as written: id, position, `main` - 4 angles, then six velocities (16
// with room to spare, read as a whole). Every member is given: a tick made with its defaults
// first is cleared as a whole (`rep stos`), which costs more than the rest of its making.
[[gnu::always_inline]] inline TickCodec::TransformOnlineData TickOfNumbers(const std::int32_t* n, int main) {
    // All at once: the divisions go side by side.
    float f[16];
    for (std::size_t i = 0; i < 16; ++i) f[i] = FromHundredths(n[i]);
    engine::Quaternion rotation;
    if (main == 7) {
        rotation = WithinATurn(n[4]) && WithinATurn(n[5]) && WithinATurn(n[6]) ? engine::EulerHundredths(n[4], n[5], n[6])
                                                                              : RotationOf(f[4], f[5], f[6]);
    } else {
        rotation = WithinATurn(n[4]) ? engine::EulerHundredths(0, n[4], 0) : RotationOf(0, f[4], 0);
    }
    const float* velocity = f + main;
    return TickCodec::TransformOnlineData{n[0],
                                          {f[1], f[2], f[3]},
                                          rotation,
                                          {velocity[0], velocity[1], velocity[2]},
                                          {velocity[3], velocity[4], velocity[5]},
                                          false,
                                          {}};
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
// False, with the list left unfinished, at a piece past MAX_TICKS.
bool ReadTickListByTicks(std::string_view list, bool fullRotation, std::vector<Tick>& ticks, ListFaults& faults) {
    std::size_t start = 0;
    for (std::size_t pieces = 1;; ++pieces) {
        if (pieces > TickCodec::MAX_TICKS) return false;
        const std::size_t length = ReadPiece(list, start, fullRotation, ticks, faults);
        if (length >= list.size() - start) return true;
        start += length + 1;  // past the "/"
    }
}

// Lists up to this long are read as a whole (a report's 30 ticks take about 2 KB).
constexpr std::size_t kWholeListBytes = 4096;
constexpr std::size_t kMostTickNumbers = 13;

// A piece of a list as the reading as a whole plans it.
struct PlannedPiece {
    std::uint16_t start;  // where it starts in the list
    std::uint16_t end;    // where its "/" or the list's end is
    std::uint16_t values;  // where its numbers are among the list's
    std::uint16_t actions;  // where its first action part starts, and its length
    std::uint16_t actionsLength;
    std::uint8_t main;  // how many numbers stand before the "_"; 0: a piece read by itself
};

// Whether the numbers that end at `ends[0..count)` each take 1 to 8 bytes: the break before the
// first is at ends[-1].
[[gnu::always_inline]] inline bool NumbersAtMostEight(const std::uint16_t* ends, std::size_t count) {
#if defined(__SSE2__)
    // length - 1 is below 8 in every lane of the 16 (the ones past `count` not looked at)
    const __m128i seven = _mm_set1_epi16(7);
    const __m128i two = _mm_set1_epi16(2);
    auto fits = [&](const std::uint16_t* at) {
        const __m128i lengths = _mm_sub_epi16(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1))),
                                              two);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(lengths, seven), _mm_setzero_si128())));
    };
    const unsigned good = fits(ends) | (fits(ends + 8) << 16);
    const unsigned wanted = count >= 16 ? ~0u : (1u << (2 * count)) - 1;
    return (good & wanted) == wanted;
#else
    bool fit = true;
    for (std::size_t k = 0; k < count; ++k) fit &= static_cast<std::uint16_t>(ends[k] - ends[k - 1] - 2) < 8;
    return fit;
#endif
}

// The reading as a whole: where every number of the list breaks off is found in one pass (the
// number breaks, and apart those that are no "|"); a tick whose breaks are the separators as
// written, in their order, with no number longer than 8 bytes, has its numbers read with all of
// the list's others in one more pass; every other piece is read by itself, in its place, as
// ReadTickListByTicks reads it.
bool ReadTickListWhole(std::string_view list, bool fullRotation, std::vector<Tick>& ticks, ListFaults& faults) {
    struct Scratch {
        char padded[text::kNumbersPadBefore + kWholeListBytes + text::kNumbersPadAfter];
        // one before the first: the break "before" the list, at -1
        std::uint16_t breaks[1 + kWholeListBytes + 1 + text::kNumberBreaksSlack];
        std::uint16_t others[kWholeListBytes + 1 + text::kNumberBreaksSlack];
        // a tick's ends are copied 16 at a time
        std::uint16_t ends[TickCodec::MAX_TICKS * kMostTickNumbers + 16];
        // and its numbers taken so
        std::int32_t values[TickCodec::MAX_TICKS * kMostTickNumbers + 16];
        PlannedPiece pieces[TickCodec::MAX_TICKS];
    } scratch;
    const std::size_t size = list.size();
    char* const text = scratch.padded + text::kNumbersPadBefore;
    std::memset(scratch.padded, 0, text::kNumbersPadBefore);
    std::memcpy(text, list.data(), size);
    std::memset(text + size, 0, text::kNumbersPadAfter);
    scratch.breaks[0] = 0xFFFF;
    std::uint16_t* const breaks = scratch.breaks + 1;
    const std::uint16_t* const others = scratch.others;
    const text::NumberBreakCounts counts = text::NumberBreaks(text, size, TickCodec::SPLITCHAR, breaks, scratch.others);
    // the slack past the breaks is read with a tick's, though never used
    std::fill_n(breaks + counts.all, text::kNumberBreaksSlack, std::uint16_t{0});

    std::size_t planned = 0;
    std::size_t numbers = 0;
    std::size_t start = 0;
    std::size_t next = 0;   // the first break at or after `start`
    std::size_t other = 0;  // the first break no "|" at or after it
    for (;;) {
        if (planned == TickCodec::MAX_TICKS) return false;
        PlannedPiece& piece = scratch.pieces[planned++];
        piece.start = static_cast<std::uint16_t>(start);
        piece.main = 0;
        piece.actionsLength = 0;
        const std::uint16_t* at = breaks + next;
        if (other + 1 < counts.others) {
            // the first break no "|" is the "_", the second the tick's end
            const std::uint16_t velocities = others[other];
            const std::uint16_t last = others[other + 1];
            const std::size_t main = fullRotation && next + 4 < counts.all && at[4] != velocities ? 7 : 5;
            const std::size_t count = main + 6;
            const char ending = text[last];
            if (next + count <= counts.all && at[main - 1] == velocities && at[count - 1] == last &&
                text[velocities] == TickCodec::VELOCITY_SPLIT &&
                (ending == TickCodec::ACTIONS_SPLIT || ending == TickCodec::TICKS_SPLIT || last == size) &&
                NumbersAtMostEight(at, count)) {
                piece.main = static_cast<std::uint8_t>(main);
                piece.values = static_cast<std::uint16_t>(numbers);
                std::memcpy(scratch.ends + numbers, at, 16 * sizeof(std::uint16_t));
                numbers += count;
                next += count - 1;
                other += 1;
                if (ending == TickCodec::ACTIONS_SPLIT) {
                    // the actions run to the "/", the first part of them to the next "&"
                    std::size_t actionsEnd = 0;
                    for (++other; others[other] != size && text[others[other]] != TickCodec::TICKS_SPLIT; ++other) {
                        if (actionsEnd == 0 && text[others[other]] == TickCodec::ACTIONS_SPLIT) actionsEnd = others[other];
                    }
                    if (actionsEnd == 0) actionsEnd = others[other];
                    piece.actions = static_cast<std::uint16_t>(last + 1);
                    piece.actionsLength = static_cast<std::uint16_t>(actionsEnd - last - 1);
                }
            }
        }
        if (piece.main == 0) {
            while (others[other] != size && text[others[other]] != TickCodec::TICKS_SPLIT) ++other;
        }
        piece.end = others[other];
        if (piece.end == size) break;
        start = piece.end + 1u;
        ++other;
        while (breaks[next] < start) ++next;
    }

    text::NumbersEndingAt(text, scratch.ends, numbers, scratch.values);
    std::fill_n(scratch.values + numbers, 16, 0);
    for (std::size_t i = 0; i < planned; ++i) {
        const PlannedPiece& piece = scratch.pieces[i];
        if (piece.main == 0) {
            ReadPiece(list, piece.start, fullRotation, ticks, faults);
            continue;
        }
        Tick& tick = ticks.emplace_back(TickOfNumbers(scratch.values + piece.values, piece.main));
        if (piece.actionsLength > 0) {
            const int skipped = tick.LoadActions(list.substr(piece.actions, piece.actionsLength));
            if (faults.badActions == 0 && skipped > 0) {
                faults.firstBadActions = list.substr(piece.start, piece.end - piece.start);
            }
            faults.badActions += skipped;
        }
    }
    return true;
}

using ListReading = bool (*)(std::string_view list, bool fullRotation, std::vector<Tick>& ticks, ListFaults& faults);

bool ReadTickList(std::string_view list, bool fullRotation, std::vector<Tick>& ticks, ListFaults& faults) {
    if (list.size() > kWholeListBytes) return ReadTickListByTicks(list, fullRotation, ticks, faults);
    return ReadTickListWhole(list, fullRotation, ticks, faults);
}

// The ticks of a list with its error lines, read by `read`.
std::vector<Tick> LoadTicks(std::string_view ticksData, bool fullRotation, ListReading read) {
    std::vector<Tick> ticks;
    ListFaults faults;
    // A tick that reads takes at least 10 characters with its "/": room for as many as there
    // can be, so the list never grows. Whether the list is too long shows as it is read: only
    // a list that is must be counted through.
    ticks.reserve(std::min(TickCodec::MAX_TICKS, ticksData.size() / 10 + 1));
    if (!read(ticksData, fullRotation, ticks, faults)) {
        ticks.clear();
        faults = ListFaults();
        const std::size_t total = text::CountOf(ticksData, TickCodec::TICKS_SPLIT) + 1;
        // The newest ticks are the last ones: drop the oldest without reading them.
        std::size_t skip = total - TickCodec::MAX_TICKS;
        std::size_t at = 0;
        while (skip-- > 0) at = ticksData.find(TickCodec::TICKS_SPLIT, at) + 1;
        engine::Log::Error("Tick list too long: " + std::to_string(total) + " ticks, the newest " +
                           std::to_string(TickCodec::MAX_TICKS) + " are read");
        read(ticksData.substr(at), fullRotation, ticks, faults);
    }
    // One line per list, however many of its ticks are malformed.
    if (faults.badTicks > 0) {
        engine::Log::Error("Ticks skipped, not decimal integers: " + std::to_string(faults.badTicks) + " first:" +
                           std::string(TickCodec::Excerpt(faults.firstBad)));
    }
    if (faults.badActions > 0) {
        engine::Log::Error("Actions skipped, not decimal integers or too many: " + std::to_string(faults.badActions) +
                           " first in:" + std::string(TickCodec::Excerpt(faults.firstBadActions)));
    }
    return ticks;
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

std::string_view TickCodec::EntryNickname(std::string_view entry) {
    const std::optional<PlayerEntry> read = ReadEntry(entry);
    if (!read) return {};
    return read->profile.substr(0, read->profile.find(SPLITCHAR));
}

TickCodec::Profile TickCodec::ReadProfile(std::string_view profile) {
    Profile read;
    text::PieceReader fields(profile, SPLITCHAR);
    std::string_view field;
    fields.Next(read.NickName);
    if (fields.Next(field)) read.skinID = text::ParseInt16(field);
    if (fields.Next(field)) read.petID = text::ParseInt16(field);
    if (fields.Next(field)) read.PlatfromID = text::ParseInt16(field);
    return read;
}

std::string_view TickCodec::Excerpt(std::string_view received) {
    if (received.size() <= kExcerptBytes) return received;
    std::size_t cut = kExcerptBytes;
    // never in the middle of a character
    while (cut > 0 && (static_cast<unsigned char>(received[cut]) & 0xC0) == 0x80) --cut;
    return received.substr(0, cut);
}
