#include "platform/http.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.h"

namespace engine {

namespace {

// RFC 3986 unreserved characters; '*' is escaped too.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// The value of each hex digit, -1 for every other byte.
constexpr std::array<signed char, 256> kHexValue = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
    return table;
}();

void AppendEscaped(std::string& out, std::string_view textValue) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (char ch : textValue) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
}

// Bit i set where byte i of the 16 at `in` is '%' or '+'.
std::uint32_t EscapesOfSixteen(const char* in) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i escapes =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(escapes));
#else
    std::uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) mask |= std::uint32_t{in[i] == '%' || in[i] == '+'} << i;
    return mask;
#endif
}

std::uint32_t EscapesOfFewer(const char* in, std::size_t count) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < count; ++i) mask |= std::uint32_t{in[i] == '%' || in[i] == '+'} << i;
    return mask;
}

// Decodes the escapes of one block of input bytes, given as bits, and copies the plain run
// before each. Far from the end (`kNearEnd` false) no bound needs a check: the caller leaves
// sixteen bytes after the block, so an escape's digits and a sixteen-byte copy of the plain
// run before it stay inside the input. An escape inside the digits of the one before is
// no hex digit, so that one has already failed: each escape starts at or after `plainFrom`.
template <bool kNearEnd>
bool DecodeBlock(const char* in, std::size_t size, std::size_t block, std::uint64_t escapes, std::size_t& plainFrom,
                 char*& next) {
    for (; escapes != 0; escapes &= escapes - 1) {
        const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(escapes));
        const std::size_t length = at - plainFrom;
        // The copy may run past the run; what it wrote there is overwritten later. It stays
        // inside the output, which is never ahead of the input.
        if (length <= 16 && (!kNearEnd || size - plainFrom >= 16)) {
            std::memcpy(next, in + plainFrom, 16);
        } else {
            std::memcpy(next, in + plainFrom, length);
        }
        next += length;
        if (in[at] == '+') {
            *next++ = ' ';
            plainFrom = at + 1;
            continue;
        }
        if (kNearEnd && size - at < 3) return false;
        const int high = kHexValue[static_cast<unsigned char>(in[at + 1])];
        const int low = kHexValue[static_cast<unsigned char>(in[at + 2])];
        if ((high | low) < 0) return false;
        *next++ = static_cast<char>(high * 16 + low);
        plainFrom = at + 3;
    }
    return true;
}

// Writes through a pointer into a string sized for the worst case: appending byte by byte
// was the costliest step of decoding a report on the server. The escapes are found sixteen
// bytes at a time, and the plain runs between them, a few bytes each in a report, are copied
// sixteen bytes at a time, so that finding the next escape never waits for the last one.
bool Unescape(std::string_view escaped, std::string& out) {
    const std::size_t size = escaped.size();
    out.resize(size);
    const char* in = escaped.data();
    char* next = out.data();
    std::size_t plainFrom = 0;  // the plain run not yet copied starts here
    std::size_t block = 0;
    // Sixty-four bytes a round: fewer rounds are fewer ends of the loop over the escapes, whose
    // branch the processor cannot foresee.
    for (; block + 64 + 16 <= size; block += 64) {
        const std::uint64_t escapes = EscapesOfSixteen(in + block) |
                                      std::uint64_t{EscapesOfSixteen(in + block + 16)} << 16 |
                                      std::uint64_t{EscapesOfSixteen(in + block + 32)} << 32 |
                                      std::uint64_t{EscapesOfSixteen(in + block + 48)} << 48;
        if (!DecodeBlock<false>(in, size, block, escapes, plainFrom, next)) return false;
    }
    for (; block + 32 <= size; block += 16) {
        if (!DecodeBlock<false>(in, size, block, EscapesOfSixteen(in + block), plainFrom, next)) return false;
    }
    for (; block < size; block += 16) {
        const std::uint32_t escapes =
            size - block >= 16 ? EscapesOfSixteen(in + block) : EscapesOfFewer(in + block, size - block);
        if (!DecodeBlock<true>(in, size, block, escapes, plainFrom, next)) return false;
    }
    const std::size_t length = size - plainFrom;
    if (length > 0) std::memcpy(next, in + plainFrom, length);
    next += length;
    out.resize(static_cast<std::size_t>(next - out.data()));
    return true;
}

}  // namespace

std::string_view ToString(HttpResult result) {
    switch (result) {
        case HttpResult::InProgress: return "InProgress";
        case HttpResult::Success: return "Success";
        case HttpResult::ConnectionError: return "ConnectionError";
        case HttpResult::ProtocolError: return "ProtocolError";
        case HttpResult::DataProcessingError: return "DataProcessingError";
    }
    return "Unknown";
}

std::string EncodeForm(const std::vector<FormField>& fields) {
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) body += '&';
        AppendEscaped(body, fields[i].name);
        body += '=';
        AppendEscaped(body, fields[i].value);
    }
    return body;
}

std::optional<std::vector<FormField>> DecodeForm(std::string_view body, std::size_t maxFields) {
    std::vector<FormField> fields;
    // Every request the server reads is a form: one allocation for its fields, not one per growth.
    fields.reserve(std::min(maxFields, text::CountOf(body, '&') + 1));
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || fields.size() == maxFields) return std::nullopt;
        FormField field;
        if (!Unescape(pair.substr(0, equals), field.name) || !Unescape(pair.substr(equals + 1), field.value)) {
            return std::nullopt;
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

}  // namespace engine
