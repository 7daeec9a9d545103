/*
 * Checks the chase camera against whole scenes: render::FollowLocalCar moves the main camera
 * behind the local player's car and returns true, or returns false and leaves the camera alone
 * when there is no such car. A ChaseCamera keeps state from call to call, so each test passes one
 * and the same object throughout.
 */
#include <gtest/gtest.h>

#include "content/blocks.h"
#include "content/city_world.h"
#include "player/player_game_object.h"
#include "render/follow.h"
#include "render/view.h"

namespace {

using engine::Vector3;

TEST(FollowLocalCar, TheMainCameraRidesBehindTheLocalCarAsItDrives) {
    CityWorld city(std::nullopt, /*autopilot=*/true);
    render::ChaseCamera chase;
    city.Frame();
    const Vector3 start = PlayerGameObject::Instance.get()->transform().position();
    for (int frame = 0; frame < 64 * 6; ++frame) {
        city.Frame();
        // The chase advances once per city frame and by the same time step, so camera and car stay
        // in step.
        ASSERT_TRUE(render::FollowLocalCar(city.world, chase, static_cast<float>(CityWorld::kFrame)));
    }
    city.world.MakeCurrent();
    engine::Ref<PlayerGameObject> car = PlayerGameObject::Instance.get();
    ASSERT_TRUE(car);
    ASSERT_TRUE(car->IsPlayerSelf);  // the other player in the room is not followed
    engine::Camera* camera = engine::Camera::main();
    ASSERT_NE(camera, nullptr);
    const Vector3 at = car->transform().position();
    const Vector3 eye = camera->transform().position();
    Vector3 heading = car->transform().forward();
    // The car's pitch must not count in the distance behind it, so the heading is flattened and
    // brought back to length 1.
    heading.y = 0;
    heading = glm::normalize(heading);
    EXPECT_GT(glm::distance(at, start), 10);  // it has driven off, and the camera came along
    // Behind the car along its heading, above it, and looking at it.
    EXPECT_GT(glm::dot(at - eye, heading), chase.distance * 0.5f);
    EXPECT_GT(eye.y, at.y + 1);
    EXPECT_LT(glm::distance(eye, at), chase.distance * 2);
    EXPECT_LT(engine::Angle(camera->transform().forward(), at - eye), 20);
}

TEST(FollowLocalCar, WithoutALocalCarTheSceneCameraStaysWhereItIs) {
    TestWorld test;
    test.world.MakeCurrent();
    engine::GameObject* camera = content::AddMainCamera({1, 50, -20}, 30);
    // Read back rather than worked out from the 30 above: the test needs no more than that nothing
    // turns the camera.
    const engine::Quaternion turned = camera->transform().rotation();
    render::ChaseCamera chase;
    EXPECT_FALSE(render::FollowLocalCar(test.world, chase, 1.0f / 60));
    EXPECT_EQ(camera->transform().position(), Vector3(1, 50, -20));
    EXPECT_EQ(camera->transform().rotation(), turned);
    EXPECT_FALSE(chase.following());
}

TEST(FollowLocalCar, ACarTakenOutOfTheSceneIsNoLongerFollowed) {
    CityWorld city;
    render::ChaseCamera chase;
    city.RunFor(1);
    ASSERT_TRUE(render::FollowLocalCar(city.world, chase, 1.0f / 60));
    city.world.MakeCurrent();
    // Taken after a successful follow, so it is the chase camera's own placing that has to survive
    // the refused call.
    const Vector3 placed = engine::Camera::main()->transform().position();
    PlayerGameObject::Instance.get()->gameObject().SetActive(false);
    EXPECT_FALSE(render::FollowLocalCar(city.world, chase, 1.0f / 60));
    EXPECT_FALSE(chase.following());
    EXPECT_EQ(engine::Camera::main()->transform().position(), placed);
}

}  // namespace
