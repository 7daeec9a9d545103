#pragma once
#include <array>
#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// y up, +z forward, +x right; metres; Euler angles in degrees applied z, then x, then y.
namespace engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Quaternion = glm::quat;

inline constexpr Vector3 kVectorForward{0, 0, 1};
inline constexpr Vector3 kVectorUp{0, 1, 0};
inline constexpr Vector3 kVectorRight{1, 0, 0};
inline const Quaternion kIdentity{1, 0, 0, 0};

Quaternion Euler(Vector3 degrees);
inline Quaternion Euler(float x, float y, float z) { return Euler(Vector3{x, y, z}); }
// Euler for angles in hundredths of a degree, as received texts carry them: the same rotation
// within float rounding, with the turn reduced exactly and no library sine.
inline Quaternion EulerHundredths(std::int32_t x, std::int32_t y, std::int32_t z);
// Each angle in [0, 360).
Vector3 EulerAngles(const Quaternion& rotation);
float NormalizeAngle(float degrees);
// Unsigned angle between two directions, in degrees.
float Angle(Vector3 from, Vector3 to);
Quaternion AngleAxis(float degrees, Vector3 axis);
Quaternion LookRotation(Vector3 forward, Vector3 up = kVectorUp);
Vector3 Lerp(Vector3 a, Vector3 b, float t);
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
// Normalised linear blend (t clamped to 0..1): cheaper than Slerp and close to it for small
// steps; it takes the short way, so q and -q blend alike.
Quaternion Nlerp(const Quaternion& a, const Quaternion& b, float t);

namespace detail {
// sin of half of each angle in hundredths of a degree from 0 to a half turn: a quarter wave of
// the half angle, 72 KB. Exact to float rounding, and three lookups cost less than any series.
inline constexpr std::int32_t kHalfAngleQuarter = 18000;
extern const std::array<float, kHalfAngleQuarter + 1> kHalfAngleSines;

// The sine and cosine of half of an angle, reduced exactly to one turn.
[[gnu::always_inline]] inline void HalfAngle(std::int32_t hundredths, float& sine, float& cosine) {
    std::int32_t n = hundredths;
    if (n < 0 || n >= 36000) [[unlikely]] {
        n %= 36000;
        if (n < 0) n += 36000;
    }
    // the half angle is below a half turn: past a quarter, the sine mirrors and the cosine turns negative
    const bool first = n <= kHalfAngleQuarter;
    sine = kHalfAngleSines[static_cast<std::size_t>(first ? n : 2 * kHalfAngleQuarter - n)];
    const float c = kHalfAngleSines[static_cast<std::size_t>(first ? kHalfAngleQuarter - n : n - kHalfAngleQuarter)];
    cosine = first ? c : -c;
}
}  // namespace detail

// Inline, so that a caller that has checked its angles' range pays for no reduction.
inline Quaternion EulerHundredths(std::int32_t x, std::int32_t y, std::int32_t z) {
    // qy * qx * qz of the three axis turns, multiplied out
    float s[3];
    float c[3];
    detail::HalfAngle(x, s[0], c[0]);
    detail::HalfAngle(y, s[1], c[1]);
    detail::HalfAngle(z, s[2], c[2]);
    return Quaternion(c[0] * c[1] * c[2] + s[0] * s[1] * s[2], s[0] * c[1] * c[2] + c[0] * s[1] * s[2],
                      c[0] * s[1] * c[2] - s[0] * c[1] * s[2], c[0] * c[1] * s[2] - s[0] * s[1] * c[2]);
}

}  // namespace engine
