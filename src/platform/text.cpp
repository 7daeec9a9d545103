#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8 the way the WHATWG decoder does: each maximal invalid subpart becomes one
// U+FFFD, so overlong forms, surrogates and values above U+10FFFF never get through.
template <class Emit>
void DecodeUtf8(std::string_view utf8, Emit&& emit) {
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            emit(static_cast<char32_t>(lead));
            ++i;
            continue;
        }
        int needed;
        char32_t codePoint;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            codePoint = lead & 0x0F;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            codePoint = lead & 0x07;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            emit(kReplacement);
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        for (int k = 0; k < needed; ++k) {
            if (i >= n) {
                complete = false;
                break;
            }
            const auto next = static_cast<unsigned char>(utf8[i]);
            if (next < lower || next > upper) {
                complete = false;
                break;
            }
            lower = 0x80;
            upper = 0xBF;
            codePoint = (codePoint << 6) | (next & 0x3F);
            ++i;
        }
        emit(complete ? codePoint : kReplacement);
    }
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- integer lists ----

constexpr std::size_t kWindow = 64;
// A number's digits are read 8 bytes at a time, so a window needs that much readable after it.
constexpr std::size_t kWindowReadable = kWindow + 8;

// Bit i of each mask tells about byte i of a window.
struct WindowMasks {
    std::uint64_t ends;        // neither a digit nor a sign: where a number ends
    std::uint64_t separators;  // either separator
    std::uint64_t joints;      // the joint
    std::uint64_t signs;       // "+" or "-"
    std::uint64_t minus;       // "-"
};

#if defined(__SSE2__)
WindowMasks ScanWindow(const char* bytes, char separator, char joint) {
    WindowMasks masks{0, 0, 0, 0, 0};
    for (std::size_t chunk = 0; chunk < kWindow / 16; ++chunk) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * chunk));
        // '0'..'9' moved to the bottom of the signed range, where nothing else lands
        const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x50)), _mm_set1_epi8(-118));
        const __m128i minus = _mm_cmpeq_epi8(x, _mm_set1_epi8('-'));
        const __m128i signs = _mm_or_si128(minus, _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
        const __m128i joints = _mm_cmpeq_epi8(x, _mm_set1_epi8(joint));
        const __m128i separators = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(separator)), joints);
        const unsigned shift = static_cast<unsigned>(16 * chunk);
        auto bits = [](__m128i m) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m))); };
        masks.ends |= (bits(_mm_or_si128(digits, signs)) ^ 0xFFFF) << shift;
        masks.separators |= bits(separators) << shift;
        masks.joints |= bits(joints) << shift;
        masks.signs |= bits(signs) << shift;
        masks.minus |= bits(minus) << shift;
    }
    return masks;
}
#else
WindowMasks ScanWindow(const char* bytes, char separator, char joint) {
    WindowMasks masks{0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < kWindow; ++i) {
        const char c = bytes[i];
        const bool sign = c == '-' || c == '+';
        masks.ends |= static_cast<std::uint64_t>(!IsDigit(c) && !sign) << i;
        masks.separators |= static_cast<std::uint64_t>(c == separator || c == joint) << i;
        masks.joints |= static_cast<std::uint64_t>(c == joint) << i;
        masks.signs |= static_cast<std::uint64_t>(sign) << i;
        masks.minus |= static_cast<std::uint64_t>(c == '-') << i;
    }
    return masks;
}
#endif

