#include <algorithm>
#include <cmath>

#include "platform/input.h"
#include "platform/time.h"
#include "platform/vehicle.h"

using engine::Vector3;

namespace {

constexpr float kDriveEfficiency = 0.9f;
constexpr float kShiftPause = 0.4f;  // seconds between two shifts
// Below this forward speed a backward throttle reverses instead of braking.
constexpr float kReverseSpeed = 1.0f;
// Drift help: slide angle (degrees) it lets the car reach, and how hard it holds it.
constexpr float kDriftHoldAngle = 55;
constexpr float kDriftHoldGain = 6;    // rad/s² per radian beyond the hold angle
constexpr float kDriftRateGain = 3;    // 1/s against a slide that is still opening
constexpr float kDriftPush = 3.5f;     // m/s² along the slide at full throttle, which scrubs speed otherwise

float SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
    return std::atan2(glm::dot(axis, glm::cross(from, to)), glm::dot(from, to));
}

}  // namespace

float CarEngine::TorqueAt(float engineRpm) const {
    if (torqueCurve.empty() || engineRpm > maxRpm) return 0;
    if (engineRpm <= torqueCurve.front().rpm) return torqueCurve.front().torque;
    for (std::size_t i = 1; i < torqueCurve.size(); ++i) {
        const TorquePoint& a = torqueCurve[i - 1];
        const TorquePoint& b = torqueCurve[i];
        if (engineRpm <= b.rpm) {
            float t = b.rpm > a.rpm ? (engineRpm - a.rpm) / (b.rpm - a.rpm) : 1;
            return a.torque + (b.torque - a.torque) * t;
        }
    }
    return torqueCurve.back().torque;
}

void CarController::Awake() {
    body = GetComponent<engine::Rigidbody>();
    if (!wheels.empty()) return;
    // Without a wheel list: front wheels steer, rear wheels drive and take the handbrake.
    for (engine::WheelCollider* w : GetComponentsInChildren<engine::WheelCollider>(true)) {
        bool front = transform().InverseTransformPoint(w->transform().position()).z > 0;
        wheels.push_back(CarWheel{engine::Ref<engine::WheelCollider>(w), !front, front, !front});
    }
}

void CarController::OnDisable() {
    // A car that is not driven rolls freely.
    for (CarWheel& w : wheels) {
        if (!w.wheelCollider) continue;
        w.wheelCollider->motorTorque = 0;
        w.wheelCollider->brakeTorque = 0;
        w.wheelCollider->steerAngle = 0;
    }
    input = CarInput{};
}

float CarController::forwardSpeed() const {
    if (!body) return 0;
    return glm::dot(body->velocity(), transform().forward());
}

CarInput CarController::ReadInput() {
    if (CarDriver* d = driver.get()) return d->GetCarInput(*this);
    GameController* game = GameController::Instance.get().get();
    if (game && game->playerCar.get() != this) return CarInput{};
    CarInput in;
    in.throttle = engine::Input::GetAxis("Vertical");
    in.steer = engine::Input::GetAxis("Horizontal");
    in.handbrake = engine::Input::GetKey(engine::KeyCode::Space);
    return in;
}

