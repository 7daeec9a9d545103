/*
 * Runs num::TruncToInt over a table of doubles, covering truncation toward zero, saturation at
 * both 32-bit limits, infinities and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/numbers.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct TruncCase {
    double value;
    std::int32_t expected;
};
// Finite values beyond the range go to the nearer limit, so 1e10 gives kMax, but both infinities
// give kMin and a NaN gives 0. 2147483647.9 still truncates into range, while 2147483648.0 has to
// saturate.
const TruncCase kTruncCases[] = {
    {1e10, kMax},
    {-1e10, kMin},
    {std::numeric_limits<double>::infinity(), kMin},
    {-std::numeric_limits<double>::infinity(), kMin},
    {std::numeric_limits<double>::quiet_NaN(), 0},
    {-std::numeric_limits<double>::quiet_NaN(), 0},
    {-1.9, -1},
    {1.9, 1},
    {-0.5, 0},
    {0.0, 0},
    {123456.7, 123456},
    {2147483647.9, kMax},
    {2147483648.0, kMax},
    {-2147483648.9, kMin},
    {-2147483649.0, kMin},
    {static_cast<double>(std::numeric_limits<float>::max()), kMax},
    {std::numeric_limits<double>::denorm_min(), 0},
};

TEST(TruncToInt, TruncatesTowardZeroAndSaturates) {
    for (const auto& c : kTruncCases) {
        EXPECT_EQ(num::TruncToInt(c.value), c.expected) << c.value;
    }
}

}  // namespace
