#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http.h"

namespace {

using engine::FormField;

struct EscapeCase {
    const char* input;
    const char* escaped;
};
const EscapeCase kEscapeCases[] = {
    {"AZaz09-_.~", "AZaz09-_.~"},
    {"a b", "a+b"},
    {"a+b", "a%2Bb"},
    {"100%", "100%25"},
    {"x&y=z", "x%26y%3Dz"},
    {"*", "%2A"},
    {"/?#|", "%2F%3F%23%7C"},
    {"Ник", "%D0%9D%D0%B8%D0%BA"},
    {"\n\x01", "%0A%01"},
    {"", ""},
};

TEST(EscapeURL, KeepsUnreservedAndEscapesTheRestUppercase) {
    for (const auto& c : kEscapeCases) {
        EXPECT_EQ(engine::EscapeURL(c.input), c.escaped) << '"' << c.input << '"';
    }
}

TEST(EncodeForm, JoinsEscapedFieldsInOrder) {
    EXPECT_EQ(engine::EncodeForm({}), "");
    EXPECT_EQ(engine::EncodeForm({{"Request", "Auth"}, {"Data", "a b&c=d"}, {"empty", ""}}),
              "Request=Auth&Data=a+b%26c%3Dd&empty=");
    EXPECT_EQ(engine::EncodeForm({{"b", "2"}, {"a", "1"}}), "b=2&a=1");
}

TEST(DecodeForm, ReadsBackWhatEncodeFormWrote) {
    const std::vector<FormField> fields = {
        {"Request", "UpdateUserONLINE"}, {"ONLINEDATA", "Ник|1|2.5|+|%|&|="}, {"", "x"}, {"k", ""}, {"k", "again"},
    };
    EXPECT_EQ(engine::DecodeForm(engine::EncodeForm(fields)), fields);
}

TEST(DecodeForm, ReadsEscapesAndSkipsEmptyPairs) {
    EXPECT_EQ(engine::DecodeForm(""), std::vector<FormField>{});
    EXPECT_EQ(engine::DecodeForm("a=1&&x=1=2&"), (std::vector<FormField>{{"a", "1"}, {"x", "1=2"}}));
    EXPECT_EQ(engine::DecodeForm("n=%d0%9d+%D0%9D"), (std::vector<FormField>{{"n", "Н Н"}}));
}

TEST(DecodeForm, RefusesBodiesNoEncoderMakes) {
    for (const char* body : {"flag", "a=%zz", "a=%4", "a=%", "a=1&b=%g0", "a=1&b"}) {
        EXPECT_FALSE(engine::DecodeForm(body).has_value()) << body;
    }
    EXPECT_TRUE(engine::DecodeForm("a=1&b=2", 2).has_value());
    EXPECT_FALSE(engine::DecodeForm("a=1&b=2&c=3", 2).has_value());
}

TEST(HttpResult, NamesAreTheResultKinds) {
    EXPECT_EQ(engine::ToString(engine::HttpResult::InProgress), "InProgress");
    EXPECT_EQ(engine::ToString(engine::HttpResult::Success), "Success");
    EXPECT_EQ(engine::ToString(engine::HttpResult::ConnectionError), "ConnectionError");
    EXPECT_EQ(engine::ToString(engine::HttpResult::ProtocolError), "ProtocolError");
    EXPECT_EQ(engine::ToString(engine::HttpResult::DataProcessingError), "DataProcessingError");
}

}  // namespace
