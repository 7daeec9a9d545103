#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/math.h"

namespace {

// One axis turned by every hundredth of a degree: the quaternion's two parts are the cosine and
// sine of half the angle, rounded once to float (within half a unit of its last place).
TEST(EulerHundredths, EachAxisTurnIsTheHalfAngleRoundedToFloat) {
    constexpr double kHalfTurnPerUnit = 3.14159265358979323846 / 36000;
    auto roundedOnce = [](float value, double exact) {
        return std::abs(static_cast<double>(value) - exact) <= std::abs(exact) * 0x1p-24 + 1e-15;
    };
    for (std::int32_t n = 0; n < 36000; ++n) {
        const double cosine = std::cos(n * kHalfTurnPerUnit);
        const double sine = std::sin(n * kHalfTurnPerUnit);
        const engine::Quaternion turns[] = {engine::EulerHundredths(n, 0, 0), engine::EulerHundredths(0, n, 0),
                                            engine::EulerHundredths(0, 0, n)};
        for (int axis = 0; axis < 3; ++axis) {
            const engine::Quaternion& q = turns[axis];
            ASSERT_TRUE(roundedOnce(q.w, cosine)) << n << " axis " << axis << ": " << q.w;
            for (int part = 0; part < 3; ++part) {
                // glm keeps x, y, z at 0, 1, 2 and w at 3
                ASSERT_TRUE(roundedOnce(q[part], part == axis ? sine : 0.0)) << n << " axis " << axis;
            }
        }
    }
}

// The quarter and half turns, where the table is mirrored, and the turn's ends.
TEST(EulerHundredths, TheMirroredQuartersMeetWithoutASeam) {
    const float root = std::sqrt(0.5f);
    EXPECT_EQ(engine::EulerHundredths(0, 18000, 0), engine::Quaternion(0, 0, 1, 0));
    EXPECT_EQ(engine::EulerHundredths(9000, 0, 0), engine::Quaternion(root, root, 0, 0));
    EXPECT_EQ(engine::EulerHundredths(27000, 0, 0), engine::Quaternion(-root, root, 0, 0));
    EXPECT_EQ(engine::EulerHundredths(36000, 0, 0), engine::EulerHundredths(0, 0, 0));
    EXPECT_EQ(engine::EulerHundredths(-18000, 0, 0), engine::EulerHundredths(18000, 0, 0));
}

}  // namespace
