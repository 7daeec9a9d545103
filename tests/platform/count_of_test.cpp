/*
 * Compares the block-wise CountOf with the plain byte-by-byte count on texts of chosen lengths,
 * then checks three totals against fixed numbers, so that an error shared by both counters would
 * still show.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

// Around the 16-byte blocks and the 255 blocks after which the byte counters are added up.
TEST(CountOf, CountsAsAByteByByteCountDoes) {
    std::string mixed;
    for (int i = 0; i < 9000; ++i) mixed += i % 7 == 0 ? '/' : static_cast<char>('a' + i % 26);
    const std::string lengths[] = {"", "/", std::string(15, '/'), std::string(16, '/'), std::string(17, '/'),
                                   std::string(4080, '/'), std::string(4081, '/'), std::string(9000, '/'), mixed,
                                   std::string(40, '\xAF')};
    for (const std::string& textValue : lengths) {
        // Starts 0 to 16 move the view through every offset within a 16-byte block. The length
        // 4080 is 255 blocks of 16, and 4081 leaves one byte over.
        for (std::size_t start = 0; start < 17 && start <= textValue.size(); ++start) {
            const std::string_view piece = std::string_view(textValue).substr(start);
            ASSERT_EQ(text::CountOf(piece, '/'), text::detail::CountOfByBytes(piece, '/'))
                << textValue.size() << " from " << start;
        }
    }
    EXPECT_EQ(text::CountOf(std::string(9000, '/'), '/'), 9000u);
    EXPECT_EQ(text::CountOf(std::string(40, '\xAF'), '\xAF'), 40u);
    EXPECT_EQ(text::CountOf(mixed, '#'), 0u);
}

}  // namespace