// The value of 1 to 8 digits at `p`, with 8 bytes readable there.
[[gnu::always_inline]] inline std::uint32_t DigitsValue(const char* p, unsigned count) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
    std::uint64_t digits = (chunk ^ 0x3030303030303030ULL) << (((8 - count) & 7) * 8);
    digits = (digits * 10) + (digits >> 8);
    digits = (((digits & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
              (((digits >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
             32;
    return static_cast<std::uint32_t>(digits);
}

// The state of one list being read, shared by every way of reading it. Always inlined, so each
// reader's loop is compiled for its own instruction set.
class ListReader {
public:
    enum class Step { kMore, kDone, kFailed };

    ListReader(std::string_view textValue, std::size_t from, char separator, char joint, std::int32_t* values, int most)
        : textValue(textValue), values(values), most(most), from(from), at(from), separator(separator), joint(joint) {}

    bool More() const { return read < most; }
    // Past the text the window holds zero bytes, which must end a number and separate nothing.
    bool Windows() const {
        auto fits = [](char c) { return c != '\0' && c != '+' && c != '-' && !IsDigit(c); };
        return fits(separator) && fits(joint);
    }

    // Room for a window copied out of a text that ends before it: the reader's own, so that
    // this state can live in registers.
    static constexpr std::size_t kBefore = 8;
    using Copy = char[kBefore + kWindowReadable];

    // The window that starts where the next number does, kWindowReadable bytes readable, and
    // whether the 8 bytes before it are too (`readableBefore`): so they are in the copy, which
    // holds zero bytes where the text has none.
    [[gnu::always_inline]] const char* Window(Copy& padded, bool& readableBefore) {
        const std::size_t left = textValue.size() - at;
        // A digit just before the list would read as part of its first number; inside the
        // list a window starts after a separator.
        const bool clean = at > from || at == 0 || !IsDigit(textValue[at - 1]);
        if (left >= kWindowReadable) {
            readableBefore = clean && at >= kBefore;
            return textValue.data() + at;
        }
        const std::size_t before = !clean ? 0 : at < kBefore ? at : kBefore;
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded + kBefore - before, textValue.data() + at - before, before + left);
        readableBefore = true;
        return padded + kBefore;
    }

    // Which numbers of a scanned window are read at once (bit i of `numberEnds` where one ends):
    // every one it holds whole, up to the first end that is no separator. False when the next
    // number must be read alone: a sign inside a number, a piece without digits or one of more
    // than 8, or a number longer than the window.
    [[gnu::always_inline]] bool Plan(const WindowMasks& masks, std::uint64_t& numberEnds, unsigned& count) const {
        const std::uint64_t stops = masks.ends & ~masks.separators;
        const unsigned last = stops ? static_cast<unsigned>(std::countr_zero(stops)) : 64u;
        const std::uint64_t before = last == 64 ? ~0ULL : (1ULL << last) - 1;
        const std::uint64_t starts = 1 | (masks.separators << 1);
        std::uint64_t ends = masks.ends & (last == 64 ? ~0ULL : (before | (1ULL << last)));
        if (ends == 0) return false;
        count = static_cast<unsigned>(std::popcount(ends));
        const auto wanted = static_cast<unsigned>(most - read);
        for (; count > wanted; --count) ends &= ~(1ULL << (63 - std::countl_zero(ends)));
        // every byte up to the last end read
        const unsigned lastEnd = 63u - static_cast<unsigned>(std::countl_zero(ends));
        const std::uint64_t range = lastEnd == 63 ? ~0ULL : (2ULL << lastEnd) - 1;
        const std::uint64_t digits = ~masks.ends & ~masks.signs;
        std::uint64_t nine = digits & (digits >> 1);
        nine &= nine >> 2;
        nine &= nine >> 4;
        nine &= digits >> 8;
        const std::uint64_t odd = (masks.signs & ~starts) | (masks.ends & starts) | (masks.signs & (masks.ends >> 1)) | nine;
        if ((odd & range) != 0) return false;
        numberEnds = ends;
        return true;
    }

    // The magnitudes of the planned numbers, one after the other.
    [[gnu::always_inline]] void Convert(const char* bytes, const WindowMasks& masks, std::uint64_t ends) {
        std::int32_t* out = values + read;
        unsigned start = 0;
        while (ends != 0) {
            const auto end = static_cast<unsigned>(std::countr_zero(ends));
            ends &= ends - 1;
            const unsigned sign = static_cast<unsigned>(masks.signs >> start) & 1;
            *out++ = static_cast<std::int32_t>(DigitsValue(bytes + start + sign, end - start - sign));
            start = end + 1;
        }
    }

    // The signs and joints of the planned numbers, once their magnitudes are in `values`.
    [[gnu::always_inline]] Step Commit(const WindowMasks& masks, std::uint64_t ends, unsigned count) {
        const unsigned lastEnd = 63u - static_cast<unsigned>(std::countl_zero(ends));
        const std::uint64_t range = lastEnd == 63 ? ~0ULL : (2ULL << lastEnd) - 1;
        // The number a byte belongs to is the count of number ends before it.
        for (std::uint64_t minus = masks.minus & range; minus != 0; minus &= minus - 1) {
            const std::uint64_t below = (minus & -minus) - 1;
            std::int32_t& value = values[read + std::popcount(ends & below)];
            value = -value;
        }
        // read up to a separator that ends the window: go on from the next number
        const bool more = read + static_cast<int>(count) < most && ((masks.separators >> lastEnd) & 1) != 0;
        // a joint counts once the reading goes on past it
        const std::uint64_t passed = more ? ends : ends & ~(1ULL << lastEnd);
        for (std::uint64_t joint = separator != this->joint ? masks.joints & passed : 0; joint != 0; joint &= joint - 1) {
            const int number = read + std::popcount(ends & ((joint & -joint) - 1));
            if (number < 64) joints |= 1ULL << number;
        }
        read += static_cast<int>(count);
        if (more) {
            at += lastEnd + 1;
            return Step::kMore;
        }
        at += lastEnd;
        return Step::kDone;
    }

    // The next number alone, as ParseIntPrefix reads it.
    [[gnu::always_inline]] Step ReadOne() {
        std::size_t length = 0;
        const std::optional<std::int32_t> value = ParseIntPrefix(textValue.substr(at), length);
        if (!value) return Step::kFailed;
        values[read++] = *value;
        at += length;
        if (read == most || at == textValue.size()) return Step::kDone;
        const char next = textValue[at];
        if (next != separator && next != joint) return Step::kDone;
        if (next == joint && read <= 64) joints |= 1ULL << (read - 1);
        ++at;
        return Step::kMore;
    }

    // Where the next number read goes.
    std::int32_t* Next() const { return values + read; }

    int Finish(std::size_t& used, std::uint64_t& jointsRead) const {
        used = at - from;
        jointsRead = joints;
        return read;
    }

private:
    std::string_view textValue;
    std::int32_t* values;
    int most;
    int read = 0;
    std::size_t from;  // where the list starts
    std::size_t at;    // where the next number starts
    std::uint64_t joints = 0;
    char separator;
    char joint;
};

// The loop of the window readers: a window at a time while its numbers can be read at once,
// one number alone where they cannot. `scan` finds a window's masks and `convert` writes the
// magnitudes of the numbers planned; each reader brings its own, for its instruction set.
template <class Scan, class Convert>
[[gnu::always_inline]] inline int ReadByWindows(ListReader& list, std::size_t& used, std::uint64_t& joints, Scan&& scan,
                                                Convert&& convert) {
    ListReader::Copy copy;
    const bool windows = list.Windows();
    while (list.More()) {
        if (windows) {
            bool readableBefore = false;
            const char* bytes = list.Window(copy, readableBefore);
            const WindowMasks masks = scan(bytes);
            std::uint64_t ends = 0;
            unsigned count = 0;
            if (list.Plan(masks, ends, count)) {
                convert(bytes, readableBefore, masks, ends, count);
                if (list.Commit(masks, ends, count) == ListReader::Step::kDone) break;
                continue;
            }
        }
        const ListReader::Step step = list.ReadOne();
        if (step == ListReader::Step::kFailed) return -1;
        if (step == ListReader::Step::kDone) break;
    }
    return list.Finish(used, joints);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TEXT_LISTS_AVX2 1

[[gnu::target("avx2")]] WindowMasks ScanWindowAvx2(const char* bytes, char separator, char joint) {
    WindowMasks masks{0, 0, 0, 0, 0};
    for (std::size_t half = 0; half < 2; ++half) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * half));
        const __m256i digits = _mm256_cmpgt_epi8(_mm256_set1_epi8(-118), _mm256_add_epi8(x, _mm256_set1_epi8(0x50)));
        const __m256i minus = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-'));
        const __m256i signs = _mm256_or_si256(minus, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('+')));
        const __m256i joints = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(joint));
        const __m256i separators = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(separator)), joints);
        const unsigned shift = static_cast<unsigned>(32 * half);
        auto bits = [](__m256i m) __attribute__((target("avx2"))) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m)));
        };
        masks.ends |= (bits(_mm256_or_si256(digits, signs)) ^ 0xFFFFFFFFULL) << shift;
        masks.separators |= bits(separators) << shift;
        masks.joints |= bits(joints) << shift;
        masks.signs |= bits(signs) << shift;
        masks.minus |= bits(minus) << shift;
    }
    return masks;
}

