/*
 * Checks the two escaping styles for names and values, the decoder for form bodies, and the names
 * of the HTTP results. EncodeForm writes uppercase escapes and keeps only unreserved characters,
 * while EscapeURL and EncodeQuery write lowercase ones and also keep the asterisk and parentheses.
 * The decoder must read back what EncodeForm wrote and refuse malformed bodies, and a slow
 * byte-by-byte version supplies the expected values for long inputs.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace {

using engine::FormField;

// Shared by two tables with different rules: "/" becomes "%2F" in the form table and "%2f" in the
// URL table.
struct EscapeCase {
    const char* input;
    const char* escaped;
};

// Form values: RFC 3986 unreserved characters stay, everything else is escaped in uppercase.
const EscapeCase kFormEscapes[] = {
    {"AZaz09-_.~", "AZaz09-_.~"},
    {"a b", "a+b"},
    {"a+b", "a%2Bb"},
    {"100%", "100%25"},
    {"x&y=z", "x%26y%3Dz"},
    {"*()'", "%2A%28%29%27"},
    {"/?#|", "%2F%3F%23%7C"},
    {"Ник", "%D0%9D%D0%B8%D0%BA"},
    {"\n\x01", "%0A%01"},
    {"", ""},
};

TEST(EncodeForm, KeepsUnreservedAndEscapesTheRestUppercase) {
    for (const auto& c : kFormEscapes) {
        EXPECT_EQ(engine::EncodeForm({{"v", c.input}}), std::string("v=") + c.escaped) << '"' << c.input << '"';
    }
}

TEST(EncodeForm, JoinsEscapedFieldsInOrder) {
    EXPECT_EQ(engine::EncodeForm({}), "");
    EXPECT_EQ(engine::EncodeForm({{"Request", "Auth"}, {"Data", "a b&c=d"}, {"empty", ""}}),
              "Request=Auth&Data=a+b%26c%3Dd&empty=");
    EXPECT_EQ(engine::EncodeForm({{"b", "2"}, {"a", "1"}}), "b=2&a=1");
}

// The engine's URL escaping; expected texts from Python's urllib.parse.quote_plus(text,
// safe="*()") with the hex digits lowered.
const EscapeCase kURLEscapes[] = {
    {"a b", "a+b"},
    {" ", "+"},
    {"'", "%27"},
    {"/", "%2f"},
    {"\xD0\x90", "%d0%90"},  // Cyrillic capital A
    {"Привет, мир!", "%d0%9f%d1%80%d0%b8%d0%b2%d0%b5%d1%82%2c+%d0%bc%d0%b8%d1%80%21"},
    {"-._~*()AZaz09", "-._~*()AZaz09"},
    {"@&;:<>=?\"'/\\!#%+$,{}|^[]`",
     "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
    {"\n\x01\x1f\x7f", "%0a%01%1f%7f"},
    {"", ""},
};

TEST(EscapeURL, EscapesTheTwentyFivePunctuationMarksAndBytesOutsidePrintableAsciiInLowercase) {
    for (const auto& c : kURLEscapes) {
        EXPECT_EQ(engine::EscapeURL(c.input), c.escaped) << '"' << c.input << '"';
    }
}

TEST(EscapeURL, CopiesOnlyLettersDigitsAndSevenMarks) {
    const std::string copied = "-._~*()";
    for (int byte = 0; byte < 256; ++byte) {
        const char ch = static_cast<char>(byte);
        const bool letterOrDigit = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        // Built with an explicit length of one so that byte 0 is a real character; taken as a C
        // string it would be an empty text.
        const std::string escaped = engine::EscapeURL(std::string(1, ch));
        if (letterOrDigit || copied.find(ch) != std::string::npos) {
            EXPECT_EQ(escaped, std::string(1, ch)) << byte;
        } else if (byte == ' ') {
            EXPECT_EQ(escaped, "+");
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            // The high four bits give the first digit and the low four the second: byte 47, "/",
            // is 2 and 15, hence "%2f".
            EXPECT_EQ(escaped, (std::string{'%', kHex[byte >> 4], kHex[byte & 15]})) << byte;
        }
    }
}

TEST(EncodeQuery, JoinsTheTranslationQueryInOrderWithTheURLEscaping) {
    EXPECT_EQ(engine::EncodeQuery({{"client", "gtx"}, {"sl", "auto"}, {"tl", "ru"}, {"dt", "t"}, {"q", "Hi, (you)*"}}),
              "client=gtx&sl=auto&tl=ru&dt=t&q=Hi%2c+(you)*");
    EXPECT_EQ(engine::EncodeQuery({{"q", ""}}), "q=");
    EXPECT_EQ(engine::EncodeQuery({}), "");
}

// Covers what a careless decoder would lose: separators inside a value, an empty name, an empty
// value, and a repeated name whose two entries must both survive in order.
TEST(DecodeForm, ReadsBackWhatEncodeFormWrote) {
    const std::vector<FormField> fields = {
        {"Request", "UpdateUserONLINE"}, {"ONLINEDATA", "Ник|1|2.5|+|%|&|="}, {"", "x"}, {"k", ""}, {"k", "again"},
    };
    EXPECT_EQ(engine::DecodeForm(engine::EncodeForm(fields)), fields);
}

TEST(DecodeForm, ReadsEscapesAndSkipsEmptyPairs) {
    EXPECT_EQ(engine::DecodeForm(""), std::vector<FormField>{});
    // Nothing between two "&" or after the last one makes no field. A pair is split at its first
    // "=", so the value of x is "1=2".
    EXPECT_EQ(engine::DecodeForm("a=1&&x=1=2&"), (std::vector<FormField>{{"a", "1"}, {"x", "1=2"}}));
    EXPECT_EQ(engine::DecodeForm("n=%d0%9d+%D0%9D"), (std::vector<FormField>{{"n", "Н Н"}}));
}

TEST(DecodeForm, RefusesBodiesNoEncoderMakes) {
    for (const char* body : {"flag", "a=%zz", "a=%4", "a=%", "a=1&b=%g0", "a=1&b"}) {
        EXPECT_FALSE(engine::DecodeForm(body).has_value()) << body;
    }
    // The second argument limits the number of fields. Two fit a limit of 2, while a third makes
    // the whole body refused instead of being cut short.
    EXPECT_TRUE(engine::DecodeForm("a=1&b=2", 2).has_value());
    EXPECT_FALSE(engine::DecodeForm("a=1&b=2&c=3", 2).has_value());
}

namespace {

// Byte by byte, the plain way: what the decoder must give wherever its escapes stand.
std::optional<std::string> UnescapeByBytes(std::string_view escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '+') {
            out += ' ';
        } else if (escaped[i] != '%') {
            out += escaped[i];
        } else if (i + 2 < escaped.size() && std::isxdigit(static_cast<unsigned char>(escaped[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(escaped[i + 2]))) {
            // Both digits were checked first because std::stoi alone is too lenient: it would read
            // the "+1" of "%+1" as 1. The step of 2 below passes the digits, and the loop's own
            // increment passes the last byte of the escape.
            out += static_cast<char>(std::stoi(std::string(escaped.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

TEST(DecodeForm, ReadsEscapesWhereverTheyStandInLongValues) {
    // Escapes at every offset of values up to a hundred bytes (past one round of sixty-four and
    // its margin), alone, in pairs and cut short, good and bad.
    const char* const escapes[] = {"%7C", "+", "%2f", "%%", "%7", "%G1", "%+1", "+%41", "%41%42"};
    for (std::size_t length = 0; length <= 100; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char* escape : escapes) {
                std::string value(length, 'x');
                for (std::size_t i = 0; i < length; ++i) value[i] = static_cast<char>('a' + i % 26);
                value.insert(at, escape);
                // Adds a second escape close behind the first. It decodes to "&", which must stay
                // inside the value and not start a new pair. With "%41%42" it lands before the
                // final 2, giving "%41%4%262", which has a broken escape and must be refused.
                if (at + 5 < value.size()) value.insert(at + 5, "%26");
                const std::optional<std::string> expected = UnescapeByBytes(value);
                const auto decoded = engine::DecodeForm("v=" + value);
                // Refusal has to match as well as content, and stopping here on a mismatch keeps
                // the access to decoded below from touching an empty result.
                ASSERT_EQ(decoded.has_value(), expected.has_value()) << value;
                if (expected) {
                    EXPECT_EQ(decoded->at(0).value, *expected) << value;
                }
            }
        }
    }
}

TEST(HttpResult, NamesAreTheResultKinds) {
    EXPECT_EQ(engine::ToString(engine::HttpResult::InProgress), "InProgress");
    EXPECT_EQ(engine::ToString(engine::HttpResult::Success), "Success");
    EXPECT_EQ(engine::ToString(engine::HttpResult::ConnectionError), "ConnectionError");
    EXPECT_EQ(engine::ToString(engine::HttpResult::ProtocolError), "ProtocolError");
    EXPECT_EQ(engine::ToString(engine::HttpResult::DataProcessingError), "DataProcessingError");
}

}  // namespace
