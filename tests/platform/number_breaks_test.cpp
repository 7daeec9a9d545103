/*
 * Checks the two steps of reading numbers out of a text: finding the offsets where numbers break
 * off, and turning the bytes before given offsets into integers. Each step has a portable reader
 * and an AVX2 one that may be absent. Fixed cases run through every reader available, and random
 * texts compare the wide break reader with the portable one. Texts go through Padded first, since
 * the readers need zero bytes on both sides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// A text as the readers need it: zero bytes before and after.
class Padded {
public:
    // Fills the whole buffer with zeros, then overwrites the middle with exactly as many bytes as
    // it removes, so both pads keep their length. Text() points into this buffer and is valid only
    // while the object lives.
    explicit Padded(const std::string& content)
        : bytes(text::kNumbersPadBefore + content.size() + text::kNumbersPadAfter, '\0'), size(content.size()) {
        bytes.replace(text::kNumbersPadBefore, content.size(), content);
    }
    const char* Text() const { return bytes.data() + text::kNumbersPadBefore; }
    std::size_t Size() const { return size; }

private:
    std::string bytes;
    std::size_t size;
};

// Offsets of the breaks. Those at the separator appear only in all, and the text's end is in both
// lists: "12|-3_4" with "|" gives 2, 5, 7 and 5, 7.
struct Breaks {
    std::vector<std::uint16_t> all;
    std::vector<std::uint16_t> others;
};

Breaks BreaksOf(text::detail::NumberBreaksReader reader, const std::string& content, char separator) {
    const Padded padded(content);
    // Every byte may be a break and the end is one more, hence size + 1, with the slack the
    // readers require on top. The returned counts then trim both lists.
    std::vector<std::uint16_t> all(content.size() + 1 + text::kNumberBreaksSlack);
    std::vector<std::uint16_t> others(all.size());
    const text::NumberBreakCounts counts = reader(padded.Text(), padded.Size(), separator, all.data(), others.data());
    all.resize(counts.all);
    others.resize(counts.others);
    return {all, others};
}

std::vector<std::pair<const char*, text::detail::NumberBreaksReader>> BreakReaders() {
    std::vector<std::pair<const char*, text::detail::NumberBreaksReader>> readers = {
        {"portable", text::detail::NumberBreaksPortable}};
    // A null pointer means that the wide reader cannot be used here, and the list then holds only
    // the portable one.
    if (text::detail::NumberBreaksReader avx2 = text::detail::NumberBreaksAvx2()) readers.push_back({"AVX2", avx2});
    return readers;
}

struct BreaksCase {
    std::string input;
    std::vector<std::uint16_t> all;
    std::vector<std::uint16_t> others;
};

// In "5-3" the minus follows a digit and so breaks at 1. In "--5" the first minus has no digit
// after it and the second follows a minus, so both break. The case with a zero byte shows that the
// size, not a terminator, ends the text.
TEST(NumberBreaks, EveryByteButDigitsAndLeadingMinusSignsBreaksANumber) {
    const BreaksCase cases[] = {
        {"", {0}, {0}},
        {"12|-3_4", {2, 5, 7}, {5, 7}},
        // a "-" that leads a number only after no digit and no "-", and before a digit
        {"-5", {2}, {2}},
        {"--5", {0, 1, 3}, {0, 1, 3}},
        {"5-3", {1, 3}, {1, 3}},
        {"5|-", {1, 2, 3}, {2, 3}},
        {"-|+1", {0, 1, 2, 4}, {0, 2, 4}},
        {"a-1 x", {0, 3, 4, 5}, {0, 3, 4, 5}},
        {std::string("1\0-2", 4), {1, 4}, {1, 4}},
    };
    for (const auto& [name, reader] : BreakReaders()) {
        for (const BreaksCase& c : cases) {
            const Breaks breaks = BreaksOf(reader, c.input, '|');
            EXPECT_EQ(breaks.all, c.all) << name << " \"" << c.input << '"';
            EXPECT_EQ(breaks.others, c.others) << name << " \"" << c.input << '"';
        }
    }
}

// Texts around the 64-byte blocks the wide reader takes: a "-" or digit on either side of a
// block's edge, and ends just before, at and after one.
TEST(NumberBreaks, TheWideReaderFindsWhatThePortableOneFinds) {
    const text::detail::NumberBreaksReader avx2 = text::detail::NumberBreaksAvx2();
    if (!avx2) GTEST_SKIP() << "no AVX2 on this processor";
    const std::string pieces[] = {"1", "-", "|", "_", "&", "/", "+", "9", "\xCF", " ", "00"};
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 300);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string input;
        for (int k = length(random); k > 0; --k) input += pieces[pick(random)];
        for (std::size_t cut : {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{127}, std::size_t{128}}) {
            const std::string cutInput = input.substr(0, std::min(cut, input.size()));
            for (char separator : {'|', '/'}) {
                const Breaks expected = BreaksOf(text::detail::NumberBreaksPortable, cutInput, separator);
                const Breaks wide = BreaksOf(avx2, cutInput, separator);
                ASSERT_EQ(wide.all, expected.all) << '"' << cutInput << '"';
                ASSERT_EQ(wide.others, expected.others) << '"' << cutInput << '"';
                ++compared;
            }
        }
        // the same around a block's edge
        const std::string shifted = std::string(61, '7') + input;
        // The 61 digits in front move the random part to offset 61, so its first three bytes end
        // the first 64-byte block and the fourth begins the next.
        ASSERT_EQ(BreaksOf(avx2, shifted, '|').all, BreaksOf(text::detail::NumberBreaksPortable, shifted, '|').all)
            << shifted;
    }
    // Proves that the loops really ran: 3000 texts, five cuts and two separators make 30000
    // comparisons.
    EXPECT_EQ(compared, 3000 * 5 * 2);
}

std::vector<std::pair<const char*, text::detail::NumbersEndingAtReader>> NumberReaders() {
    std::vector<std::pair<const char*, text::detail::NumbersEndingAtReader>> readers = {
        {"portable", text::detail::NumbersEndingAtPortable}};
    if (text::detail::NumbersEndingAtReader avx2 = text::detail::NumbersEndingAtAvx2()) readers.push_back({"AVX2", avx2});
    return readers;
}

// Numbers of 1 to 8 bytes, sign included, each after a byte that is none of a number's: at the
// text's start, after other numbers' digits, after bytes whose sum with 6 carries into the next
// byte, and in lists of one to nine (the wide reader's four at a time and the rest).
TEST(NumbersEndingAt, ReadEveryNumberOfUpToEightBytesAsParseIntDoes) {
    const std::string numbers[] = {"0",        "-0",       "7",        "-7",       "00000000", "-0000001", "12345678",
                                   "99999999", "-9999999", "10000000", "-1234567", "0012",     "9",        "-90"};
    const std::string before[] = {"", "|", "123|", "\xCF|", "\xFA", "-5_", "+"};
    for (const auto& [name, reader] : NumberReaders()) {
        for (const std::string& lead : before) {
            for (std::size_t count = 1; count <= 9; ++count) {
                std::string content = lead;
                std::vector<std::uint16_t> ends;
                std::vector<std::int32_t> expected;
                for (std::size_t k = 0; k < count; ++k) {
                    // Steps of 5 through 14 entries do not repeat within nine picks, and count and
                    // lead shift the starting point, so the numbers change places between lists.
                    const std::string& number = numbers[(k * 5 + count + lead.size()) % std::size(numbers)];
                    if (k > 0) content += k % 2 ? "|" : "\xCE";
                    content += number;
                    // The offset just past the number's last digit. The reader is given no start
                    // and must find it from the bytes before: for "123|7" the end is 5 and the
                    // value 7, not 1237.
                    ends.push_back(static_cast<std::uint16_t>(content.size()));
                    expected.push_back(*text::ParseInt(number));
                }
                const Padded padded(content);
                // No expected value is 12345, so a slot the reader failed to write shows up in the
                // comparison.
                std::vector<std::int32_t> values(count, 12345);
                reader(padded.Text(), ends.data(), count, values.data());
                EXPECT_EQ(values, expected) << name << " \"" << content << '"';
            }
        }
    }
}

TEST(NumbersEndingAt, TheWideReaderIsThereWhereTheProcessorHasIt) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    // The wide readers need all three features: on a processor with AVX2 but without BMI2, both
    // functions must return null.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    EXPECT_EQ(text::detail::NumbersEndingAtAvx2() != nullptr, avx2);
    EXPECT_EQ(text::detail::NumberBreaksAvx2() != nullptr, avx2);
#else
    EXPECT_EQ(text::detail::NumbersEndingAtAvx2(), nullptr);
    EXPECT_EQ(text::detail::NumberBreaksAvx2(), nullptr);
#endif
}

}  // namespace