// The magnitudes of the planned numbers, four side by side: the 8 bytes that end where each
// number ends, all but its digits made zeros (as leading zeros would stand), then 2, 4 and 8
// digits combined at a time. Where the 8 bytes before the window are not readable, the first
// four (the only ones that can end within 8 bytes of its start) are moved into place instead.
[[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline void ConvertAvx2(const char* bytes, bool readableBefore,
                                                                           std::uint64_t ends, unsigned count,
                                                                           std::int32_t* out) {
    // Past the last number the end is 64: a lane read from the window's spare bytes, not kept.
    auto endingAt = [&]() __attribute__((target("avx2,bmi,bmi2"), always_inline)) {
        const auto end = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        long long chunk;
        std::memcpy(&chunk, bytes + end - 8, 8);
        return chunk;
    };
    auto endingAtFromStart = [&]() __attribute__((target("avx2,bmi,bmi2"), always_inline)) {
        const auto end = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        const unsigned from = end < 8 ? 0 : end - 8;
        long long chunk;
        std::memcpy(&chunk, bytes + from, 8);
        // the zero bytes moved in before the text are no digits
        return static_cast<long long>(static_cast<unsigned long long>(chunk) << ((8 - (end - from)) * 8 & 63));
    };
    const __m256i zeros = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i tens = _mm256_set1_epi16(0x010A);
    const __m256i hundreds = _mm256_set1_epi32(0x00010064);
    const __m256i tenThousands = _mm256_set1_epi64x(10000);
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    for (unsigned done = 0; done < count; done += 4) {
        __m256i chunks;
        if (done == 0 && !readableBefore) {
            const long long a = endingAtFromStart();
            const long long b = endingAtFromStart();
            const long long c = endingAtFromStart();
            const long long d = endingAtFromStart();
            chunks = _mm256_set_epi64x(d, c, b, a);
        } else {
            const long long a = endingAt();
            const long long b = endingAt();
            const long long c = endingAt();
            const long long d = endingAt();
            chunks = _mm256_set_epi64x(d, c, b, a);
        }
        const __m256i x = _mm256_xor_si256(chunks, zeros);
        // a byte is kept when it and every byte after it in its lane is a digit
        __m256i stops = _mm256_subs_epu8(x, nine);
        stops = _mm256_or_si256(stops, _mm256_srli_epi64(stops, 8));
        stops = _mm256_or_si256(stops, _mm256_srli_epi64(stops, 16));
        stops = _mm256_or_si256(stops, _mm256_srli_epi64(stops, 32));
        const __m256i v = _mm256_and_si256(x, _mm256_cmpeq_epi8(stops, _mm256_setzero_si256()));
        const __m256i pairs = _mm256_maddubs_epi16(v, tens);
        const __m256i quads = _mm256_madd_epi16(pairs, hundreds);
        const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(quads, tenThousands), _mm256_srli_epi64(quads, 32));
        const __m128i values = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(eights, lowHalves));
        if (count - done >= 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), values);
        } else {
            // the last one to three numbers: nothing is written past them
            const unsigned rest = count - done;
            out[done] = _mm_cvtsi128_si32(values);
            if (rest > 1) out[done + 1] = _mm_extract_epi32(values, 1);
            if (rest > 2) out[done + 2] = _mm_extract_epi32(values, 2);
        }
    }
}

