/*
 * Compares the integer prefix, whole-text and list parsers with readings built on std::from_chars,
 * over seeded random texts and fixed tables. Reference reads one number, and ReferenceList calls
 * it piece by piece to predict the values, the length consumed and the joint bits. ListReaders
 * gathers the list implementations behind one function pointer type, so the same cases run through
 * each. On a failed parse only the failure is compared, since the references leave the consumed
 * length unset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace {

// The reference reading: the standard library's parser, with the one leading "+" ParseInt allows.
template <class Int>
std::optional<Int> Reference(std::string_view textValue, std::size_t& used) {
    std::size_t start = 0;
    // std::from_chars takes a leading minus but no plus, so the plus is stepped over here. "+-1"
    // has to be refused first, or the rest would be read as -1.
    if (!textValue.empty() && textValue[0] == '+') {
        if (textValue.size() > 1 && textValue[1] == '-') return std::nullopt;
        start = 1;
    }
    Int value = 0;
    const char* first = textValue.data() + start;
    const auto [stop, error] = std::from_chars(first, textValue.data() + textValue.size(), value);
    if (error != std::errc()) return std::nullopt;
    // Counted from the start of the text, so a skipped plus is included: "+7|" gives 2.
    used = static_cast<std::size_t>(stop - textValue.data());
    return value;
}

// Digits, signs, separators and a few other bytes, in runs long enough to reach past eight
// digits and past both ends of the 32-bit range.
std::string RandomText(std::mt19937& random) {
    static constexpr char kAlphabet[] = "0123456789012345678901234567890123456789+-|_&x. \xD0";
    std::uniform_int_distribution<int> length(0, 14);
    // The array holds 49 characters and a terminating zero, and the distribution includes its
    // upper bound, so sizeof minus 2 gives 48, the index of the last real character.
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
        if (value) {
            ASSERT_EQ(used, expectedUsed) << '"' << textValue << '"';
        }

        // ParseInt needs the number to fill the text. For "12|" the prefix reading is 12 with 2 of
        // 3 bytes used, so ParseInt must return nothing.
        const bool whole = expected && expectedUsed == textValue.size();
        ASSERT_EQ(text::ParseInt(textValue), whole ? expected : std::nullopt) << '"' << textValue << '"';
        std::size_t used16 = 0;
        // Read again as 16 bits rather than narrowed from the 32-bit result, because "40000" fits
        // one type and not the other.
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
    // The sign counts towards `used`, so "-84591|3" stops at 6. The smallest value is written as a
    // subtraction because 2147483648 is too large for a 32-bit int literal.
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
        if (c.value) {
            EXPECT_EQ(used, c.used) << c.input;
        }
    }
}

// A list read number by number with the standard library's parser; numbers may also be joined
// by `joint`, and bit i of `joints` tells that number i was.
int ReferenceList(std::string_view textValue, char separator, char joint, std::vector<std::int32_t>& values, int most,
                  std::size_t& used, std::uint64_t& joints) {
    std::size_t at = 0;
    joints = 0;
    for (;;) {
        std::size_t length = 0;
        const std::optional<std::int32_t> value = Reference<std::int32_t>(textValue.substr(at), length);
        // One unreadable piece fails the whole list, even after good ones: "1||2" pushes 1 and
        // then returns -1.
        if (!value) return -1;
        values.push_back(*value);
        at += length;
        // The end of the text must be ruled out before textValue[at] is read below: with `at`
        // equal to the size there is no character there.
        if (static_cast<int>(values.size()) == most || at == textValue.size()) break;
        if (textValue[at] != separator && textValue[at] != joint) break;
        // The number just read has index size - 1, so "1|2_3" sets bit 1 and gives 2. Beyond 64
        // numbers the shift would be undefined, so later joints go unrecorded.
        if (textValue[at] == joint && values.size() <= 64) joints |= 1ULL << (values.size() - 1);
        ++at;
    }
    used = at;
    return static_cast<int>(values.size());
}

int ReferenceList(std::string_view textValue, char separator, std::vector<std::int32_t>& values, int most,
                  std::size_t& used) {
    std::uint64_t joints = 0;
    return ReferenceList(textValue, separator, separator, values, most, used, joints);
}

// Every way there is to read a list, the reference first.
struct ListReader {
    const char* name;
    text::detail::IntListReader read;
};
std::vector<ListReader> ListReaders() {
    std::vector<ListReader> readers{{"by number", text::detail::ParseIntListByNumber},
                                    {"by windows", text::detail::ParseIntListByWindows}};
    if (text::detail::IntListReader avx2 = text::detail::ParseIntListAvx2()) readers.push_back({"AVX2", avx2});
    return readers;
}

// The text in a heap block of its own size, so reading a byte before or after it is caught.
class ExactText {
public:
    // Copies the text without a terminating zero, so a reader must stop by the size alone. An
    // empty text still gets a block of one byte, though View reports length 0.
    explicit ExactText(std::string_view textValue)
        : bytes(new char[std::max<std::size_t>(textValue.size(), 1)]), size(textValue.size()) {
        std::memcpy(bytes.get(), textValue.data(), textValue.size());
    }
    std::string_view View() const { return {bytes.get(), size}; }

private:
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

// Lists of short and long numbers, a few of them odd, long enough to run over several windows.
std::string RandomList(std::mt19937& random, char separator) {
    // 2147483648 does not fit 32 bits and fails a list when it is reached, while the leading zeros
    // of 0000000000042 do not count against the range.
    static const char* kNumbers[] = {"0", "7", "-20", "35999", "128727", "-9575", "+4", "12345678", "-12345678",
                                     "123456789", "2147483647", "-2147483648", "2147483648", "0000000000042"};
    static const char* kOdd[] = {"", "-", "x", "1.5", "--3", "5-3", "+-1", "_", "&", "99999999999"};
    std::uniform_int_distribution<int> count(0, 30);
    std::uniform_int_distribution<std::size_t> number(0, std::size(kNumbers) - 1);
    std::uniform_int_distribution<std::size_t> odd(0, std::size(kOdd) - 1);
    std::uniform_int_distribution<int> chance(0, 99);
    std::string list;
    for (int i = count(random); i >= 0; --i) {
        list += chance(random) < 3 ? kOdd[odd(random)] : kNumbers[number(random)];
        if (i > 0) list += chance(random) < 2 ? '|' : separator;
    }
    // The tail exercises the joint: with "_" as joint the reading goes on through 1 and 2 and
    // stops at "&", otherwise "_" ends it.
    if (chance(random) < 30) list += "_1|2&3";
    return list;
}

TEST(ParseIntList, ReadsAListAsTheStandardParserReadsItNumberByNumber) {
    std::mt19937 random(5);
    int longLists = 0;
    for (int i = 0; i < 40000; ++i) {
        const char separator = i % 3 == 0 ? '/' : '|';
        const std::string list = RandomList(random, separator);
        longLists += list.size() > 72;
        // Ranges from 1 to 40, which is the size of `values` below; the two must change together.
        const int most = 1 + i % 40;
        std::vector<std::int32_t> expected;
        std::size_t expectedUsed = 0;
        const int expectedRead = ReferenceList(list, separator, expected, most, expectedUsed);
        std::int32_t values[40];
        std::size_t used = 0;
        ASSERT_EQ(text::ParseIntList(list, separator, values, most, used), expectedRead) << '"' << list << '"';
        if (expectedRead < 0) continue;
        ASSERT_EQ(used, expectedUsed) << '"' << list << '"';
        // Slots past the returned count may never have been set, so they are left out of the
        // comparison.
        ASSERT_EQ(std::vector<std::int32_t>(values, values + expectedRead), expected) << '"' << list << '"';
    }
    EXPECT_GT(longLists, 10000);
}

// Each reader on its own against the reference, across a joint ("_") too, with room for no
// more values than asked for, and from inside a text: what stands before the list, digits
// too, is no part of it.
TEST(ParseIntList, EveryReaderReadsListsAndJointsAsTheStandardParser) {
    std::mt19937 random(17);
    // Digits or a minus directly before the list would change its first number if a reader looked
    // back past the start offset.
    const std::string kBefore[] = {"", "/", "9", "12345678901234567890", "4|5|6/", "-", "x&"};
    for (const ListReader& reader : ListReaders()) {
        for (int i = 0; i < 20000; ++i) {
            const char joint = i % 2 == 0 ? '_' : '|';
            const std::string& before = kBefore[static_cast<std::size_t>(i) % std::size(kBefore)];
            const std::string listText = RandomList(random, '|');
            const ExactText list(before + listText);
            const int most = 1 + i % 40;
            std::vector<std::int32_t> expected;
            std::size_t expectedUsed = 0;
            std::uint64_t expectedJoints = 0;
            const int expectedRead = ReferenceList(listText, '|', joint, expected, most, expectedUsed, expectedJoints);
            std::vector<std::int32_t> values(static_cast<std::size_t>(most));
            std::size_t used = 0;
            std::uint64_t joints = 0;
            ASSERT_EQ(reader.read(list.View(), before.size(), '|', joint, values.data(), most, used, joints),
                      expectedRead)
                << reader.name << " \"" << list.View() << '"';
            if (expectedRead < 0) continue;
            values.resize(static_cast<std::size_t>(expectedRead));
            ASSERT_EQ(values, expected) << reader.name << " \"" << list.View() << '"';
            // The length is counted from the start offset: after "4|5|6/" a list "7|8" uses 3, not
            // 9.
            ASSERT_EQ(used, expectedUsed) << reader.name << " \"" << list.View() << '"';
            // With "|" as both characters, the reference sets a bit for each separator it passes,
            // so the bits are compared only when the joint differs.
            if (joint != '|') {
                ASSERT_EQ(joints, expectedJoints) << reader.name << " \"" << list.View() << '"';
            }
        }
    }
}

// One odd number at every place a window can put it: at its start, across its 16- and 32-byte
// halves, past its end and at the end of the text, after a joint and before one.
TEST(ParseIntList, EveryReaderReadsAnOddNumberWhereverAWindowCutsIt) {
    // The zero byte is built with a count because the literal "\0" would turn into an empty
    // string.
    const std::string kOdd[] = {"-2147483648", "2147483647", "2147483648", "-2147483649", "12345678", "-12345678",
                                "123456789", "00000000", "000000000042", "+7", "-0", "+-1", "-", "+", "", "x", "1.5",
                                "--1", "5-3", "99999999999999999999", "\xD0\x81", std::string(1, '\0')};
    const char* kAfter[] = {"", "|1", "_2|3", "&4", "/"};
    std::vector<ListReader> readers = ListReaders();
    int cases = 0;
    for (std::size_t before = 0; before < 80; ++before) {
        // short numbers up to the odd one, so that it starts `before` bytes into the text
        if (before == 1) continue;
        // An odd length needs a 3-byte start, as the other pieces have 2 bytes: 5 becomes "-1|7|".
        // Length 1 cannot be made this way.
        std::string lead = before % 2 == 1 ? "-1|" : "";
        while (lead.size() < before) lead += "7|";
        for (const std::string& odd : kOdd) {
            for (const char* after : kAfter) {
                const ExactText list(lead + odd + after);
                // With 1, any lead fills the quota before the odd number is reached; 64 is more
                // numbers than the longest text here can hold.
                for (int most : {1, 5, 13, 64}) {
                    std::vector<std::int32_t> expected(static_cast<std::size_t>(most));
                    std::size_t expectedUsed = 0;
                    std::uint64_t expectedJoints = 0;
                    // The number-by-number reader serves as the yardstick; the test above holds it
                    // to the standard parser.
                    const int expectedRead = text::detail::ParseIntListByNumber(
                        list.View(), 0, '|', '_', expected.data(), most, expectedUsed, expectedJoints);
                    for (const ListReader& reader : readers) {
                        std::vector<std::int32_t> values(static_cast<std::size_t>(most));
                        std::size_t used = 0;
                        std::uint64_t joints = 0;
                        const int read = reader.read(list.View(), 0, '|', '_', values.data(), most, used, joints);
                        ASSERT_EQ(read, expectedRead) << reader.name << " \"" << list.View() << "\" " << most;
                        if (read < 0) continue;
                        // Both vectors start as zeros and are compared whole, so a nonzero value
                        // written beyond the returned count shows up too.
                        ASSERT_EQ(values, expected) << reader.name << " \"" << list.View() << '"';
                        ASSERT_EQ(used, expectedUsed) << reader.name << " \"" << list.View() << '"';
                        ASSERT_EQ(joints, expectedJoints) << reader.name << " \"" << list.View() << '"';
                        ++cases;
                    }
                }
            }
        }
    }
    EXPECT_GT(cases, 10000);
}

TEST(ParseIntList, TheAvx2ReaderIsThereWhereTheProcessorHasIt) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    // AVX2 alone is not enough: the reader must be offered exactly when BMI and BMI2 are present
    // too.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    EXPECT_EQ(text::detail::ParseIntListAvx2() != nullptr, avx2);
#else
    EXPECT_EQ(text::detail::ParseIntListAvx2(), nullptr);
#endif
}

struct ListCase {
    // A std::string rather than a C string, because one row has a zero byte in the middle.
    std::string input;
    int most;
    int read;
    std::size_t used;
};

TEST(ParseIntList, StopsAfterTheLastNumberOrAtTheFirstPieceThatIsNone) {
    const std::string sixtyFour(63, '1');
    // In the first row seven numbers of 31 characters in total and six separators make 37. `most`
    // stays below 8, the size of `values` in the loop.
    const ListCase cases[] = {
        {"505|128727|403|-9575|1083|28730|34253_1402|6", 7, 7, 37},
        {"1|2|3", 2, 2, 3},       // the separator after the last one wanted stays unread
        {"1|2|3&", 7, 3, 5},
        {"1|2|", 7, -1, 0},       // an empty piece is no number
        {"|1", 7, -1, 0},
        {"1|-|2", 7, -1, 0},
        {"12x|3", 7, 1, 2},       // "x" ends the list like any other character
        {"5-3|4", 7, 1, 1},
        {"7", 7, 1, 1},
        {"", 7, -1, 0},
        {std::string("1|2\0|3", 6), 7, 2, 3},
        {"1|" + sixtyFour + "|3", 7, -1, 0},    // beyond 32 bits
        {"1|00000000000000000000000000000000000000000000000000000000000000000000042|3", 7, 3, 75},
    };
    for (const ListCase& c : cases) {
        std::int32_t values[8];
        std::size_t used = 0;
        EXPECT_EQ(text::ParseIntList(c.input, '|', values, c.most, used), c.read) << c.input;
        if (c.read >= 0) {
            EXPECT_EQ(used, c.used) << c.input;
        }
    }
}

}  // namespace
