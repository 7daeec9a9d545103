#include <gtest/gtest.h>

#include <string>

#include "platform/http.h"

#include "server/form_body.h"

namespace {

using gameserver::DecodeFormBody;
using gameserver::Form;

struct ReadableCase {
    const char* body;
    Form fields;
};

const ReadableCase kReadable[] = {
    {"Request=Config", {{"Request", "Config"}}},
    {"Request=Auth&Login=AB12&Password=0f", {{"Request", "Auth"}, {"Login", "AB12"}, {"Password", "0f"}}},
    // The client escapes everything but unreserved characters and writes spaces as "+".
    {"ONLINEDATA=ab%7C3%7C-1%7C2%251%7C0%26%25d+x%7C1", {{"ONLINEDATA", "ab|3|-1|2%1|0&%d x|1"}}},
    {"a=%e2%82%AC", {{"a", "\xE2\x82\xAC"}}},
    {"a=&b=2", {{"a", ""}, {"b", "2"}}},
    {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
    {"a==", {{"a", "="}}},
    {"", {}},
};

TEST(FormBody, DecodesWhatTheClientEncodes) {
    for (const auto& c : kReadable) {
        const std::optional<Form> form = DecodeFormBody(c.body, 16);
        ASSERT_TRUE(form.has_value()) << c.body;
        EXPECT_EQ(*form, c.fields) << c.body;
    }
}

TEST(FormBody, RefusesBodiesTheClientCannotMake) {
    const char* kUnreadable[] = {
        "Request",            // no "="
        "=Config",            // no name
        "a=%",                // cut escape
        "a=%4",               // cut escape
        "a=%zz",              // not hex
        "a=%4g&b=1",          // not hex, before a good field
        "a=1&a=2",            // the same field twice
        "%52equest=1&Request=2",  // the same name, once escaped
    };
    for (const char* body : kUnreadable) EXPECT_FALSE(DecodeFormBody(body, 16).has_value()) << body;
}

TEST(FormBody, RefusesMoreFieldsThanTheLimit) {
    EXPECT_TRUE(DecodeFormBody("a=1&b=2&c=3", 3).has_value());
    EXPECT_FALSE(DecodeFormBody("a=1&b=2&c=3&d=4", 3).has_value());
}

// Values are decoded eight bytes at a time up to the next escape: an escape, a "+" or a cut
// escape at every place within and across those eight bytes must read as before.
TEST(FormBody, EscapesAnywhereInALongValueReadTheSame) {
    const std::string kSpecials[] = {"|", " ", "%", "+", "\xC3\xA9", "&=", "||"};
    for (std::size_t before = 0; before < 20; ++before) {
        for (const std::string& special : kSpecials) {
            for (std::size_t after : {0u, 1u, 7u, 8u, 9u, 17u}) {
                const std::string value = std::string(before, 'a') + special + std::string(after, 'b') + special;
                const std::optional<Form> form = DecodeFormBody(engine::EncodeForm({{"v", value}, {"w", "1"}}), 16);
                ASSERT_TRUE(form.has_value()) << value;
                EXPECT_EQ(*form, (Form{{"v", value}, {"w", "1"}})) << value;
            }
        }
        const std::string plain(before, 'c');
        for (const char* cut : {"%", "%4", "%4g", "%g4"}) {
            EXPECT_FALSE(DecodeFormBody("v=" + plain + cut, 16).has_value()) << before << cut;
            EXPECT_FALSE(DecodeFormBody("v=" + plain + cut + "&w=12345678", 16).has_value()) << before << cut;
        }
    }
}

}  // namespace
