#pragma once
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
Quaternion EulerHundredths(std::int32_t x, std::int32_t y, std::int32_t z);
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

}  // namespace engine
