#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "platform/text.h"

namespace {

// The reference reading: the standard library's parser, with the one leading "+" ParseInt allows.
template <class Int>
std::optional<Int> Reference(std::string_view textValue, std::size_t& used) {
    std::size_t start = 0;
    if (!textValue.empty() && textValue[0] == '+') {
        if (textValue.size() > 1 && textValue[1] == '-') return std::nullopt;
        start = 1;
    }
    Int value = 0;
    const char* first = textValue.data() + start;
    const auto [stop, error] = std::from_chars(first, textValue.data() + textValue.size(), value);
    if (error != std::errc()) return std::nullopt;
    used = static_cast<std::size_t>(stop - textValue.data());
    return value;
}

// Digits, signs, separators and a few other bytes, in runs long enough to reach past eight
// digits and past both ends of the 32-bit range.
std::string RandomText(std::mt19937& random) {
    static constexpr char kAlphabet[] = "0123456789012345678901234567890123456789+-|_&x. \xD0";
    std::uniform_int_distribution<int> length(0, 14);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string textValue(static_cast<std::size_t>(length(random)), '0');
    for (char& c : textValue) c = kAlphabet[pick(random)];
    return textValue;
}

TEST(ParseIntPrefix, ReadsEveryTextAsTheStandardParserDoes) {
    std::mt19937 random(7);
    for (int i = 0; i < 50000; ++i) {
        const std::string textValue = RandomText(random);
        std::size_t used = 0;
        std::size_t expectedUsed = 0;
        const std::optional<std::int32_t> value = text::ParseIntPrefix(textValue, used);
        const std::optional<std::int32_t> expected = Reference<std::int32_t>(textValue, expectedUsed);
        ASSERT_EQ(value, expected) << '"' << textValue << '"';
        if (value) ASSERT_EQ(used, expectedUsed) << '"' << textValue << '"';

        const bool whole = expected && expectedUsed == textValue.size();
        ASSERT_EQ(text::ParseInt(textValue), whole ? expected : std::nullopt) << '"' << textValue << '"';
        std::size_t used16 = 0;
        const std::optional<std::int16_t> expected16 = Reference<std::int16_t>(textValue, used16);
        ASSERT_EQ(text::ParseInt16(textValue), expected16 && used16 == textValue.size() ? expected16 : std::nullopt)
            << '"' << textValue << '"';
    }
}

struct PrefixCase {
    const char* input;
    std::optional<std::int32_t> value;
    std::size_t used;
};

TEST(ParseIntPrefix, StopsAtTheFirstCharacterAfterTheNumber) {
    const PrefixCase cases[] = {
        {"12|34", 12, 2},
        {"-84591|3", -84591, 6},
        {"12345678|", 12345678, 8},
        {"123456789", 123456789, 9},
        {"2147483647|", 2147483647, 10},
        {"-2147483648_", -2147483647 - 1, 11},
        {"2147483648", std::nullopt, 0},
        {"99999999999|1", std::nullopt, 0},
        {"|12", std::nullopt, 0},
        {"-|", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const PrefixCase& c : cases) {
        std::size_t used = 0;
        EXPECT_EQ(text::ParseIntPrefix(c.input, used), c.value) << c.input;
        if (c.value) EXPECT_EQ(used, c.used) << c.input;
    }
}

}  // namespace
