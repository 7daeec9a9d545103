#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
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
    std::uint64_t separators;  // the separator
    std::uint64_t signs;       // "+" or "-"
};

#if defined(__SSE2__)
WindowMasks ScanWindow(const char* bytes, char separator) {
    WindowMasks masks{0, 0, 0};
    for (std::size_t chunk = 0; chunk < kWindow / 16; ++chunk) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * chunk));
        // '0'..'9' moved to the bottom of the signed range, where nothing else lands
        const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x50)), _mm_set1_epi8(-118));
        const __m128i signs = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('-')), _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
        const __m128i separators = _mm_cmpeq_epi8(x, _mm_set1_epi8(separator));
        const unsigned shift = static_cast<unsigned>(16 * chunk);
        masks.ends |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(~_mm_movemask_epi8(_mm_or_si128(digits, signs))))
                      << shift;
        masks.separators |= static_cast<std::uint64_t>(_mm_movemask_epi8(separators)) << shift;
        masks.signs |= static_cast<std::uint64_t>(_mm_movemask_epi8(signs)) << shift;
    }
    return masks;
}
#else
WindowMasks ScanWindow(const char* bytes, char separator) {
    WindowMasks masks{0, 0, 0};
    for (std::size_t i = 0; i < kWindow; ++i) {
        const char c = bytes[i];
        const bool sign = c == '-' || c == '+';
        masks.ends |= static_cast<std::uint64_t>(!IsDigit(c) && !sign) << i;
        masks.separators |= static_cast<std::uint64_t>(c == separator) << i;
        masks.signs |= static_cast<std::uint64_t>(sign) << i;
    }
    return masks;
}
#endif

// The value of 1 to 8 digits at `p`, with 8 bytes readable there.
std::uint32_t DigitsValue(const char* p, unsigned count) {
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

}  // namespace

int ParseIntList(std::string_view textValue, char separator, std::int32_t* values, int most, std::size_t& used) {
    int read = 0;
    std::size_t at = 0;  // where the next number starts
    // Past the text the window holds zero bytes, which must end a number and separate nothing.
    const bool windows = separator != '\0' && separator != '+' && separator != '-' && !IsDigit(separator);
    char padded[kWindowReadable];
    while (read < most) {
        const std::size_t left = textValue.size() - at;
        const char* bytes = textValue.data() + at;
        if (windows) {
            if (left < kWindowReadable) {
                std::memset(padded, 0, sizeof padded);
                std::memcpy(padded, bytes, left);
                bytes = padded;
            }
            const WindowMasks masks = ScanWindow(bytes, separator);
            // The numbers of this window run up to its first end that is no separator.
            const std::uint64_t stops = masks.ends & ~masks.separators;
            const unsigned last = stops ? static_cast<unsigned>(std::countr_zero(stops)) : 64u;
            const std::uint64_t before = last == 64 ? ~0ULL : (1ULL << last) - 1;
            const std::uint64_t starts = 1 | (masks.separators << 1);
            std::uint64_t ends = masks.ends & (last == 64 ? ~0ULL : (before | (1ULL << last)));
            // a sign inside a number, or a number longer than the window, is read alone
            if ((masks.signs & before & ~starts) == 0 && ends != 0) {
                const int readBefore = read;
                unsigned start = 0;
                unsigned end = 0;
                unsigned counts = 0;
                while (ends != 0 && read < most) {
                    end = static_cast<unsigned>(std::countr_zero(ends));
                    ends &= ends - 1;
                    const unsigned sign = static_cast<unsigned>(masks.signs >> start) & 1;
                    const unsigned count = end - start - sign;
                    counts |= count - 1;  // no digit wraps around, so it too is beyond 7
                    const auto magnitude = static_cast<std::int32_t>(DigitsValue(bytes + start + sign, count));
                    values[read++] = bytes[start] == '-' ? -magnitude : magnitude;
                    start = end + 1;
                }
                if (counts <= 7) {
                    if (read == most || end == last) {
                        at += end;
                        break;
                    }
                    at += start;  // the window ended inside a number: go on from its start
                    continue;
                }
                // a number without digits or with more than 8: read from the first one, alone
                read = readBefore;
            }
        }
        std::size_t length = 0;
        const std::optional<std::int32_t> value = ParseIntPrefix(textValue.substr(at), length);
        if (!value) return -1;
        values[read++] = *value;
        at += length;
        if (read == most || at == textValue.size() || textValue[at] != separator) break;
        ++at;
    }
    used = at;
    return read;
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
