/*
 * Pins down the rotation arithmetic: degrees to quaternion and back, blending between two
 * rotations, and the integer-hundredths route to the same quaternions. Expected values come from
 * hand-worked angles, from a second engine function that must agree, or from a double-precision
 * product kept here. A quaternion and its negation are the same turn, so the checks allow for
 * either sign where it is not fixed. The last test follows a parent's pose into its child.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "engine/world.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace {

using engine::Vector3;

struct EulerCase {
    Vector3 degrees;
};
const EulerCase kRoundTrips[] = {
    {{0, 0, 0}}, {{10, 20, 30}}, {{0, 270, 0}}, {{45, 0, 300}}, {{80, 359, 1}}, {{300, 120, 200}},
};

TEST(Euler, AnglesReadBackInZeroTo360) {
    for (const auto& c : kRoundTrips) {
        Vector3 back = engine::EulerAngles(engine::Euler(c.degrees));
        engine::Quaternion again = engine::Euler(back);
        // Same rotation (angles may differ in their representation, e.g. x beyond 90).
        EXPECT_NEAR(std::abs(glm::dot(again, engine::Euler(c.degrees))), 1.0f, 1e-5f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
    }
    Vector3 plain = engine::EulerAngles(engine::Euler(10, 20, 30));
    EXPECT_NEAR(plain.x, 10, 1e-3);
    EXPECT_NEAR(plain.y, 20, 1e-3);
    EXPECT_NEAR(plain.z, 30, 1e-3);
}

TEST(Euler, AppliedZThenXThenY) {
    // z 90 turns +x into +y; then x 90 turns +y into +z; then y 90 turns +z into +x.
    Vector3 v = engine::Euler(90, 90, 90) * engine::kVectorRight;
    EXPECT_NEAR(v.x, 1, 1e-5);
    EXPECT_NEAR(v.y, 0, 1e-5);
    EXPECT_NEAR(v.z, 0, 1e-5);
    Vector3 forward = engine::Euler(0, 90, 0) * engine::kVectorForward;
    EXPECT_NEAR(forward.x, 1, 1e-5) << "positive yaw turns forward toward +x";
}

// Blend input and the yaw expected from it. A quarter of the way to 170°, the half-angle pairs
// (cos, sin) are (1, 0) and (0.0872, 0.9962); their mix is (0.7718, 0.2490), and 2·atan(0.2490 /
// 0.7718) gives 35.77°.
struct NlerpCase {
    engine::Quaternion from;
    engine::Quaternion to;
    float t;
    float yaw;  // degrees, in [0, 360)
};
const NlerpCase kNlerpCases[] = {
    {engine::kIdentity, engine::Euler(0, 170, 0), 0.25f, 35.77f},
    {engine::kIdentity, -engine::Euler(0, 170, 0), 0.25f, 35.77f},  // -q is the same turn
    {engine::kIdentity, engine::Euler(0, 190, 0), 0.25f, 324.23f},  // the short way is -170°
    {engine::kIdentity, engine::Euler(0, 90, 0), 0.5f, 45},
    {engine::Euler(0, 10, 0), engine::Euler(0, 350, 0), 0.5f, 0},
    {engine::kIdentity, engine::Euler(0, 170, 0), 0, 0},
    {engine::kIdentity, engine::Euler(0, 170, 0), 1, 170},
    {engine::kIdentity, engine::Euler(0, 170, 0), -1, 0},  // t is clamped
    {engine::kIdentity, engine::Euler(0, 170, 0), 2, 170},
};

TEST(Nlerp, BlendsLinearlyTheShortWayToAUnitRotation) {
    for (const auto& c : kNlerpCases) {
        engine::Quaternion q = engine::Nlerp(c.from, c.to, c.t);
        // Mixing components shortens the quaternion (the quarter mix has length about 0.81), so
        // unit length shows that it was normalised again.
        EXPECT_NEAR(glm::length(q), 1, 1e-6f);
        float yaw = engine::EulerAngles(q).y;
        // 0 and 360 are the same yaw
        EXPECT_NEAR(std::remainder(yaw - c.yaw, 360.0f), 0, 0.01f) << "t " << c.t << " to yaw " << engine::EulerAngles(c.to).y;
        EXPECT_NEAR(std::abs(glm::dot(q, engine::Euler(0, c.yaw, 0))), 1, 1e-6f) << "a pure yaw";
    }
}

TEST(Nlerp, LagsBehindSlerpAtAQuarterAndMeetsItHalfWay) {
    engine::Quaternion to = engine::Euler(0, 170, 0);
    // Constant angular speed gives 170 / 4 = 42.5°. At the half both inputs weigh the same, so the
    // mix points exactly midway and the two functions agree.
    EXPECT_NEAR(engine::EulerAngles(engine::Slerp(engine::kIdentity, to, 0.25f)).y, 42.5f, 0.01f);
    EXPECT_NEAR(engine::EulerAngles(engine::Nlerp(engine::kIdentity, to, 0.25f)).y, 35.77f, 0.01f);
    EXPECT_NEAR(std::abs(glm::dot(engine::Nlerp(engine::kIdentity, to, 0.5f), engine::Slerp(engine::kIdentity, to, 0.5f))),
                1, 1e-6f);
}

// Each component apart by at most `tolerance`.
float Farthest(const engine::Quaternion& a, const engine::Quaternion& b) {
    // Compares raw components, so q and -q come out far apart; a caller that accepts either sign
    // must try both.
    float farthest = 0;
    for (int i = 0; i < 4; ++i) farthest = std::max(farthest, std::abs(a[i] - b[i]));
    return farthest;
}

TEST(EulerHundredths, EveryHundredthOfEachAxisTurnsAsEulerDoes) {
    for (std::int32_t n = 0; n < 36000; ++n) {
        const float degrees = static_cast<float>(n) / 100.0f;
        ASSERT_LT(Farthest(engine::EulerHundredths(n, 0, 0), engine::Euler(degrees, 0, 0)), 1e-6f) << n;
        ASSERT_LT(Farthest(engine::EulerHundredths(0, n, 0), engine::Euler(0, degrees, 0)), 1e-6f) << n;
        ASSERT_LT(Farthest(engine::EulerHundredths(0, 0, n), engine::Euler(0, 0, degrees)), 1e-6f) << n;
    }
    EXPECT_EQ(engine::EulerHundredths(0, 0, 0), engine::kIdentity);
}

// The three turns multiplied in double precision: a reference apart from both float versions.
engine::Quaternion EulerInDouble(std::int64_t x, std::int64_t y, std::int64_t z) {
    // An angle of n hundredths is n / 100 degrees, and a quaternion takes half of it in radians: n
    // · π / 36000. So 9000 (90°) gives π / 4.
    const double halfTurnPerUnit = 3.14159265358979323846 / 36000;
    const double hx = static_cast<double>(x) * halfTurnPerUnit;
    const double hy = static_cast<double>(y) * halfTurnPerUnit;
    const double hz = static_cast<double>(z) * halfTurnPerUnit;
    const glm::dquat qx(std::cos(hx), std::sin(hx), 0, 0);
    const glm::dquat qy(std::cos(hy), 0, std::sin(hy), 0);
    const glm::dquat qz(std::cos(hz), 0, 0, std::sin(hz));
    // The rightmost factor acts first, so this is z, then x, then y. Rounding to float happens
    // once, at the end.
    return engine::Quaternion(qy * qx * qz);
}

TEST(EulerHundredths, ThreeAnglesCombineInTheEngineOrder) {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> angle(0, 35999);
    for (int i = 0; i < 20000; ++i) {
        const std::int32_t x = angle(random);
        const std::int32_t y = angle(random);
        const std::int32_t z = angle(random);
        const engine::Quaternion fast = engine::EulerHundredths(x, y, z);
        ASSERT_LT(Farthest(fast, EulerInDouble(x, y, z)), 1e-6f) << x << " " << y << " " << z;
        ASSERT_LT(Farthest(fast, engine::Euler(x / 100.0f, y / 100.0f, z / 100.0f)), 2e-6f) << x << " " << y << " " << z;
    }
}

TEST(EulerHundredths, AnglesOutsideOneTurnAreReducedExactly) {
    // Covers negatives, whole turns, two turns plus 45° and both ends of the 32-bit range. The
    // smallest value is spelled -2147483647 - 1 because 2147483648 does not fit an int before the
    // minus applies.
    const std::int32_t cases[][3] = {
        {-1, -9000, -35999}, {36000, 72000 + 4500, -36000}, {2147483647, -2147483647 - 1, 123456789},
    };
    for (const auto& c : cases) {
        // a whole turn less flips the sign of the quaternion, not the rotation
        const engine::Quaternion fast = engine::EulerHundredths(c[0], c[1], c[2]);
        const engine::Quaternion reference = EulerInDouble(c[0], c[1], c[2]);
        EXPECT_LT(std::min(Farthest(fast, reference), Farthest(fast, -reference)), 1e-6f)
            << c[0] << " " << c[1] << " " << c[2];
    }
    // Equality is exact here: -1 becomes 35999, 36250 becomes 250 and -108000 becomes 0.
    EXPECT_EQ(engine::EulerHundredths(-1, 36000 + 250, -36000 * 3),
              engine::EulerHundredths(35999, 250, 0));
}

TEST(TransformHierarchy, WorldPoseFollowsTheParent) {
    engine::World w;
    auto* parent = w.CreateObject("p");
    auto* child = w.CreateObject("c", &parent->transform());
    // The child sits 1 ahead of its parent. Yaw 90 turns that +z offset into +x, so the world
    // position is (1, 2, 3) + (1, 0, 0) = (2, 2, 3).
    child->transform().SetLocalPosition({0, 0, 1});
    parent->transform().SetPosition({1, 2, 3});
    parent->transform().SetRotation(engine::Euler(0, 90, 0));
    Vector3 p = child->transform().position();
    EXPECT_NEAR(p.x, 2, 1e-5);
    EXPECT_NEAR(p.y, 2, 1e-5);
    EXPECT_NEAR(p.z, 3, 1e-5);
    child->transform().SetPosition({0, 0, 0});
    Vector3 back = child->transform().position();
    EXPECT_NEAR(glm::length(back), 0, 1e-5);
    child->transform().SetParent(nullptr);
    EXPECT_NEAR(glm::length(child->transform().position()), 0, 1e-5) << "world position stays";
    // The child was not turned itself; the 90 is the parent's yaw, which detaching has to carry
    // over into the child's own rotation.
    EXPECT_NEAR(child->transform().eulerAngles().y, 90, 1e-3);
}

}  // namespace
