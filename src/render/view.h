#pragma once
#include <glm/glm.hpp>

#include "platform/math.h"
#include "platform/rendering.h"

namespace render {

// Where a camera is and which way it looks (+z of the rotation), in the engine's space.
struct CameraPose {
    engine::Vector3 position{0};
    engine::Quaternion rotation{1, 0, 0, 0};
};

// World to OpenGL eye space. The engine is left-handed (+z forward); the eye looks down -z.
glm::mat4 ViewMatrix(const CameraPose& pose);
// The engine camera's vertical field of view and clip planes for a screen of this aspect.
glm::mat4 ProjectionMatrix(const engine::Camera& camera, float aspect);
glm::mat4 ProjectionMatrix(float fieldOfViewDegrees, float aspect, float nearClip, float farClip);

// How much of the fog colour covers a point this far from the eye: 0 clear, 1 all fog.
float FogAmount(const engine::RenderState& state, float distance);

// Follows a car from behind and above, easing toward the place it should be so bumps and
// turns do not shake the view; the first frame (or a jump further than `snapDistance`)
// puts it there at once.
class ChaseCamera {
public:
    float distance = 9.0f;      // behind the car
    float height = 3.5f;        // above the car's origin
    float lookAhead = 4.0f;     // aims this far in front of the car
    float lookHeight = 1.0f;
    float followRate = 4.0f;    // per second: how fast the gap to the wanted place closes
    float snapDistance = 60.0f;

    // One frame of `dt` seconds behind a car at `position` heading along `rotation`.
    CameraPose Follow(engine::Vector3 position, const engine::Quaternion& rotation, float dt);
    // Where the camera wants to be, before easing.
    CameraPose Wanted(engine::Vector3 position, const engine::Quaternion& rotation) const;
    void Reset() { placed = false; }
    // Whether it follows a car (Follow since the last Reset).
    bool following() const { return placed; }
    const CameraPose& pose() const { return current; }

private:
    CameraPose current;
    bool placed = false;
};

}  // namespace render
