#include <gtest/gtest.h>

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

}  // namespace
