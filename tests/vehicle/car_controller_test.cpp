/*
 * Drives a stock car on flat ground and checks how its controller turns throttle, brake, steering
 * and handbrake into motion. A test builds a DrivingWorld, sets the tuning, attaches a script of
 * time with Drive or leaves the car to the player's axes, then advances the world and reads speed,
 * slide angle or wheel state. Tuning comparisons run one script in separate fresh worlds that
 * differ in the setting under test, so their limits are largely ratios between runs. A fixed step
 * counts as 0.02 s, so 50 steps are one second of script time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vehicle/driving_world.h"

namespace {

using engine::Vector3;

// No driver is attached here, so the Vertical axis reaches the car by the player's path. The loop
// runs at most 360 frames of 1/60 s.
TEST(CarController, FullThrottleFromThePlayerPassesFifteenMetresPerSecondWithinSixSeconds) {
    DrivingWorld d;
    d.world.input().SetAxis("Vertical", 1);
    // The value -1 means "not reached yet"; it keeps the loop running and fails the check below if
    // the car stays too slow.
    float reached = -1;
    for (int frame = 0; frame < 6 * 60 && reached < 0; ++frame) {
        d.world.Step(1.0 / 60.0);
        if (d.car.controller->forwardSpeed() > 15) reached = engine::Time::time();
    }
    EXPECT_GT(reached, 0) << "still below 15 m/s after 6 s";
    EXPECT_GE(d.car.controller->currentGear(), 2) << "the gearbox shifted up";
    EXPECT_NEAR(d.root->transform().position().x, 0, 0.1f) << "straight ahead";
}

// One unchanged input of -1 has to act as a brake while the car rolls forward and as reverse drive
// afterwards. After 20 steps (0.4 s) the car must have lost over 2 of its 10 m/s without having
// turned back; 300 more steps give it 6 s to stop and reverse.
TEST(CarController, BackwardThrottleBrakesWhileRollingThenReverses) {
    DrivingWorld d;
    d.car.body->SetVelocity({0, 0, 10});
    d.Drive([](float) { return CarInput{-1, 0, 0, false}; });
    d.Steps(20);
    EXPECT_GT(d.car.controller->forwardSpeed(), 0);
    EXPECT_LT(d.car.controller->forwardSpeed(), 8) << "brakes first";
    d.Steps(300);
    EXPECT_LT(d.car.controller->forwardSpeed(), -2) << "then drives backwards";
    EXPECT_EQ(d.car.controller->currentGear(), -1);
}

// Straight run-up, then steer hard and pull the handbrake while staying on the throttle.
CarInput DriftScript(float t) {
    CarInput in{1, 0, 0, false};
    // Steering stays at full lock from 3 s on, while the handbrake is held for just 0.6 s to break
    // the rear loose. Whether the slide lasts after that is up to the tuning.
    if (t > 3) in.steer = 1;
    if (t > 3 && t < 3.6f) in.handbrake = true;
    return in;
}

// Seconds of frames with speed above 6 and the car 27° to 100° off its direction of travel.
float SlidingSeconds(DrivingWorld& d, float seconds) {
    float sliding = 0;
    // For 9 s this gives 450 steps, each adding 0.02 s when the frame counts as a slide.
    int steps = static_cast<int>(seconds / 0.02f);
    for (int i = 0; i < steps; ++i) {
        d.Steps(1);
        float angle = d.SlideAngle();
        // The speed floor leaves out angles measured on a nearly stopped car, and the upper angle
        // limit leaves out a car that has spun round and travels backwards.
        if (d.Speed() > 6 && angle > 27 && angle < 100) sliding += 0.02f;
    }
    return sliding;
}

// All three cars follow the same script. The untuned one is the control: without it, a slide that
// the stock car also holds would pass as the work of the drift tuning.
TEST(CarController, DriftTuningHoldsASlideTheChaosTuningDoesNot) {
    DrivingWorld drift;
    ApplyDriftTuning(*drift.car.controller);
    drift.Drive(DriftScript);
    float drifted = SlidingSeconds(drift, 9);

    DrivingWorld chaos;
    ApplyChaosTuning(*chaos.car.controller);
    chaos.Drive(DriftScript);
    float slid = SlidingSeconds(chaos, 9);

    DrivingWorld untuned;
    untuned.Drive(DriftScript);
    float plain = SlidingSeconds(untuned, 9);

    EXPECT_GE(drifted, 1.0f);
    // Relative to the drift run: if that slid for 4 s, the chaos tuning may slide for less than 2
    // s.
    EXPECT_LT(slid, 0.5f * drifted);
    EXPECT_LT(plain, drifted) << "the drift tuning itself makes the slide";
    EXPECT_GT(drift.Speed(), 6) << "still moving at the end";
}

// Metres travelled from an established drift once the driver switches to `after`.
float DistanceAfterDrift(CarInput after, float help) {
    DrivingWorld d;
    ApplyDriftTuning(*d.car.controller);
    // The switch at 5 s matches the 250 steps run before measuring, so the distance covers the
    // time under the new input.
    d.Drive([after](float t) { return t < 5 ? DriftScript(t) : after; });
    d.Steps(250);
    // Set only now, after ApplyDriftTuning has put it to 1 for the run-up, so both values of
    // `help` start from the same established drift.
    d.car.controller->driftHelpIntensity = help;
    float distance = 0;
    for (int i = 0; i < 200; ++i) {
        d.Steps(1);
        // Sums the path length over 4 s rather than the displacement, since a sliding car does not
        // move in a straight line.
        distance += d.Speed() * 0.02f;
    }
    return distance;
}

// Brake and steering are both full with no throttle. The helped car may travel at most a fifth
// further than the unhelped one.
TEST(CarController, BrakingEndsADriftAsSoonAsWithoutTheDriftHelp) {
    CarInput brake{0, 1, 1, false};
    float helped = DistanceAfterDrift(brake, 1);
    float unhelped = DistanceAfterDrift(brake, 0);
    EXPECT_LT(helped, 1.2f * unhelped) << "the drift help pushed against the brakes";
}

struct DriftPushCase {
    float throttle;
    float brake;
    float share;  // of the full push
};
// The push scales with forward throttle, and braking cancels it even at full throttle: {1, 1}
// expects 0 just as {0, 1} does. Backward throttle gives no push either.
const DriftPushCase kDriftPushCases[] = {
    {1, 0, 1}, {0.5f, 0, 0.5f}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 0, 0},
};

TEST(CarController, DriftHelpPushesAlongTheSlideByTheThrottle) {
    // The same 63° slide at about 11 m/s with and without the help: the speed it adds over
    // five steps is its push, 3.5 m/s² × sin(slide) at full throttle.
    auto speedAfterSlide = [](const DriftPushCase& c, float help) {
        DrivingWorld d;
        ApplyDriftTuning(*d.car.controller);
        d.car.controller->driftHelpIntensity = help;
        d.Drive([c](float) { return CarInput{c.throttle, c.brake, 0, false}; });
        d.Steps(20);
        // Overwrites whatever speed the first 20 steps built up, so both runs enter the slide with
        // the same velocity: atan(10 / 5) is about 63° and the length about 11.2 m/s.
        d.car.body->SetVelocity({10, 0, 5});
        d.Steps(5);
        return d.Speed();
    };
    // Uses 62° instead of the starting 63°, which gives 3.5 × 0.883 × 0.1 s, about 0.31 m/s; the
    // half-throttle case therefore expects about 0.15.
    float fullPush = 3.5f * std::sin(glm::radians(62.0f)) * 5 * 0.02f;
    for (const auto& c : kDriftPushCases) {
        // Subtracting the run without help removes what engine, brakes and tyres do to the speed
        // in both runs and leaves the push.
        float pushed = speedAfterSlide(c, 1) - speedAfterSlide(c, 0);
        EXPECT_NEAR(pushed, c.share * fullPush, 0.04f) << "throttle " << c.throttle << ", brake " << c.brake;
    }
}

TEST(CarController, ReplacingTheTyreCurvesChangesCorneringGrip) {
    // The same hard turn at speed: sideways acceleration (yaw rate × speed) shows the grip.
    auto cornering = [](float stiffness) {
        DrivingWorld d;
        for (CarWheel& w : d.car.controller->wheels) {
            // The curve is copied, changed and assigned back whole, so stiffness is the only value
            // that differs from the stock tyre.
            engine::WheelFrictionCurve curve = w.wheelCollider->sidewaysFriction;
            curve.stiffness = stiffness;
            w.wheelCollider->sidewaysFriction = curve;
        }
        d.Drive([](float t) { return CarInput{t < 3 ? 1.0f : 0.3f, 0, t < 3 ? 0.0f : 1.0f, false}; });
        // The turn starts at 3 s; 175 steps end at 3.5 s, which leaves half a second for the car
        // to settle into it before the 1.5 s average.
        d.Steps(175);
        float sum = 0;
        for (int i = 0; i < 75; ++i) {
            d.Steps(1);
            sum += std::abs(d.car.body->angularVelocity().y) * d.Speed();
        }
        return sum / 75;
    };
    float road = cornering(1);
    float worn = cornering(0.4f);
    EXPECT_GT(road, 5) << "m/s²";
    EXPECT_LT(worn, 0.7f * road);
}

// Compares 400 positions and velocities for exact equality, without a tolerance, so any dependence
// on state outside the world or on unordered iteration would show up. The drift script is used
// because it takes the tyres through grip and sliding.
TEST(CarController, SameInputsGiveTheSameTrajectory) {
    auto trajectory = [] {
        DrivingWorld d;
        ApplyDriftTuning(*d.car.controller);
        d.Drive(DriftScript);
        std::vector<Vector3> path;
        for (int i = 0; i < 400; ++i) {
            d.Steps(1);
            path.push_back(d.root->transform().position());
            path.push_back(d.car.body->velocity());
        }
        return path;
    };
    EXPECT_EQ(trajectory(), trajectory());
}

TEST(CarController, TractionControlCutsWheelspin) {
    auto peakSlip = [](float tcs) {
        DrivingWorld d;
        d.car.controller->tcsStrength = tcs;
        d.Drive([](float) { return CarInput{1, 0, 0, false}; });
        float peak = 0;
        for (int i = 0; i < 200; ++i) {
            d.Steps(1);
            for (const CarWheel& w : d.car.controller->wheels) {
                engine::WheelHit hit;
                // Only driven wheels that touch the ground count. Starting the peak at 0 also
                // ignores negative slip.
                if (w.drive && w.wheelCollider->GetGroundHit(hit)) peak = std::max(peak, hit.forwardSlip);
            }
        }
        return peak;
    };
    float free = peakSlip(0);
    float controlled = peakSlip(1);
    EXPECT_GT(free, 1) << "full throttle spins the rear wheels";
    EXPECT_LT(controlled, 0.6f * free);
}

TEST(CarController, AntiLockBrakesKeepTheFrontWheelsTurningSoTheCarSteers) {
    struct Result {
        float lockedShare;
        float yaw;
    };
    auto brakeAndSteer = [](float abs) {
        DrivingWorld d;
        d.car.controller->absStrength = abs;
        // Without input until 0.5 s: 10 steps to settle, then the speed is set and 15 more steps
        // bring the time to the start of braking.
        d.Drive([](float t) { return t < 0.5f ? CarInput{} : CarInput{0, 1, 0.5f, false}; });
        d.Steps(10);
        d.car.body->SetVelocity({0, 0, 20});
        d.Steps(15);
        int locked = 0, samples = 0;
        // Stops sampling at 1 m/s, because the wheels of a standing car also have zero rpm and
        // would count as locked.
        for (int i = 0; i < 300 && d.Speed() > 1; ++i) {
            d.Steps(1);
            // Wheels 0 and 1 are the front pair; each step adds two samples.
            for (int k = 0; k < 2; ++k) locked += d.car.controller->wheels[k].wheelCollider->rpm() == 0 ? 1 : 0;
            samples += 2;
        }
        // The lower bound of 1 avoids dividing by zero if the loop never runs.
        return Result{static_cast<float>(locked) / static_cast<float>(std::max(samples, 1)),
                      engine::NormalizeAngle(d.root->transform().eulerAngles().y)};
    };
    Result locking = brakeAndSteer(0);
    Result antiLock = brakeAndSteer(1);
    EXPECT_GT(locking.lockedShare, 0.8f);
    EXPECT_LT(antiLock.lockedShare, 0.5f * locking.lockedShare);
    EXPECT_GT(antiLock.yaw, locking.yaw + 10) << "turns further while braking";
}

TEST(CarController, DisabledCarRollsFreelyAndIgnoresItsDriver) {
    DrivingWorld d;
    d.Drive([](float) { return CarInput{1, 0, 1, false}; });
    d.Steps(50);
    d.car.controller->SetEnabled(false);
    // Checked before another step, so disabling the controller must itself clear what it last
    // wrote to the wheels; otherwise the colliders would go on applying the old torque and
    // steering.
    for (const CarWheel& w : d.car.controller->wheels) {
        EXPECT_EQ(w.wheelCollider->motorTorque, 0);
        EXPECT_EQ(w.wheelCollider->brakeTorque, 0);
        EXPECT_EQ(w.wheelCollider->steerAngle, 0);
    }
    float before = d.Speed();
    d.Steps(50);
    EXPECT_LT(d.Speed(), before) << "no more drive";
    EXPECT_GT(d.Speed(), 0.5f * before) << "and no brakes: it coasts";
}

// A driver that the test drives instead of the player.
struct Autopilot : engine::Component, CarDriver {
    // Differs in sign from the player's axis in the test below, so the direction of travel tells
    // who drives.
    float throttle = 0.8f;
    CarInput GetCarInput(const CarController&) override { return CarInput{throttle, 0, 0, false}; }
};

TEST(CarController, AnAutopilotDrivesInsteadOfThePlayerAndOnlyThePlayerCarListens) {
    DrivingWorld d;
    engine::GameObject* second = nullptr;
    StockCar other;
    GameController* game = nullptr;
    d.world.Build([&] {
        second = d.world.CreateObject("Second car");
        second->transform().SetPosition({10, 0, 0});
        other = BuildStockCar(*second);
        engine::GameObject* g = d.world.CreateObject("Game");
        game = g->AddComponent<GameController>();
        // The order matters: the first car in the list becomes the player's car, and SelectNextCar
        // then moves on to the second.
        game->cars = {engine::Ref<CarController>(d.car.controller), engine::Ref<CarController>(other.controller)};
    });
    d.world.input().SetAxis("Vertical", -1);  // the player wants to reverse
    auto* pilot = d.root->AddComponent<Autopilot>();
    // The component has two bases, and the cast picks the CarDriver one.
    d.car.controller->driver = static_cast<CarDriver*>(pilot);
    d.Steps(150);
    EXPECT_EQ(game->playerCar.get(), d.car.controller);
    EXPECT_GT(d.car.controller->forwardSpeed(), 5) << "the autopilot drives the player's car forward";
    EXPECT_LT(glm::length(other.body->velocity()), 0.1f) << "a car that is not the player's ignores the player";

    // The axis is still at -1, so the second car reverses as soon as it is selected.
    game->SelectNextCar();
    d.Steps(150);
    EXPECT_LT(other.controller->forwardSpeed(), -1) << "the newly selected car listens to the player";
}

}  // namespace