void CarController::FixedUpdate() {
    if (!body) body = GetComponent<engine::Rigidbody>();
    if (!body) return;
    input = ReadInput();
    float throttle = std::clamp(input.throttle, -1.0f, 1.0f);
    float brake = std::clamp(input.brake, 0.0f, 1.0f);
    float steer = std::clamp(input.steer, -1.0f, 1.0f);
    float dt = engine::Time::fixedDeltaTime();
    float speed = forwardSpeed();

    // A backward throttle brakes while the car still rolls forward, then reverses.
    float drive = 0;
    if (throttle > 0) {
        if (speed < -kReverseSpeed) {
            brake = std::max(brake, throttle);
        } else {
            drive = throttle;
            if (gear <= 0) gear = 1;
        }
    } else if (throttle < 0) {
        if (speed > kReverseSpeed) {
            brake = std::max(brake, -throttle);
        } else {
            drive = -throttle;
            gear = -1;
        }
    }

    float spin = 0;
    int driven = 0;
    for (const CarWheel& w : wheels) {
        if (!w.drive || !w.wheelCollider) continue;
        spin += std::abs(w.wheelCollider->rpm());
        ++driven;
    }
    spin = driven > 0 ? spin / static_cast<float>(driven) : 0;
    int forwardGears = static_cast<int>(carEngine.gearRatios.size());
    auto ratioOf = [&](int g) {
        if (g < 0) return carEngine.reverseRatio;
        if (g == 0 || forwardGears == 0) return 0.0f;
        return carEngine.gearRatios[static_cast<std::size_t>(std::min(g, forwardGears) - 1)];
    };
    // The gearbox sees the drive wheels: a spinning wheel at the limiter shifts up too.
    shiftCooldown = std::max(0.0f, shiftCooldown - dt);
    if (gear > 0 && shiftCooldown <= 0) {
        float rpmNow = spin * ratioOf(gear) * carEngine.finalDrive;
        if (rpmNow > carEngine.shiftUpRpm && gear < forwardGears) {
            ++gear;
            shiftCooldown = kShiftPause;
        } else if (rpmNow < carEngine.shiftDownRpm && gear > 1) {
            --gear;
            shiftCooldown = kShiftPause;
        }
    }
    float ratio = ratioOf(gear) * carEngine.finalDrive;
    rpm = std::max(carEngine.idleRpm, spin * ratio);
    float wheelTorque = carEngine.TorqueAt(rpm) * drive * ratio * kDriveEfficiency;
    if (gear < 0) wheelTorque = -wheelTorque;
    int handbrakeDriven = 0;
    for (const CarWheel& w : wheels) handbrakeDriven += (w.drive && w.handbrake && w.wheelCollider) ? 1 : 0;

    float highSpeed = std::clamp(std::abs(speed) / 40.0f, 0.0f, 1.0f);
    float steerLimit = maxSteerAngle + (highSpeedSteerAngle - maxSteerAngle) * highSpeed;
    float traction = std::clamp(tcsStrength, 0.0f, 1.0f);
    float antiLock = std::clamp(absStrength, 0.0f, 1.0f);
    for (CarWheel& w : wheels) {
        engine::WheelCollider* wc = w.wheelCollider.get();
        if (!wc) continue;
        engine::WheelHit hit;
        bool grounded = wc->GetGroundHit(hit);
        wc->steerAngle = w.steer ? steer * steerLimit : 0;

        float motor = 0;
        if (w.drive && driven > 0 && !(input.handbrake && w.handbrake)) {
            int sharing = input.handbrake ? driven - handbrakeDriven : driven;
            motor = sharing > 0 ? wheelTorque / static_cast<float>(sharing) : 0;
            // Traction control: the more a wheel spins beyond its grip peak, the more it is cut.
            float peak = std::max(wc->forwardFriction.extremumSlip, 1e-3f);
            if (grounded && traction > 0 && hit.forwardSlip * (motor >= 0 ? 1 : -1) > peak) {
                float excess = std::clamp((std::abs(hit.forwardSlip) - peak) / peak, 0.0f, 1.0f);
                motor *= 1 - traction * excess;
            }
        }
        wc->motorTorque = motor;

        float brakeNow = brake * brakeTorque;
        // Anti-lock: a wheel sliding beyond its grip peak under braking gets its brake eased.
        float peak = std::max(wc->forwardFriction.extremumSlip, 1e-3f);
        if (grounded && antiLock > 0 && brakeNow > 0 && std::abs(hit.forwardSlip) > peak &&
            hit.forwardSlip * speed < 0) {
            brakeNow *= 1 - antiLock;
        }
        if (input.handbrake && w.handbrake) brakeNow = std::max(brakeNow, handbrakeTorque);
        wc->brakeTorque = brakeNow;
    }
    // Only the engine keeps a slide going: lifting off or braking lets the tyres end it.
    ApplyDriftHelp(drive * (1 - brake));
}

void CarController::ApplyDriftHelp(float drivePush) {
    float help = std::clamp(driftHelpIntensity, 0.0f, 1.0f);
    if (help <= 0) return;
    bool grounded = false;
    for (const CarWheel& w : wheels) grounded = grounded || (w.wheelCollider && w.wheelCollider->isGrounded());
    if (!grounded) return;
    Vector3 up = transform().up();
    Vector3 velocity = body->velocity();
    Vector3 planar = velocity - up * glm::dot(velocity, up);
    float speed = glm::length(planar);
    if (speed < 3) return;
    Vector3 forward = transform().forward();
    forward -= up * glm::dot(forward, up);
    if (glm::length(forward) < 1e-4f) return;
    forward = glm::normalize(forward);
    float slide = SignedAngle(forward, planar, up);  // radians; + when moving to the right of the nose
    float size = std::abs(slide);
    if (size < glm::radians(8.0f) || size > glm::radians(150.0f)) return;
    float sign = slide > 0 ? 1.0f : -1.0f;

    // Keep the slide going: sideways sliding scrubs speed that a drift needs.
    float push = help * drivePush * kDriftPush * std::sin(std::min(size, 1.5707963f));
    body->AddForce(planar / speed * push, engine::ForceMode::Acceleration);

    // Hold the angle: beyond the hold angle, and while the slide still opens, turn the nose
    // back toward the direction of travel (an automatic counter-steer).
    float yawRate = glm::dot(body->angularVelocity(), up);
    float beyond = std::max(0.0f, size - glm::radians(kDriftHoldAngle));
    float opening = std::max(0.0f, -sign * yawRate);
    float correction = help * (kDriftHoldGain * beyond + kDriftRateGain * opening * (size / 1.5707963f));
    body->AddTorque(up * (sign * correction), engine::ForceMode::Acceleration);
}
