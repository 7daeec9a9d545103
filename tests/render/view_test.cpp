#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "render/view.h"

namespace {

using engine::Vector3;

glm::vec3 Project(const glm::mat4& m, Vector3 p) {
    const glm::vec4 clip = m * glm::vec4(p, 1);
    return glm::vec3(clip) / clip.w;
}

TEST(ViewMatrix, TheEngineForwardIsIntoTheScreenAndRightStaysRight) {
    const render::CameraPose pose{{10, 2, -5}, engine::Euler(0, 90, 0)};  // looking along +x
    const glm::mat4 view = render::ViewMatrix(pose);
    const glm::vec3 ahead = view * glm::vec4(Vector3{20, 2, -5}, 1);
    EXPECT_NEAR(ahead.x, 0, 1e-4f);
    EXPECT_NEAR(ahead.z, -10, 1e-4f);  // OpenGL's eye looks down -z
    // Turned 90 degrees right, the camera's right is the world's -z.
    const glm::vec3 right = view * glm::vec4(Vector3{10, 2, -8}, 1);
    EXPECT_NEAR(right.x, 3, 1e-4f);
    const glm::vec3 up = view * glm::vec4(Vector3{10, 5, -5}, 1);
    EXPECT_NEAR(up.y, 3, 1e-4f);
}

TEST(ProjectionMatrix, FollowsTheCamerasFieldOfViewAndClipPlanes) {
    engine::Camera camera;
    camera.fieldOfView = 90;
    camera.nearClipPlane = 0.5f;
    camera.farClipPlane = 200;
    const glm::mat4 viewProjection = render::ProjectionMatrix(camera, 2.0f) * render::ViewMatrix({});
    // A vertical field of 90 degrees: a point 10 ahead and 10 up is on the top edge.
    EXPECT_NEAR(Project(viewProjection, {0, 10, 10}).y, 1, 1e-4f);
    // Twice as wide as high: 20 to the right at 10 ahead is on the right edge.
    EXPECT_NEAR(Project(viewProjection, {20, 0, 10}).x, 1, 1e-4f);
    EXPECT_NEAR(Project(viewProjection, {0, 0, 0.5f}).z, -1, 1e-4f);
    EXPECT_NEAR(Project(viewProjection, {0, 0, 200}).z, 1, 1e-3f);
    // Beyond the far clip: outside the depth range, so not drawn.
    EXPECT_GT(Project(viewProjection, {0, 0, 250}).z, 1);
}

TEST(ProjectionMatrix, DegenerateCamerasGiveFiniteMatrices) {
    const glm::mat4 m = render::ProjectionMatrix(0, 0, 0, 0);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(m[c][r]));
    }
}

struct FogCase {
    const char* name;
    engine::FogMode mode;
    bool on;
    float start, end, density, distance, amount;
};

class FogAmountTest : public ::testing::TestWithParam<FogCase> {};

TEST_P(FogAmountTest, MatchesTheFogMode) {
    const FogCase& c = GetParam();
    engine::RenderState state;
    state.fog = c.on;
    state.fogMode = c.mode;
    state.fogStartDistance = c.start;
    state.fogEndDistance = c.end;
    state.fogDensity = c.density;
    EXPECT_NEAR(render::FogAmount(state, c.distance), c.amount, 1e-4f);
}

using engine::FogMode;
INSTANTIATE_TEST_SUITE_P(
    Modes, FogAmountTest,
    ::testing::Values(FogCase{"Off", FogMode::Linear, false, 0, 10, 0, 50, 0},
                      FogCase{"LinearBeforeStart", FogMode::Linear, true, 20, 120, 0, 5, 0},
                      FogCase{"LinearHalfway", FogMode::Linear, true, 20, 120, 0, 70, 0.5f},
                      FogCase{"LinearPastEnd", FogMode::Linear, true, 20, 120, 0, 500, 1},
                      FogCase{"LinearNoSpanBefore", FogMode::Linear, true, 50, 50, 0, 49, 0},
                      FogCase{"LinearNoSpanAt", FogMode::Linear, true, 50, 50, 0, 50, 1},
                      FogCase{"Exponential", FogMode::Exponential, true, 0, 0, 0.02f, 50, 1 - std::exp(-1.0f)},
                      FogCase{"ExponentialSquared", FogMode::ExponentialSquared, true, 0, 0, 0.02f, 50,
                              1 - std::exp(-1.0f)},
                      FogCase{"ExponentialSquaredNear", FogMode::ExponentialSquared, true, 0, 0, 0.02f, 10,
                              1 - std::exp(-0.04f)},
                      FogCase{"NoDensity", FogMode::ExponentialSquared, true, 0, 0, 0, 1000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChaseFixture : ::testing::Test {
    render::ChaseCamera chase;
};

TEST_F(ChaseFixture, StartsBehindAndAboveTheCarLookingAtIt) {
    const render::CameraPose pose = chase.Follow({0, 0, 10}, engine::Euler(0, 90, 0), 1.0f / 60);
    // Heading east: the camera stands west of the car.
    EXPECT_NEAR(pose.position.x, -chase.distance, 1e-4f);
    EXPECT_NEAR(pose.position.y, chase.height, 1e-4f);
    EXPECT_NEAR(pose.position.z, 10, 1e-4f);
    const Vector3 forward = pose.rotation * engine::kVectorForward;
    EXPECT_GT(forward.x, 0.9f);
    EXPECT_LT(forward.y, 0);  // looks down a little onto the car
}

TEST_F(ChaseFixture, EasesTowardTheCarAtTheSameRateWhateverTheFrameLength) {
    chase.Follow({0, 0, 0}, engine::kIdentity, 0);
    render::ChaseCamera other = chase;
    // The car jumps 10 m ahead (less than the snap distance): half a second later the camera
    // is partway there, neither still nor arrived.
    for (int i = 0; i < 30; ++i) chase.Follow({0, 0, 10}, engine::kIdentity, 1.0f / 60);
    for (int i = 0; i < 15; ++i) other.Follow({0, 0, 10}, engine::kIdentity, 1.0f / 30);
    const float z = chase.pose().position.z + chase.distance;
    EXPECT_GT(z, 1);
    EXPECT_LT(z, 9.9f);
    EXPECT_NEAR(chase.pose().position.z, other.pose().position.z, 1e-3f);
    for (int i = 0; i < 600; ++i) chase.Follow({0, 0, 10}, engine::kIdentity, 1.0f / 60);
    EXPECT_NEAR(chase.pose().position.z, 10 - chase.distance, 1e-3f);
}

TEST_F(ChaseFixture, SnapsAfterATeleportAndIgnoresTheCarsRoll) {
    chase.Follow({0, 0, 0}, engine::kIdentity, 0);
    chase.Follow({500, 0, 0}, engine::kIdentity, 1.0f / 60);
    EXPECT_NEAR(chase.pose().position.x, 500, 1e-3f);
    // Upside down but still heading north: the view stays upright behind it.
    render::ChaseCamera rolled;
    const render::CameraPose pose = rolled.Follow({0, 0, 0}, engine::Euler(0, 0, 180), 0);
    EXPECT_NEAR(pose.position.z, -rolled.distance, 1e-3f);
    EXPECT_GT((pose.rotation * engine::kVectorUp).y, 0.9f);
    // Nose straight down: no heading, so it keeps the heading it had.
    rolled.Follow({0, 0, 0}, engine::Euler(90, 0, 0), 0);
    EXPECT_TRUE(std::isfinite(rolled.pose().position.x));
    EXPECT_NEAR(rolled.pose().position.z, -rolled.distance, 1e-3f);
}

}  // namespace
