#include "server/form_body.h"

namespace gameserver {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes through a pointer into a string sized for the worst case: appending byte by byte was
// the costliest step of decoding a report.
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

std::optional<Form> DecodeFormBody(std::string_view body, std::size_t maxFields) {
    Form form;
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        if (form.size() == maxFields) return std::nullopt;
        std::pair<std::string, std::string> field;
        if (!Unescape(pair.substr(0, equals), field.first)) return std::nullopt;
        if (!Unescape(pair.substr(equals + 1), field.second)) return std::nullopt;
        if (field.first.empty() || FindField(form, field.first) != nullptr) return std::nullopt;
        form.push_back(std::move(field));
    }
    return form;
}

const std::string* FindField(const Form& form, std::string_view name) {
    for (const auto& [fieldName, value] : form) {
        if (fieldName == name) return &value;
    }
    return nullptr;
}

}  // namespace gameserver
