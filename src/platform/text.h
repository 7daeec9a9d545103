#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Splits at every occurrence of the separator, keeping empty pieces ("a||b" gives 3 pieces,
// "" gives one empty piece).
std::vector<std::string> Split(std::string_view textValue, char separator);

// Split's pieces as views into the text, one at a time and without allocating, for texts too
// long or too frequent to copy; the text must outlive the views.
class PieceReader {
public:
    PieceReader(std::string_view textValue, char separator) : rest(textValue), separator(separator) {}
    // False once every piece has been read; "" gives one empty piece, as Split does.
    bool Next(std::string_view& piece) {
        if (done) return false;
        const std::size_t at = Find();
        if (at == std::string_view::npos) {
            piece = rest;
            done = true;
        } else {
            piece = rest.substr(0, at);
            rest.remove_prefix(at + 1);
        }
        return true;
    }
    // What has not been read yet.
    std::string_view Rest() const { return done ? std::string_view() : rest; }

private:
    // Most pieces are a few characters: a short look, 8 bytes at a time, saves a library call
    // for each of them.
    std::size_t Find() const {
        const std::size_t size = rest.size();
        constexpr std::size_t kShortLook = 16;
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        std::size_t i = 0;
        for (; i < kShortLook && size - i >= 8; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, rest.data() + i, 8);
            if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
            // a zero byte where the separator is; a borrow can only mark bytes after the first
            const std::uint64_t x = chunk ^ (kOnes * static_cast<unsigned char>(separator));
            const std::uint64_t found = (x - kOnes) & ~x & (kOnes << 7);
            if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        }
        for (; i < kShortLook && i < size; ++i) {
            if (rest[i] == separator) return i;
        }
        if (i == size) return std::string_view::npos;
        return rest.find(separator, i);
    }

    std::string_view rest;
    char separator;
    bool done = false;
};
std::string Join(const std::vector<std::string>& pieces, std::string_view separator);
// How often the character occurs in the text: 16 bytes at a time where SSE2 is there.
std::size_t CountOf(std::string_view textValue, char character);
// Where the first of two characters stands at or after `from` (npos when neither does): one
// pass over a long text where a search for each would read it twice. 64 bytes at a time where
// the processor has AVX2.
namespace detail {
std::size_t FindEitherFar(std::string_view textValue, char first, char second, std::size_t from);
}  // namespace detail
// Most pieces before either are a few characters: a short look, 8 bytes at a time, saves the
// call for each of them.
inline std::size_t FindEither(std::string_view textValue, char first, char second, std::size_t from = 0) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    if (from < textValue.size() && textValue.size() - from >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, textValue.data() + from, 8);
        if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
        // a zero byte where either is; a borrow can only mark bytes after the first
        const std::uint64_t x = chunk ^ (kOnes * static_cast<unsigned char>(first));
        const std::uint64_t y = chunk ^ (kOnes * static_cast<unsigned char>(second));
        const std::uint64_t found = (((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & (kOnes << 7);
        if (found != 0) return from + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        from += 8;
    }
    return detail::FindEitherFar(textValue, first, second, from);
}
namespace detail {
// CountOf a byte at a time: what the wide count must agree with.
std::size_t CountOfByBytes(std::string_view textValue, char character);
// FindEither a byte at a time, and without AVX2: what the wide search must agree with.
std::size_t FindEitherByBytes(std::string_view textValue, char first, char second, std::size_t from);
std::size_t FindEitherPortable(std::string_view textValue, char first, char second, std::size_t from);
}  // namespace detail

// Decimal integer with an optional sign; nothing else allowed. Empty when it is not one or
// does not fit.
namespace detail {
// Up to 8 leading digits of the 8 bytes at `p`, without a branch per digit: how many there are
// (`count`) and their value. Room data holds thousands of short numbers per answer, and a
// branch that guesses each number's end wrongly costs more than the whole number.
inline std::uint32_t LeadingDigits(const char* p, std::size_t available, std::size_t& count) {
    std::uint64_t chunk = 0;
    if (available >= 8) {
        std::memcpy(&chunk, p, 8);
        if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
    } else if (available >= 4) {
        // two loads that overlap, each byte where it stands; the bytes past the text stay zero,
        // and a zero byte is no digit
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + available - 4, 4);
        if constexpr (std::endian::native != std::endian::little) {
            first = __builtin_bswap32(first);
            last = __builtin_bswap32(last);
        }
        chunk = first | static_cast<std::uint64_t>(last) << (8 * (available - 4));
    } else if (available > 0) {
        auto byte = [p](std::size_t k) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k); };
        chunk = byte(0) | byte(available / 2) | byte(available - 1);
    }
    // Each digit byte becomes its value 0..9; any other byte gets a bit in its high nibble.
    // A carry out of a non-digit byte can only spoil the bytes after it, which are not read.
    const std::uint64_t values = chunk ^ 0x3030303030303030ULL;
    const std::uint64_t nonDigits = (values | (values + 0x0606060606060606ULL)) & 0xF0F0F0F0F0F0F0F0ULL;
    count = nonDigits ? static_cast<std::size_t>(std::countr_zero(nonDigits)) / 8 : 8;
    if (count == 0) return 0;
    // The digits moved to the low-order end of eight, as leading zeros would stand.
    std::uint64_t digits = values << ((8 - count) * 8);
    digits = (digits * 10) + (digits >> 8);
    digits = (((digits & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
              (((digits >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
             32;
    return static_cast<std::uint32_t>(digits);
}

// Always inlined: returned through memory, the optional costs a store-forwarding stall per call.
template <class Int>
[[gnu::always_inline]] inline std::optional<Int> ParseDecimalPrefix(std::string_view textValue, std::size_t& used) {
    std::size_t i = 0;
    bool negative = false;
    if (i < textValue.size() && (textValue[i] == '+' || textValue[i] == '-')) {
        negative = textValue[i] == '-';
        ++i;
    }
    constexpr Int kMin = std::numeric_limits<Int>::min();
    constexpr Int kMax = std::numeric_limits<Int>::max();
    std::size_t count = 0;
    // Accumulate toward the negative end, which holds one more value than the positive one.
    std::int64_t value = -static_cast<std::int64_t>(LeadingDigits(textValue.data() + i, textValue.size() - i, count));
    if (count == 0) return std::nullopt;
    i += count;
    // More than eight digits: only a number near the type's limits, or one beyond them.
    for (; count == 8 && i < textValue.size(); ++i) {
        const char c = textValue[i];
        if (c < '0' || c > '9') break;
        value = value * 10 - (c - '0');
        if (value < kMin) return std::nullopt;
    }
    if (value < kMin) return std::nullopt;
    if (!negative) {
        if (-value > kMax) return std::nullopt;
        value = -value;
    }
    used = i;
    return static_cast<Int>(value);
}

template <class Int>
[[gnu::always_inline]] inline std::optional<Int> ParseDecimal(std::string_view textValue) {
    std::size_t used = 0;
    const std::optional<Int> value = ParseDecimalPrefix<Int>(textValue, used);
    if (!value || used != textValue.size()) return std::nullopt;
    return value;
}
}  // namespace detail

// Inline: room data holds thousands of numbers per answer.
inline std::optional<std::int32_t> ParseInt(std::string_view textValue) {
    return detail::ParseDecimal<std::int32_t>(textValue);
}
inline std::optional<std::int16_t> ParseInt16(std::string_view textValue) {
    return detail::ParseDecimal<std::int16_t>(textValue);
}
// The decimal integer at the start of the text, as ParseInt reads one, and how many characters
// it took (`used`); the text may go on after it. Empty when no number starts there or it does
// not fit.
inline std::optional<std::int32_t> ParseIntPrefix(std::string_view textValue, std::size_t& used) {
    return detail::ParseDecimalPrefix<std::int32_t>(textValue, used);
}
// Decimal integers joined by `separator` at the start of the text, each read as ParseIntPrefix
// reads one, until `most` are read or one is not followed by the separator; `used` tells where
// the last one ends. How many were read, or -1 when no number (or none that fits) starts the
// text or the piece after one of the separators. One pass that finds the number ends of a
// stretch of text at once, so the numbers are read side by side, not one after the other.
int ParseIntList(std::string_view textValue, char separator, std::int32_t* values, int most, std::size_t& used);
// ParseIntList that also reads on across a second separator, `joint`: bit i of `joints` tells
// that number i (of the first 64) is followed by the joint and the reading went on past it, so
// a text of two lists ("1|2_3|4") is read in one pass.
int ParseIntList(std::string_view textValue, char separator, char joint, std::int32_t* values, int most,
                 std::size_t& used, std::uint64_t& joints);
// The same for the list that starts `from` characters into the text (`used` counts from there):
// what stands before it is no part of it, but may be read, which saves copying a list that
// starts near a text's beginning. Lists inside a longer text read faster so.
int ParseIntList(std::string_view textValue, std::size_t from, char separator, char joint, std::int32_t* values,
                 int most, std::size_t& used, std::uint64_t& joints);
// The ways ParseIntList can read a list, all with the same results: the first number after
// number (the reference), the others a window of bytes at a time (portable or SSE2, and AVX2
// where the processor has it; ParseIntList picks the fastest at run time).
namespace detail {
using IntListReader = int (*)(std::string_view textValue, std::size_t from, char separator, char joint,
                              std::int32_t* values, int most, std::size_t& used, std::uint64_t& joints);
int ParseIntListByNumber(std::string_view textValue, std::size_t from, char separator, char joint, std::int32_t* values,
                         int most, std::size_t& used, std::uint64_t& joints);
int ParseIntListByWindows(std::string_view textValue, std::size_t from, char separator, char joint,
                          std::int32_t* values, int most, std::size_t& used, std::uint64_t& joints);
// Null where the processor or the build has no AVX2.
IntListReader ParseIntListAvx2();
}  // namespace detail

std::optional<float> ParseFloat(std::string_view textValue);

// The shortest decimal text that reads back as the same float.
std::string FloatToString(float value);

// Length in UTF-16 code units.
std::size_t Length16(std::string_view utf8);
// Substring by UTF-16 positions; clipped to the text.
std::string Substring16(std::string_view utf8, std::size_t start, std::size_t length = std::string::npos);
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// A letter in the Unicode sense (any script: Latin, Cyrillic, ...); digits, spaces, punctuation
// and symbols are not.
bool IsLetter(char32_t codePoint);
// Whether the text holds at least one letter ("Ёж 2" does, "12 - 3" does not).
bool ContainsLetter(std::string_view utf8);

bool StartsWith(std::string_view textValue, std::string_view prefix);
std::string ReplaceAll(std::string textValue, std::string_view from, std::string_view to);
// Removes every occurrence of the character.
std::string RemoveAll(std::string textValue, char removed);

}  // namespace text