// The window reader compiled for AVX2 and BMI2 throughout, not only its scan.
[[gnu::target("avx2,bmi,bmi2")]] int ListByWindowsAvx2(std::string_view textValue, std::size_t from, char separator,
                                                        char joint, std::int32_t* values, int most, std::size_t& used,
                                                        std::uint64_t& joints) {
    ListReader list(textValue, from, separator, joint, values, most);
    return ReadByWindows(
        list, used, joints,
        [&](const char* bytes) __attribute__((target("avx2,bmi,bmi2"))) { return ScanWindowAvx2(bytes, separator, joint); },
        [&](const char* bytes, bool readableBefore, const WindowMasks&, std::uint64_t ends, unsigned count)
            __attribute__((target("avx2,bmi,bmi2"))) { ConvertAvx2(bytes, readableBefore, ends, count, list.Next()); });
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

bool Avx2Supported() {
    static const bool supported = HasAvx2();
    return supported;
}
#endif

detail::IntListReader FastestListReader() {
    if (detail::IntListReader avx2 = detail::ParseIntListAvx2()) return avx2;
    return detail::ParseIntListByWindows;
}

// Chosen at the first call, so a list read while statics are still being set up reads too.
int ChooseAndRead(std::string_view textValue, std::size_t from, char separator, char joint, std::int32_t* values,
                  int most, std::size_t& used, std::uint64_t& joints);
std::atomic<detail::IntListReader> listReader{ChooseAndRead};

int ChooseAndRead(std::string_view textValue, std::size_t from, char separator, char joint, std::int32_t* values,
                  int most, std::size_t& used, std::uint64_t& joints) {
    const detail::IntListReader reader = FastestListReader();
    listReader.store(reader, std::memory_order_relaxed);
    return reader(textValue, from, separator, joint, values, most, used, joints);
}

}  // namespace

