/*
 * Checks a friction curve by itself, then four wheels carrying a box, against values worked out by
 * hand. Each cart test builds its own World with Ground and MakeCart and lets Steps settle the
 * cart on its springs. It then changes torque, brakes, steering, speed or height, and steps again
 * before reading the result. The settling matters because grip and ground contact depend on the
 * springs already carrying the load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/physics_scene.h"

namespace {

using engine::GameObject;
using engine::Rigidbody;
using engine::Vector3;
using engine::WheelCollider;
using engine::WheelFrictionCurve;
using engine::World;
using namespace physics_scene;

struct CurveCase {
    float slip;
    float value;
};

TEST(WheelFriction, CurveRisesToTheExtremumFallsToTheAsymptoteThenStaysFlat) {
    const WheelFrictionCurve curve{0.4f, 1.0f, 0.8f, 0.5f, 1};
    // Slip 0.2 is halfway to the peak yet expects 0.75, so a straight rise, which gives 0.5, would
    // fail. Slip 0.6 is midway between peak and asymptote and expects the mean of 1 and 0.5.
    // Negative slips mirror the positive ones.
    const CurveCase cases[] = {
        {0, 0}, {0.2f, 0.75f}, {0.4f, 1}, {0.6f, 0.75f}, {0.8f, 0.5f}, {1.5f, 0.5f}, {40, 0.5f},
        {-0.2f, -0.75f}, {-3, -0.5f},
    };
    for (const CurveCase& c : cases) EXPECT_NEAR(curve.Evaluate(c.slip), c.value, 1e-5f) << "slip " << c.slip;
    for (float s = 0.01f; s < 0.4f; s += 0.01f) EXPECT_LT(curve.Evaluate(s - 0.01f), curve.Evaluate(s));
    for (float s = 0.41f; s < 0.8f; s += 0.01f) EXPECT_GT(curve.Evaluate(s - 0.01f), curve.Evaluate(s));

    WheelFrictionCurve stiffer = curve;
    stiffer.stiffness = 2;
    // The unscaled value at slip 0.6 is 0.75, so stiffness 2 doubles it to 1.5.
    EXPECT_NEAR(stiffer.Evaluate(0.6f), 1.5f, 1e-5f);
    EXPECT_EQ(WheelFrictionCurve{}.Evaluate(0.5f), 0) << "a fresh curve gives no grip until set";
}

// A 400 kg box on four wheels, front wheels at +z.
struct Cart {
    GameObject* root = nullptr;
    Rigidbody* body = nullptr;
    std::vector<WheelCollider*> wheels;  // front left, front right, rear left, rear right
};

// Cart holds plain pointers and frees nothing, so it may be used only while the world passed in is
// alive.
Cart MakeCart(World& world, Vector3 position, float mass = 400) {
    Cart cart;
    world.Build([&] {
        cart.root = world.CreateObject("Cart");
        cart.root->transform().SetPosition(position);
        auto* box = cart.root->AddComponent<engine::BoxCollider>();
        box->size = {1.6f, 0.4f, 3};
        box->center = {0, 0.5f, 0};
        cart.body = cart.root->AddComponent<Rigidbody>();
        cart.body->SetMass(mass);
        cart.body->SetCenterOfMass({0, 0.3f, 0});
        // The outer loop takes the front axle first and the inner loop the left side first. Tests
        // index wheels by this order, for instance when steering wheels 0 and 1.
        for (float z : {1.2f, -1.2f}) {
            for (float x : {-0.7f, 0.7f}) {
                GameObject* w = world.CreateObject("Wheel", &cart.root->transform());
                w->transform().SetLocalPosition({x, 0.4f, z});
                auto* wheel = w->AddComponent<WheelCollider>();
                wheel->radius = 0.3f;
                wheel->suspensionDistance = 0.2f;
                wheel->suspensionSpring = {20000, 2500, 0.5f};
                wheel->forceAppPointDistance = 0.2f;
                cart.wheels.push_back(wheel);
            }
        }
    });
    return cart;
}

TEST(WheelColliders, SuspensionCarriesTheWeightAtItsSpringsEquilibrium) {
    World world;
    Ground(world);
    Cart cart = MakeCart(world, {0, 0.3f, 0});
    Steps(world, 150);
    float load = 400 * 9.81f / 4;
    // The springs' neutral point is half of the 0.2 travel. Each wheel carries 400 * 9.81 / 4 =
    // 981, which compresses its spring another 981 / 20000 = 0.049, about 0.149 in all. The root
    // then rests near y = -0.049, while the underside of the box, 0.3 higher, stays clear of the
    // ground.
    float compression = 0.5f * 0.2f + load / 20000;
    for (WheelCollider* w : cart.wheels) {
        engine::WheelHit hit;
        ASSERT_TRUE(w->GetGroundHit(hit));
        EXPECT_NEAR(hit.force, load, 0.03f * load);
        EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
        Vector3 centre;
        engine::Quaternion turn;
        w->GetWorldPose(centre, turn);
        EXPECT_NEAR(centre.y, 0.3f, 0.005f) << "the wheel stands on the ground";
    }
    // Wheel top sits 0.4 above the root; it is (travel - compression + radius) above the ground.
    EXPECT_NEAR(cart.root->transform().position().y, 0.2f - compression + 0.3f - 0.4f, 0.005f);
    // A cart still bouncing could pass the height check by chance; near-zero speed shows that it
    // has settled.
    EXPECT_LT(glm::length(cart.body->velocity()), 0.02f);
}

TEST(WheelColliders, MotorTorqueDrivesBrakesStopAndSteeringTurnsRight) {
    World world;
    Ground(world);
    Cart cart = MakeCart(world, {0, 0.3f, 0});
    Steps(world, 50);
    for (WheelCollider* w : cart.wheels) w->motorTorque = 150;
    Steps(world, 150);
    float speed = glm::dot(cart.body->velocity(), engine::kVectorForward);
    EXPECT_GT(speed, 5);
    // Turns per second times the rim's circumference gives the rim speed. A wheel that slips under
    // power would show a rim speed well above the cart's.
    EXPECT_NEAR(cart.wheels[0]->rpm() / 60 * 6.2831853f * 0.3f, speed, 0.1f * speed) << "rolling, not spinning";

    for (WheelCollider* w : cart.wheels) {
        w->motorTorque = 0;
        w->brakeTorque = 3000;
    }
    Steps(world, 150);
    EXPECT_LT(glm::length(cart.body->velocity()), 0.05f);
    for (WheelCollider* w : cart.wheels) EXPECT_EQ(w->rpm(), 0) << "brakes hold the wheels";

    for (WheelCollider* w : cart.wheels) {
        w->brakeTorque = 0;
        w->motorTorque = 100;
    }
    // Only the front pair steers. The cart starts facing +z, so a positive angle has to swing its
    // heading toward +x.
    cart.wheels[0]->steerAngle = cart.wheels[1]->steerAngle = 20;
    Steps(world, 150);
    Vector3 heading = cart.root->transform().forward();
    EXPECT_GT(heading.x, 0.3f) << "turned toward +x";
    EXPECT_GT(cart.root->transform().position().x, 1);
}

// Sliding sideways: the sideways curve alone decides how far the cart slides.
TEST(WheelColliders, ReplacingTheSidewaysCurveChangesGrip) {
    // Every call gets a fresh world and cart, so the runs differ only in the curve. The cart
    // starts at x = 0, which makes its final x the sliding distance.
    auto slide = [](const WheelFrictionCurve& sideways) {
        World world;
        Ground(world);
        Cart cart = MakeCart(world, {0, 0.3f, 0});
        for (WheelCollider* w : cart.wheels) w->sidewaysFriction = sideways;
        Steps(world, 50);
        cart.body->SetVelocity({8, 0, 0});
        Steps(world, 200);
        return cart.root->transform().position().x;
    };
    float grippy = slide({0.2f, 1.0f, 0.5f, 0.8f, 1});
    float slippery = slide({0.2f, 0.3f, 0.5f, 0.1f, 1});
    // Same curve as the grippy run with a tenth of the stiffness, so a longer slide can come only
    // from the scaling.
    float icy = slide({0.2f, 1.0f, 0.5f, 0.8f, 0.1f});
    EXPECT_LT(grippy, 8);
    EXPECT_GT(slippery, 2.5f * grippy);
    EXPECT_GT(icy, 2.5f * grippy) << "stiffness scales the grip";
}

TEST(WheelColliders, WheelLeavesTheGroundWhenTheBodyIsLifted) {
    World world;
    Ground(world);
    Cart cart = MakeCart(world, {0, 0.3f, 0});
    Steps(world, 30);
    EXPECT_TRUE(cart.wheels[0]->isGrounded());
    // The wheel objects now sit at y = 3.4, and travel plus radius reach 0.5 below that. The tyres
    // end at 2.9, far too high for one 0.02 step of falling to matter.
    cart.body->SetPosition({0, 3, 0});
    world.Step(0.02);
    EXPECT_FALSE(cart.wheels[0]->isGrounded());
    engine::WheelHit hit;
    EXPECT_FALSE(cart.wheels[0]->GetGroundHit(hit));
}

}  // namespace
