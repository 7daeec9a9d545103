/*
 * Turns text into form-encoded URL parts and gives the standard phrase for an HTTP status code. A
 * single value and a whole query string go through the same escaping routine, so both follow one
 * set of rules. No state is kept, and the phrases are views of string literals, valid for the
 * whole run.
 */
#include <string_view>

#include "platform/http.h"

namespace engine {

namespace {

// Leaves ( ) * - . _ ~ unescaped. Both + and % have to be listed: a literal + would read back as a
// space, a literal % as the start of an escape.
constexpr std::string_view kEscapedPunctuation = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";

// Works byte by byte, so a two-byte UTF-8 character becomes two escapes: C3 A9 gives %c3%a9.
void AppendURLEscaped(std::string& out, std::string_view textValue) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (char ch : textValue) {
        // Where char is signed, bytes from 0x80 up would be negative and index kDigits out of
        // bounds.
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            out += '+';
        } else if (c < 32 || c > 126 || kEscapedPunctuation.find(ch) != std::string_view::npos) {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

}  // namespace

std::string EscapeURL(std::string_view textValue) {
    std::string out;
    // A lower bound, since each byte yields one or three characters.
    out.reserve(textValue.size());
    AppendURLEscaped(out, textValue);
    return out;
}

std::string EncodeQuery(const std::vector<FormField>& fields) {
    std::string query;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // An empty list gives an empty string; an empty value still keeps its '='.
        if (i > 0) query += '&';
        AppendURLEscaped(query, fields[i].name);
        query += '=';
        AppendURLEscaped(query, fields[i].value);
    }
    return query;
}

std::string_view ReasonPhrase(long statusCode) {
    switch (statusCode) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        default: return "";
    }
}

}  // namespace engine