namespace detail {

int ParseIntListByNumber(std::string_view textValue, std::size_t from, char separator, char joint, std::int32_t* values,
                         int most, std::size_t& used, std::uint64_t& joints) {
    ListReader list(textValue, from, separator, joint, values, most);
    while (list.More()) {
        const ListReader::Step step = list.ReadOne();
        if (step == ListReader::Step::kFailed) return -1;
        if (step == ListReader::Step::kDone) break;
    }
    return list.Finish(used, joints);
}

int ParseIntListByWindows(std::string_view textValue, std::size_t from, char separator, char joint,
                          std::int32_t* values, int most, std::size_t& used, std::uint64_t& joints) {
    ListReader list(textValue, from, separator, joint, values, most);
    return ReadByWindows(
        list, used, joints, [&](const char* bytes) { return ScanWindow(bytes, separator, joint); },
        [&](const char* bytes, bool, const WindowMasks& masks, std::uint64_t ends, unsigned) {
            list.Convert(bytes, masks, ends);
        });
}

IntListReader ParseIntListAvx2() {
#if defined(TEXT_LISTS_AVX2)
    return Avx2Supported() ? ListByWindowsAvx2 : nullptr;
#else
    return nullptr;
#endif
}

}  // namespace detail

int ParseIntList(std::string_view textValue, char separator, char joint, std::int32_t* values, int most,
                 std::size_t& used, std::uint64_t& joints) {
    return listReader.load(std::memory_order_relaxed)(textValue, 0, separator, joint, values, most, used, joints);
}

int ParseIntList(std::string_view textValue, std::size_t from, char separator, char joint, std::int32_t* values,
                 int most, std::size_t& used, std::uint64_t& joints) {
    if (from > textValue.size()) from = textValue.size();
    return listReader.load(std::memory_order_relaxed)(textValue, from, separator, joint, values, most, used, joints);
}

int ParseIntList(std::string_view textValue, char separator, std::int32_t* values, int most, std::size_t& used) {
    std::uint64_t joints = 0;
    return listReader.load(std::memory_order_relaxed)(textValue, 0, separator, separator, values, most, used, joints);
}

namespace detail {
std::size_t CountOfByBytes(std::string_view textValue, char character) {
    std::size_t count = 0;
    for (const char c : textValue) count += c == character;
    return count;
}

std::size_t FindEitherByBytes(std::string_view textValue, char first, char second, std::size_t from) {
    for (std::size_t at = from; at < textValue.size(); ++at) {
        if (textValue[at] == first || textValue[at] == second) return at;
    }
    return std::string_view::npos;
}

std::size_t FindEitherPortable(std::string_view textValue, char first, char second, std::size_t from) {
    const std::size_t atFirst = textValue.find(first, from);
    // the second is looked for only before the first
    const std::size_t atSecond = textValue.substr(0, atFirst).find(second, from);
    return atSecond == std::string_view::npos ? atFirst : atSecond;
}
}  // namespace detail

namespace {
#if defined(TEXT_LISTS_AVX2)
[[gnu::target("avx2,bmi")]] std::size_t FindEitherAvx2(std::string_view textValue, char first, char second,
                                                       std::size_t at) {
    const char* const bytes = textValue.data();
    const std::size_t size = textValue.size();
    const __m256i a = _mm256_set1_epi8(first);
    const __m256i b = _mm256_set1_epi8(second);
    auto found = [&](std::size_t i) __attribute__((target("avx2"), always_inline)) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        return _mm256_or_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(x, b));
    };
    auto bits = [](__m256i m) __attribute__((target("avx2"), always_inline)) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
    };
    for (; size - at >= 64; at += 64) {
        const __m256i low = found(at);
        const __m256i high = found(at + 32);
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            const std::uint64_t mask = bits(low) | static_cast<std::uint64_t>(bits(high)) << 32;
            return at + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
    if (size - at >= 32) {
        if (const std::uint32_t mask = bits(found(at))) return at + static_cast<std::size_t>(std::countr_zero(mask));
        at += 32;
    }
    if (at == size) return std::string_view::npos;
    if (size >= 32) {
        // the last 32 bytes of the text, of which those before `at` are already looked at
        const std::size_t last = size - 32;
        const std::uint32_t mask = bits(found(last)) >> (at - last);
        return mask ? at + static_cast<std::size_t>(std::countr_zero(mask)) : std::string_view::npos;
    }
    return detail::FindEitherByBytes(textValue, first, second, at);
}
#endif
}  // namespace

