/*
 * Works out where the eye is, how the world projects onto the screen and how much fog lies between
 * them. The matrix and fog functions are pure calculations, while the chase camera keeps its last
 * pose between calls and moves it toward a freshly computed goal on each one.
 */
#include "render/view.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace render {

glm::mat4 ViewMatrix(const CameraPose& pose) {
    const glm::mat4 cameraToWorld = glm::translate(glm::mat4(1.0f), pose.position) * glm::mat4_cast(pose.rotation);
    const glm::mat4 flipForward = glm::scale(glm::mat4(1.0f), {1.0f, 1.0f, -1.0f});
    // The flip comes last: a point 5 units ahead has z = +5 in camera space and must end at -5 for
    // OpenGL.
    return flipForward * glm::inverse(cameraToWorld);
}

glm::mat4 ProjectionMatrix(float fieldOfViewDegrees, float aspect, float nearClip, float farClip) {
    // Degenerate cameras still give a usable matrix instead of NaNs.
    const float fov = std::clamp(fieldOfViewDegrees, 1.0f, 179.0f);
    const float nearPlane = std::max(nearClip, 0.001f);
    // Keeping far beyond near avoids a division by zero in the projection.
    const float farPlane = std::max(farClip, nearPlane * 1.001f);
    return glm::perspective(glm::radians(fov), std::max(aspect, 0.01f), nearPlane, farPlane);
}

glm::mat4 ProjectionMatrix(const engine::Camera& camera, float aspect) {
    return ProjectionMatrix(camera.fieldOfView, aspect, camera.nearClipPlane, camera.farClipPlane);
}

float FogAmount(const engine::RenderState& state, float distance) {
    if (!state.fog) return 0;
    const float d = std::max(distance, 0.0f);
    float clear = 1;
    switch (state.fogMode) {
        case engine::FogMode::Linear: {
            const float span = state.fogEndDistance - state.fogStartDistance;
            // Without a positive span there is no ramp, so the fog becomes a hard edge at the end
            // distance.
            if (span <= 0) return d >= state.fogEndDistance ? 1.0f : 0.0f;
            // With start 10 and end 50, a point at 20 is (50 - 20) / 40 = 0.75 clear, so 0.25
            // fogged.
            clear = (state.fogEndDistance - d) / span;
            break;
        }
        case engine::FogMode::Exponential:
            clear = std::exp(-state.fogDensity * d);
            break;
        case engine::FogMode::ExponentialSquared: {
            const float x = state.fogDensity * d;
            clear = std::exp(-x * x);
            break;
        }
    }
    return 1 - std::clamp(clear, 0.0f, 1.0f);
}

CameraPose ChaseCamera::Wanted(engine::Vector3 position, const engine::Quaternion& rotation) const {
    // Only the heading counts: a car on its roof or nose-up does not tip the view over.
    engine::Vector3 forward = rotation * engine::kVectorForward;
    forward.y = 0;
    // A car pointing straight up or down has no heading; the camera's own is used, and failing
    // that the world's forward, so normalize never gets a zero vector.
    if (glm::length(forward) < 1e-3f) forward = current.rotation * engine::kVectorForward;
    forward.y = 0;
    if (glm::length(forward) < 1e-3f) forward = engine::kVectorForward;
    forward = glm::normalize(forward);
    CameraPose wanted;
    wanted.position = position - forward * distance + engine::Vector3{0, height, 0};
    const engine::Vector3 target = position + forward * lookAhead + engine::Vector3{0, lookHeight, 0};
    wanted.rotation = engine::LookRotation(target - wanted.position);
    return wanted;
}

CameraPose ChaseCamera::Follow(engine::Vector3 position, const engine::Quaternion& rotation, float dt) {
    const CameraPose wanted = Wanted(position, rotation);
    if (!placed || glm::distance(current.position, wanted.position) > snapDistance) {
        current = wanted;
        placed = true;
        return current;
    }
    // Frame-rate independent easing: the same path at 30 or 144 frames a second.
    const float t = 1 - std::exp(-followRate * std::max(dt, 0.0f));
    // At the default rate of 4, a 1/60 second frame closes about 6% of the gap; a zero or negative
    // dt leaves the pose alone.
    current.position = engine::Lerp(current.position, wanted.position, t);
    current.rotation = engine::Slerp(current.rotation, wanted.rotation, t);
    return current;
}

}  // namespace render
