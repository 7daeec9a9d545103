/*
 * Implements the rotation and vector helpers on glm, taking and returning degrees while computing
 * in radians, and fills the sine table that the header's inline EulerHundredths reads. Euler,
 * EulerAngles and EulerHundredths depend on the same turn order and must change together.
 */
#include "platform/math.h"

#include <algorithm>
#include <cmath>
#include <array>

namespace engine {

namespace {
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

constexpr std::int32_t kQuarter = detail::kHalfAngleQuarter;

// Series in double, good far past float rounding below a quarter turn.
constexpr double SeriesSine(double x) {
    double term = x;
    double sum = x;
    for (int n = 1; n < 13; ++n) {
        // Each term comes from the one before: at n = 1, x becomes -x³/6.
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
constexpr double SeriesCosine(double x) {
    double term = 1;
    double sum = 1;
    for (int n = 1; n < 13; ++n) {
        term *= -x * x / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// Built by the compiler: a degree of half angle (200 steps) at a time and the steps within it,
// which is few enough series for any compiler's limit on constant evaluation.
constexpr std::array<float, kQuarter + 1> BuildHalfAngleSines() {
    // Half of a hundredth of a degree, in radians, so index 18000 lands on 90 degrees.
    constexpr double kStep = 3.14159265358979323846 / 36000.0;
    constexpr int kBlock = 200;
    std::array<double, kBlock> stepSine{};
    std::array<double, kBlock> stepCosine{};
    for (int b = 0; b < kBlock; ++b) {
        stepSine[static_cast<std::size_t>(b)] = SeriesSine(b * kStep);
        stepCosine[static_cast<std::size_t>(b)] = SeriesCosine(b * kStep);
    }
    std::array<float, kQuarter + 1> sines{};
    for (int a = 0; a * kBlock <= kQuarter; ++a) {
        const double blockSine = SeriesSine(a * kBlock * kStep);
        const double blockCosine = SeriesCosine(a * kBlock * kStep);
        // The last block, a = 90, starts at index 18000 and adds only b = 0.
        for (int b = 0; b < kBlock && a * kBlock + b <= kQuarter; ++b) {
            const auto i = static_cast<std::size_t>(a * kBlock + b);
            // sin(A + B) = sin A cos B + cos A sin B; index 12345 is block 61 plus step 145.
            sines[i] = static_cast<float>(blockSine * stepCosine[static_cast<std::size_t>(b)] +
                                          blockCosine * stepSine[static_cast<std::size_t>(b)]);
        }
    }
    return sines;
}

}  // namespace

// Constant initialisation means static initialisers in other files can already read the table.
constinit const std::array<float, detail::kHalfAngleQuarter + 1> detail::kHalfAngleSines = BuildHalfAngleSines();

Quaternion Euler(Vector3 degrees) {
    Vector3 r = degrees * kDeg;
    Quaternion qx = glm::angleAxis(r.x, kVectorRight);
    Quaternion qy = glm::angleAxis(r.y, kVectorUp);
    Quaternion qz = glm::angleAxis(r.z, kVectorForward);
    return qy * qx * qz;
}

float NormalizeAngle(float degrees) {
    // fmod keeps the sign of its input: -90 stays -90 and becomes 270 below.
    float a = std::fmod(degrees, 360.0f);
    if (a < 0) a += 360.0f;
    // A tiny negative such as -1e-9 rounds to exactly 360 in the addition above; this brings it to
    // 0.
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

Vector3 EulerAngles(const Quaternion& rotation) {
    // R = Ry * Rx * Rz; glm matrices are column-major, m[col][row].
    glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    float m12 = m[2][1];
    // m12 is -sin x; rounding can push it just past 1, where asin gives NaN.
    float x = std::asin(std::clamp(-m12, -1.0f, 1.0f));
    float y, z;
    // Within about 0.8 degrees of straight up or down, y and z turn about nearly the same axis, so
    // the other branch gives the whole turn to y.
    if (std::abs(m12) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {NormalizeAngle(x / kDeg), NormalizeAngle(y / kDeg), NormalizeAngle(z / kDeg)};
}

float Angle(Vector3 from, Vector3 to) {
    float denom = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    // A zero vector has no direction; returning 0 avoids dividing by zero.
    if (denom < 1e-15f) return 0;
    float c = std::clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
    return std::acos(c) / kDeg;
}

Quaternion AngleAxis(float degrees, Vector3 axis) {
    // The axis may have any length except zero.
    return glm::angleAxis(degrees * kDeg, glm::normalize(axis));
}

Quaternion LookRotation(Vector3 forward, Vector3 up) {
    if (glm::dot(forward, forward) < 1e-12f) return kIdentity;
    Vector3 f = glm::normalize(forward);
    Vector3 r = glm::cross(up, f);
    // looking straight up or down: any right vector perpendicular to forward will do
    r = glm::dot(r, r) < 1e-12f ? kVectorRight : glm::normalize(r);
    // The given up need not be perpendicular to forward; this recomputed one is.
    Vector3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

Vector3 Lerp(Vector3 a, Vector3 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return a + (b - a) * t;
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return glm::slerp(a, b, std::clamp(t, 0.0f, 1.0f));
}

Quaternion Nlerp(const Quaternion& a, const Quaternion& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // q and -q are the same rotation; a negative dot means the blend would go the long way round.
    Quaternion to = glm::dot(a, b) < 0 ? -b : b;
    Quaternion blend = a * (1 - t) + to * t;
    float length = glm::length(blend);
    // only a zero-length input blends to nothing
    return length > 1e-12f ? blend / length : kIdentity;
}

}  // namespace engine