std::size_t detail::FindEitherFar(std::string_view textValue, char first, char second, std::size_t from) {
    if (from >= textValue.size()) return std::string_view::npos;
#if defined(TEXT_LISTS_AVX2)
    if (Avx2Supported()) return FindEitherAvx2(textValue, first, second, from);
#endif
    return detail::FindEitherPortable(textValue, first, second, from);
}

std::size_t CountOf(std::string_view textValue, char character) {
    std::size_t count = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(character);
    while (textValue.size() - at >= 16) {
        // one counter a byte, added up before 255 blocks could overflow it
        const std::size_t blocks = std::min<std::size_t>((textValue.size() - at) / 16, 255);
        __m128i counters = _mm_setzero_si128();
        for (std::size_t block = 0; block < blocks; ++block, at += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(textValue.data() + at));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(x, wanted));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    return count + detail::CountOfByBytes(textValue.substr(at), character);
}

std::vector<std::string> Split(std::string_view textValue, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = textValue.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(textValue.substr(start));
            return pieces;
        }
        pieces.emplace_back(textValue.substr(start, at - start));
        start = at + 1;
    }
}

std::string Join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) joined += separator;
        joined += pieces[i];
    }
    return joined;
}

std::optional<float> ParseFloat(std::string_view textValue) {
    if (!textValue.empty() && textValue[0] == '+') {
        textValue.remove_prefix(1);
        if (!textValue.empty() && textValue[0] == '-') return std::nullopt;
    }
    // Numbers only: from_chars would also take "inf" and "nan", which no sender writes.
    const std::size_t firstDigit = (!textValue.empty() && textValue[0] == '-') ? 1 : 0;
    if (firstDigit >= textValue.size()) return std::nullopt;
    if (!IsDigit(textValue[firstDigit]) && textValue[firstDigit] != '.') return std::nullopt;

    float value = 0;
    const char* end = textValue.data() + textValue.size();
    auto [stop, error] = std::from_chars(textValue.data(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string FloatToString(float value) {
    char buffer[32];
    auto [stop, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return {};
    return std::string(buffer, stop);
}

std::size_t Length16(std::string_view utf8) {
    std::size_t units = 0;
    DecodeUtf8(utf8, [&](char32_t codePoint) { units += codePoint >= 0x10000 ? 2 : 1; });
    return units;
}

std::string Substring16(std::string_view utf8, std::size_t start, std::size_t length) {
    const std::u16string units = ToUtf16(utf8);
    if (start >= units.size()) return {};
    return ToUtf8(std::u16string_view(units).substr(start, length));
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string units;
    units.reserve(utf8.size());
    DecodeUtf8(utf8, [&](char32_t codePoint) {
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            units += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            units += static_cast<char16_t>(codePoint);
        }
    });
    return units;
}

std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                       (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
            AppendUtf8(out, codePoint);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);  // a lone surrogate has no UTF-8 form
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

bool IsLetter(char32_t codePoint) { return u_isalpha(static_cast<UChar32>(codePoint)) != 0; }

bool ContainsLetter(std::string_view utf8) {
    bool found = false;
    DecodeUtf8(utf8, [&](char32_t codePoint) { found = found || IsLetter(codePoint); });
    return found;
}

bool StartsWith(std::string_view textValue, std::string_view prefix) { return textValue.starts_with(prefix); }

std::string ReplaceAll(std::string textValue, std::string_view from, std::string_view to) {
    if (from.empty()) return textValue;
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = textValue.find(from, start);
        if (at == std::string::npos) break;
        result.append(textValue, start, at - start);
        result += to;
        start = at + from.size();
    }
    if (start == 0) return textValue;
    result.append(textValue, start, std::string::npos);
    return result;
}

std::string RemoveAll(std::string textValue, char removed) {
    std::erase(textValue, removed);
    return textValue;
}

}  // namespace text
