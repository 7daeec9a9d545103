/*
 * Checks the text helpers through tables of inputs and expected results: splitting and joining,
 * number parsing and printing, UTF-16 lengths and substrings, letter detection and small edits.
 * Several tests use one function to check another, so a failure may lie on either side: Join
 * undoes Split, PieceReader is compared with Split, and floats are printed and parsed back.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

struct SplitCase {
    const char* input;
    std::vector<std::string> pieces;
};
// A text with n separators has n + 1 pieces, which is why an empty text gives one empty piece and
// not none.
const SplitCase kSplitCases[] = {
    {"a||b", {"a", "", "b"}},
    {"", {""}},
    {"|", {"", ""}},
    {"abc", {"abc"}},
    {"|a|b|", {"", "a", "b", ""}},
    {"Ник|42", {"Ник", "42"}},
};

TEST(Split, KeepsEveryEmptyPiece) {
    for (const auto& c : kSplitCases) {
        EXPECT_EQ(text::Split(c.input, '|'), c.pieces) << '"' << c.input << '"';
    }
}

TEST(Split, JoinRestoresTheSplitText) {
    for (const auto& c : kSplitCases) {
        // This holds only because empty pieces are kept: "|a|b|" gives four pieces, joined again
        // by three separators.
        EXPECT_EQ(text::Join(text::Split(c.input, '|'), "|"), c.input);
    }
}

// The reader looks at a piece's first 16 bytes 8 at a time: separators on either side of each
// of those bytes, and bytes next to the separator that differ from it in one bit only.
TEST(PieceReader, ReadsThePiecesSplitDoes) {
    std::vector<std::string> texts;
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::string t(size, 'a');
            if (at < size) t[at] = '|';
            texts.push_back(t);
            // Nine bytes on, the second separator can never fall into the same group of eight as
            // the first.
            if (at + 9 < size) t[at + 9] = '|';
            texts.push_back(t);
            // "|" is 0x7C and this filler 0x7D, which a test on whole words could mistake for a
            // match beside a real one.
            std::string near(size, '|' ^ 1);
            if (at < size) near[at] = '|';
            texts.push_back(near);
        }
    }
    texts.push_back(std::string(20, '|'));
    // 0xFC is the separator with its top bit set and must not split, while 0x7C is the separator
    // itself, so the tail adds thirty empty pieces.
    texts.push_back(std::string("\xFC\x7C\x7D|\x80\xFF") + std::string(30, '\x7C'));
    for (const std::string& t : texts) {
        text::PieceReader reader(t, '|');
        std::vector<std::string> read;
        std::string_view piece;
        while (reader.Next(piece)) read.emplace_back(piece);
        EXPECT_EQ(read, text::Split(t, '|')) << '"' << t << '"';
        EXPECT_TRUE(reader.Rest().empty());
    }
}

struct IntCase {
    const char* input;
    std::optional<std::int32_t> value;
};
const IntCase kIntCases[] = {
    {"0", 0},
    {"-0", 0},
    {"+7", 7},
    {"0042", 42},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"0x10", std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999999", std::nullopt},
    {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
};

TEST(ParseInt, AcceptsSignedDecimalsThatFitAndRejectsEverythingElse) {
    for (const auto& c : kIntCases) {
        EXPECT_EQ(text::ParseInt(c.input), c.value) << '"' << c.input << '"';
    }
}

TEST(ParseInt16, RangeEndsAtTheInt16Limits) {
    EXPECT_EQ(text::ParseInt16("32767"), std::int16_t{32767});
    EXPECT_EQ(text::ParseInt16("-32768"), std::int16_t{-32768});
    EXPECT_EQ(text::ParseInt16("32768"), std::nullopt);
    EXPECT_EQ(text::ParseInt16("-32769"), std::nullopt);
    EXPECT_EQ(text::ParseInt16("12a"), std::nullopt);
}

struct FloatCase {
    const char* input;
    std::optional<float> value;
};
// Results are compared exactly, so the parser has to round as the compiler does for literals such
// as 0.001f. 1e60 lies above the largest float, about 3.4e38, and gives nothing rather than
// infinity.
const FloatCase kFloatCases[] = {
    {"1.5", 1.5f},     {"-0.25", -0.25f},     {".5", 0.5f},          {"3.", 3.0f},
    {"1e3", 1000.0f},  {"+2", 2.0f},          {"12", 12.0f},         {"", std::nullopt},
    {"abc", std::nullopt}, {"1.5x", std::nullopt}, {" 1", std::nullopt}, {"1,5", std::nullopt},
    {"inf", std::nullopt}, {"nan", std::nullopt}, {"-", std::nullopt},  {"1e", std::nullopt},
    {"0x1p3", std::nullopt}, {"+-1", std::nullopt}, {"1e60", std::nullopt}, {"-.5", -0.5f},
    {".", std::nullopt},   {"-inf", std::nullopt}, {"1e-3", 0.001f},
};

TEST(ParseFloat, WholeTextMustBeADecimalNumber) {
    for (const auto& c : kFloatCases) {
        EXPECT_EQ(text::ParseFloat(c.input), c.value) << '"' << c.input << '"';
    }
}

TEST(FloatToString, WritesTheShortestText) {
    EXPECT_EQ(text::FloatToString(0.1f), "0.1");
    EXPECT_EQ(text::FloatToString(1.0f), "1");
    EXPECT_EQ(text::FloatToString(-2.5f), "-2.5");
    EXPECT_EQ(text::FloatToString(0.0f), "0");
    EXPECT_EQ(text::FloatToString(123.456f), "123.456");
    // The exponent form wins by length: 5 characters against 11 for 10000000000.
    EXPECT_EQ(text::FloatToString(1e10f), "1e+10");
}

TEST(FloatToString, ReadsBackBitExactAcrossTheFiniteRange) {
    // Walks finite bit patterns of both signs with an odd stride, so every exponent is visited.
    int checked = 0;
    // The stride is 1000003 and one exponent covers 8388608 patterns, so about eight values fall
    // into each. The counter has 64 bits because a 32-bit one could wrap before reaching the
    // limit.
    for (std::uint64_t bits = 1; bits < 0xFFFFFFFFull; bits += 0x000F4243ull) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        // ParseFloat refuses "inf" and "nan", so those patterns could not be read back.
        if (!std::isfinite(value)) continue;
        const std::string written = text::FloatToString(value);
        const std::optional<float> read = text::ParseFloat(written);
        ASSERT_TRUE(read.has_value()) << written;
        // Compares bits because 0.0f == -0.0f would hide a lost sign.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*read), std::bit_cast<std::uint32_t>(value)) << written;
        ++checked;
    }
    EXPECT_GT(checked, 3000);
}

struct LengthCase {
    const char* input;
    std::size_t units;
};
// "b" stands in a literal of its own because it is a hex digit and would otherwise be taken into
// the escape before it.
const LengthCase kLengthCases[] = {
    {"", 0},
    {"abc", 3},
    {"Привет", 6},
    {"\xF0\x9F\x9A\x97", 2},      // one car emoji: a surrogate pair
    {"a\xF0\x9F\x9A\x97" "b", 4},
    {"\xFF", 1},                  // invalid byte: one U+FFFD
    {"\xE2\x82", 1},              // truncated sequence: one U+FFFD
    {"\xC0\xAF", 2},              // overlong '/': each byte replaced
    {"\xED\xA0\x80", 3},          // encoded surrogate is not UTF-8
    {"\xF4\x90\x80\x80", 4},      // beyond U+10FFFF
};

TEST(Length16, CountsUtf16CodeUnitsWithInvalidBytesReplaced) {
    for (const auto& c : kLengthCases) {
        EXPECT_EQ(text::Length16(c.input), c.units) << '"' << c.input << '"';
        EXPECT_EQ(text::ToUtf16(c.input).size(), c.units);
    }
}

TEST(Utf16, RoundTripsAndReplacesWhatHasNoUtf8Form) {
    const std::string mixed = "Ёж 🚗 car";
    EXPECT_EQ(text::ToUtf8(text::ToUtf16(mixed)), mixed);
    EXPECT_EQ(text::ToUtf16("\xD0\x81"), std::u16string(u"\u0401"));
    EXPECT_EQ(text::ToUtf8(text::ToUtf16("x\xFFy")), "x\xEF\xBF\xBDy");
    // D800 opens a surrogate pair and DC00 closes one; alone neither is a character, so each
    // becomes U+FFFD, in UTF-8 EF BF BD.
    EXPECT_EQ(text::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(text::ToUtf8(std::u16string(1, char16_t(0xDC00)) + u"a"), "\xEF\xBF\xBD" "a");
}

struct SubstringCase {
    const char* input;
    std::size_t start;
    std::size_t length;
    const char* expected;
};
// Positions count UTF-16 units, not bytes or characters: the car emoji fills units 1 and 2, so "b"
// is at 3. A start past the end gives an empty text.
const SubstringCase kSubstringCases[] = {
    {"Привет", 1, 3, "рив"},
    {"abc", 1, std::string::npos, "bc"},
    {"abc", 1, 100, "bc"},
    {"abc", 3, 1, ""},
    {"abc", 10, 1, ""},
    {"a\xF0\x9F\x9A\x97" "b", 1, 2, "\xF0\x9F\x9A\x97"},
    {"a\xF0\x9F\x9A\x97" "b", 3, 1, "b"},
};

TEST(Substring16, CutsAtUtf16PositionsClippedToTheText) {
    for (const auto& c : kSubstringCases) {
        EXPECT_EQ(text::Substring16(c.input, c.start, c.length), c.expected)
            << '"' << c.input << "\" " << c.start << ' ' << c.length;
    }
}

struct LetterCase {
    const char* input;
    bool hasLetter;
};
// Digits and symbols outside ASCII are not letters, so merely looking for bytes above 127 would
// fail several rows.
const LetterCase kLetterCases[] = {
    {"Ёж 2", true},
    {"Level 3", true},
    {"ж", true},
    {"ё", true},
    {"12а", true},  // a Cyrillic letter last
    {"Straße", true},
    {"é", true},
    {"日本", true},
    {"12 - 3", false},
    {"", false},
    {"…", false},
    {" \n\t", false},
    {"!?.,;:'\"_()", false},
    {"\xD9\xA3", false},          // ARABIC-INDIC DIGIT THREE
    {"½ € №", false},
    {"\xF0\x9F\x9A\x97", false},  // car emoji
    {"\xFF\xD0", false},          // broken UTF-8, not letters
};

TEST(ContainsLetter, FindsALetterOfAnyScriptAndNothingElse) {
    for (const auto& c : kLetterCases) {
        EXPECT_EQ(text::ContainsLetter(c.input), c.hasLetter) << '"' << c.input << '"';
    }
    EXPECT_TRUE(text::IsLetter(U'\u0401'));
    EXPECT_FALSE(text::IsLetter(U'7'));
}

TEST(TextEdits, ReplaceAllAndRemoveAll) {
    EXPECT_EQ(text::ReplaceAll("a.b.c", ".", "::"), "a::b::c");
    // Matches are taken from the left and do not overlap: "aa" becomes "b" and the last "a" stays.
    EXPECT_EQ(text::ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(text::ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(text::ReplaceAll("abc", "z", "x"), "abc");
    // Inserted text is not searched again, or this replacement would never end.
    EXPECT_EQ(text::ReplaceAll("xx", "x", "xx"), "xxxx");
    EXPECT_EQ(text::RemoveAll("|a||b|", '|'), "ab");
    EXPECT_TRUE(text::StartsWith("Auth?1", "Auth?"));
    EXPECT_FALSE(text::StartsWith("Aut", "Auth"));
}

}  // namespace
