#include "platform/http.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// Writes through a pointer into a string sized for the worst case: appending byte by byte
// was the costliest step of decoding a report on the server. Eight bytes go at a time up to
// the next '%' or '+', which in a report come every few bytes.
bool Unescape(std::string_view escaped, std::string& out) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::size_t size = escaped.size();
    out.resize(size);
    const char* in = escaped.data();
    char* next = out.data();
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, in + i, 8);
            // The copy may run past the next escape; what it wrote there is overwritten below.
            // It stays inside `out`, which is never behind the input.
            std::memcpy(next, &chunk, 8);
            if constexpr (std::endian::native == std::endian::big) chunk = __builtin_bswap64(chunk);
            // A zero byte where '%' or '+' stands; a borrow marks only bytes after the first.
            const std::uint64_t percent = chunk ^ (kOnes * '%');
            const std::uint64_t plus = chunk ^ (kOnes * '+');
            const std::uint64_t found = (((percent - kOnes) & ~percent) | ((plus - kOnes) & ~plus)) & (kOnes << 7);
            const std::size_t plain = found == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(found)) / 8;
            i += plain;
            next += plain;
            if (plain == 8) continue;
        }
        const char c = in[i];
        if (c == '+') {
            *next++ = ' ';
            ++i;
        } else if (c == '%') {
            if (size - i < 3) return false;
            const int high = kHexValue[static_cast<unsigned char>(in[i + 1])];
            const int low = kHexValue[static_cast<unsigned char>(in[i + 2])];
            if (high < 0 || low < 0) return false;
            *next++ = static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            *next++ = c;
            ++i;
        }
    }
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
