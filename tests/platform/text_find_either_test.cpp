/*
 * Holds FindEither and FindEitherPortable to a byte-by-byte search over many sizes, start offsets
 * and marked places, then checks a few fixed answers.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

// Every start and length around the short look (8 bytes) and the wide steps (32 and 64 bytes),
// with the two characters at every place, alone, both, or neither; bytes past 127 and zero
// bytes around them.
TEST(FindEither, FindsTheFirstOfTwoAsAByteByByteSearchDoes) {
    auto expectAsByBytes = [](const std::string& textValue, std::size_t from) {
        const std::size_t expected = text::detail::FindEitherByBytes(textValue, '%', '#', from);
        ASSERT_EQ(text::FindEither(textValue, '%', '#', from), expected) << textValue.size() << " from " << from;
        ASSERT_EQ(text::detail::FindEitherPortable(textValue, '%', '#', from), expected)
            << textValue.size() << " from " << from;
    };
    for (std::size_t size : {0, 1, 7, 8, 9, 15, 16, 31, 32, 33, 63, 64, 65, 70, 96, 127, 128, 129, 200}) {
        std::string plain;
        for (std::size_t i = 0; i < size; ++i) {
            // 0xA5 is "%" with the top bit set, so a search that ignores that bit would stop here
            // by mistake.
            plain += static_cast<char>(i % 3 == 0 ? '\xA5' : i % 3 == 1 ? '\0' : '7');
        }
        // Reaches size + 1, so a start at the end and one past it are compared too.
        for (std::size_t from = 0; from <= size + 1; ++from) {
            expectAsByBytes(plain, from);
            for (std::size_t at = 0; at < size; ++at) {
                for (const char* pair : {"%", "#", "%#", "#%"}) {
                    std::string marked = plain;
                    // The second character goes two bytes after the first and is dropped past the
                    // end: "%#" at 3 marks 3 and 5, so a search from 4 must find 5.
                    for (std::size_t k = 0; pair[k] && at + 2 * k < size; ++k) marked[at + 2 * k] = pair[k];
                    expectAsByBytes(marked, from);
                }
            }
        }
    }
    EXPECT_EQ(text::FindEither("12%maks#", '%', '#'), 2u);
    EXPECT_EQ(text::FindEither("12%maks#", '%', '#', 3), 7u);
    EXPECT_EQ(text::FindEither(std::string(5000, 'a') + "#", '%', '#'), 5000u);
    EXPECT_EQ(text::FindEither(std::string(5000, 'a'), '%', '#'), std::string_view::npos);
    EXPECT_EQ(text::FindEither("", '%', '#', 0), std::string_view::npos);
}

}  // namespace
