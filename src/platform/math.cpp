#include "platform/math.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

// Of half of each angle, side by side: a quarter turn is 18000 of these units, so the reduction
// to within an eighth of a turn of 0, 90 or 180 degrees is exact and short series are good to
// float rounding.
void HalfAngles(const std::int32_t (&hundredths)[4], float (&sine)[4], float (&cosine)[4]) {
    std::int32_t n[4];
    for (std::size_t i = 0; i < 4; ++i) {
        n[i] = hundredths[i];
        if (n[i] < 0 || n[i] >= 36000) {
            n[i] %= 36000;
            if (n[i] < 0) n[i] += 36000;
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int32_t quarter = n[i] >= 27000 ? 2 : n[i] >= 9000 ? 1 : 0;
        const float r = static_cast<float>(n[i] - quarter * 18000) * (3.14159265358979323846f / 36000.0f);
        const float r2 = r * r;
        float s = r * (1.0f + r2 * (-1.0f / 6 + r2 * (1.0f / 120 + r2 * (-1.0f / 5040 + r2 * (1.0f / 362880)))));
        float c = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24 + r2 * (-1.0f / 720 + r2 * (1.0f / 40320 + r2 * (-1.0f / 3628800)))));
        // a half turn on flips both; a quarter turn on swaps them
        const float flip = quarter == 2 ? -1.0f : 1.0f;
        s *= flip;
        c *= flip;
        sine[i] = quarter == 1 ? c : s;
        cosine[i] = quarter == 1 ? -s : c;
    }
}
}  // namespace

Quaternion Euler(Vector3 degrees) {
    Vector3 r = degrees * kDeg;
    Quaternion qx = glm::angleAxis(r.x, kVectorRight);
    Quaternion qy = glm::angleAxis(r.y, kVectorUp);
    Quaternion qz = glm::angleAxis(r.z, kVectorForward);
    return qy * qx * qz;
}

Quaternion EulerHundredths(std::int32_t x, std::int32_t y, std::int32_t z) {
    // qy * qx * qz of the three axis turns, multiplied out
    float s[4];
    float c[4];
    HalfAngles({x, y, z, 0}, s, c);
    return Quaternion(c[0] * c[1] * c[2] + s[0] * s[1] * s[2], s[0] * c[1] * c[2] + c[0] * s[1] * s[2],
                      c[0] * s[1] * c[2] - s[0] * c[1] * s[2], c[0] * c[1] * s[2] - s[0] * s[1] * c[2]);
}

float NormalizeAngle(float degrees) {
    float a = std::fmod(degrees, 360.0f);
    if (a < 0) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

Vector3 EulerAngles(const Quaternion& rotation) {
    // R = Ry * Rx * Rz; glm matrices are column-major, m[col][row].
    glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    float m12 = m[2][1];
    float x = std::asin(std::clamp(-m12, -1.0f, 1.0f));
    float y, z;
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
    if (denom < 1e-15f) return 0;
    float c = std::clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
    return std::acos(c) / kDeg;
}

Quaternion AngleAxis(float degrees, Vector3 axis) {
    return glm::angleAxis(degrees * kDeg, glm::normalize(axis));
}

Quaternion LookRotation(Vector3 forward, Vector3 up) {
    if (glm::dot(forward, forward) < 1e-12f) return kIdentity;
    Vector3 f = glm::normalize(forward);
    Vector3 r = glm::cross(up, f);
    // looking straight up or down: any right vector perpendicular to forward will do
    r = glm::dot(r, r) < 1e-12f ? kVectorRight : glm::normalize(r);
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
    Quaternion to = glm::dot(a, b) < 0 ? -b : b;
    Quaternion blend = a * (1 - t) + to * t;
    float length = glm::length(blend);
    // only a zero-length input blends to nothing
    return length > 1e-12f ? blend / length : kIdentity;
}

}  // namespace engine
