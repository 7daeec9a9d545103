#include "platform/http.h"

#include <algorithm>

#include "platform/text.h"

namespace engine {

namespace {

// RFC 3986 unreserved characters; '*' is escaped too.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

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
// was the costliest step of decoding a report on the server.
bool Unescape(std::string_view escaped, std::string& out) {
    out.resize(escaped.size());
    char* next = out.data();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '+') {
            *next++ = ' ';
        } else if (c == '%') {
            if (i + 2 >= escaped.size()) return false;
            const int high = HexValue(escaped[i + 1]);
            const int low = HexValue(escaped[i + 2]);
            if (high < 0 || low < 0) return false;
            *next++ = static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            *next++ = c;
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
