#pragma once
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/event.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/scene.h"

// The vehicle kit: cars on the engine's wheels, their damage, and the list of a scene's cars.
// Types of the kit live in the global namespace, like the rest of the game's types.

class CarController;

// What a car is asked to do in one physics step.
struct CarInput {
    float throttle = 0;  // -1 (backwards) .. 1
    float brake = 0;     // 0 .. 1
    float steer = 0;     // -1 (left) .. 1 (right)
    bool handbrake = false;
};

// Something that drives a car instead of the player's input (an autopilot). Implement it on a
// component and set it as the car's `driver`.
class CarDriver {
public:
    virtual ~CarDriver() = default;
    virtual CarInput GetCarInput(const CarController& car) = 0;
};

struct CarWheel {
    engine::Ref<engine::WheelCollider> wheelCollider;
    bool drive = false;      // receives the engine's torque
    bool steer = false;      // turns with the steering
    bool handbrake = false;  // locked by the handbrake
};

struct TorquePoint {
    float rpm = 0;
    float torque = 0;  // N·m
};

// Torque curve and gearbox; shifts by itself between the forward gears.
struct CarEngine {
    std::vector<TorquePoint> torqueCurve{{1000, 160}, {2500, 210}, {4000, 240}, {5500, 230}, {6500, 200}, {7200, 0}};
    float idleRpm = 900;
    float maxRpm = 7000;
    std::vector<float> gearRatios{3.3f, 2.1f, 1.5f, 1.15f, 0.95f, 0.8f};
    float reverseRatio = 3.2f;
    float finalDrive = 3.5f;
    float shiftUpRpm = 6200;
    float shiftDownRpm = 2600;

    // Linear between the curve's points, 0 above maxRpm, the first point's torque below it.
    float TorqueAt(float rpm) const;
};

// Drives a car: an object with a Rigidbody, its colliders and WheelCollider children. Reads the
// player's input ("Vertical", "Horizontal", Space for the handbrake) unless a driver is set;
// with a GameController in the scene only its player car listens to the player.
class CarController : public engine::Component {
public:
    std::vector<CarWheel> wheels;
    CarEngine carEngine;
    float maxSteerAngle = 32;  // degrees at a standstill
    float highSpeedSteerAngle = 14;  // degrees at 40 m/s and above
    float brakeTorque = 2200;  // per wheel at full brake, N·m
    float handbrakeTorque = 5000;  // per handbrake wheel, N·m

    // Assists, each 0 (off) to 1 (full).
    float driftHelpIntensity = 0;  // holds slides: steers the slide, keeps speed under throttle, stops spins
    float absStrength = 0;         // releases brakes on wheels that lock
    float tcsStrength = 0;         // cuts drive torque on wheels that spin

    engine::Ref<CarDriver> driver;

    engine::Rigidbody* rigidbody() const { return body.get(); }
    // Forward speed in m/s (negative while reversing).
    float forwardSpeed() const;
    int currentGear() const { return gear; }  // -1 reverse, 1 and up forward
    float engineRpm() const { return rpm; }
    const CarInput& lastInput() const { return input; }

    void Awake() override;
    void OnDisable() override;
    void FixedUpdate() override;

private:
    CarInput ReadInput();
    // drivePush: 0 .. 1, how much of the slide push the driver's throttle asks for.
    void ApplyDriftHelp(float drivePush);

    engine::Ref<engine::Rigidbody> body;
    CarInput input;
    int gear = 1;
    float rpm = 0;
    float shiftCooldown = 0;
};

// What one hit did to a car.
struct DamageRecord {
    engine::Vector3 damageForce{0};  // the hit's impulse on the car, N·s
    engine::Vector3 point{0};        // where it hit, world space
    engine::Vector3 normal{0};       // the contact normal, pointing into the car
    float massFactor = 1;            // 1000 kg / the car's mass: lighter cars dent deeper
    float damageMultiplier = 1;      // the controller's deformationMultiplier at the time
};

// Marks a child of a damageable car as a part that comes off under a strong hit nearby: it is
// unparented and gets a rigid body of its own until the car is restored.
class DetachablePart : public engine::Component {
public:
    float detachImpulse = 6000;  // N·s of a hit within reach
    float mass = 15;
    float reach = 1.2f;  // metres from the hit point

    bool isDetached() const { return detached; }

private:
    friend class DamageController;
    bool detached = false;
    engine::Ref<engine::Transform> originalParent;
    engine::Vector3 originalLocalPosition{0};
    engine::Quaternion originalLocalRotation{1, 0, 0, 0};
    engine::Ref<engine::Rigidbody> ownBody;
    float massTaken = 0;  // what the car's body lost when the part came off
};

// Marks a child of a damageable car as a part that wears under hits nearby (a lamp, a mirror):
// each hit within reach takes health, and once none is left the part breaks and its renderers
// go dark, until the car is restored.
class DamageablePart : public engine::Component {
public:
    float maxHealth = 100;
    float healthPerImpulse = 0.006f;  // per N·s of a hit, before the deformation multiplier
    float reach = 1.2f;  // metres from the hit point

    float health() const { return std::max(0.0f, maxHealth - damageTaken); }
    bool isBroken() const { return broken; }

private:
    friend class DamageController;
    float damageTaken = 0;
    bool broken = false;
    std::vector<engine::Ref<engine::Renderer>> darkened;
};

// Marks a child of a damageable car as a part that gives way under hits nearby without coming
// off (a bonnet, a door): it is pushed along the hit by as much as the body dents at the hit,
// less with distance, up to its limit, and tilted with it, until the car is restored.
class MovablePart : public engine::Component {
public:
    float maxOffset = 0.15f;  // metres from its place
    float maxAngle = 12;  // degrees of tilt at the full offset
    float reach = 1.5f;  // metres from the hit point to the part's origin

    bool isMoved() const { return moved; }
    // Metres from its place, in its parent's space.
    float offset() const { return glm::length(pushed); }

private:
    friend class DamageController;
    bool moved = false;
    engine::Vector3 pushed{0};
    engine::Vector3 originalLocalPosition{0};
    engine::Quaternion originalLocalRotation{1, 0, 0, 0};
};

// Dents a car's meshes where it is hit and tells who listens. Put it on the car's root.
class DamageController : public engine::Component {
public:
    engine::Event<const DamageRecord&> OnDamage;

    float damageThreshold = 1500;  // smallest impulse (N·s) that counts as a hit
    float deformationMultiplier = 1;
    float deformationRadius = 0.7f;  // metres around the hit that give way
    float maxDeformation = 0.3f;  // deepest dent of any vertex, metres
    float deformationPerImpact = 0.02f;  // dent depth per m/s of velocity change, before the multipliers
    bool moveWhileRestoring = true;  // Restore lifts the car and sets it upright
    bool restoreMeshesSmoothly = true;  // Restore eases the vertices back instead of at once
    bool recalculateNormals = true;
    float restoreSpeed = 1.5f;  // fraction of the dent undone per second when smooth
    float restoreLift = 0.5f;  // metres

    // Undoes all damage with the options above: dents over time (or at once), parts at once.
    void Restore();
    // Undoes all damage at once and for good switches off moving and smooth restoring; the car
    // is neither lifted nor turned.
    void ForceMPRestore();
    bool isRestoring() const { return restoring; }
    // Metres the most dented vertex has moved from its place.
    float deepestDent() const;
    float initialMass() const { return startMass; }

    // Applies a hit as if a collision had delivered it.
    void TakeHit(engine::Vector3 impulse, engine::Vector3 point, engine::Vector3 normal);

    void Awake() override;
    void Update() override;
    void OnCollisionEnter(const engine::Collision& collision) override;

private:
    struct DeformedMesh {
        engine::Ref<engine::MeshFilter> filter;
        std::vector<engine::Vector3> original;
        std::vector<engine::Vector3> originalNormals;
    };
    void CaptureMeshes();
    void Deform(engine::Vector3 point, engine::Vector3 direction, float depth);
    void DetachParts(engine::Vector3 point, float impulse);
    void WearParts(engine::Vector3 point, float impulse);
    void MoveParts(engine::Vector3 point, engine::Vector3 direction, float depth);
    void RestoreParts();
    void MeshesChanged(DeformedMesh& mesh);
    void FinishRestore();

    std::vector<DeformedMesh> meshes;
    std::vector<engine::Ref<DetachablePart>> detachedParts;
    float startMass = 0;
    bool captured = false;
    bool restoring = false;
};

// The scene's cars: the player's car and every car spawned. Selecting a car (at start, or the
// next one) raises OnPlayerCarSelected.
class GameController : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<GameController>> Instance;
    // The scene's controller, or null. Before any controller has woken (a spawner built ahead
    // of it in the scene) it is the scene's first one, which takes the instance there and then.
    static GameController* Find();

    engine::Ref<CarController> playerCar;
    std::vector<engine::Ref<CarController>> cars;
    engine::Event<CarController&> OnPlayerCarSelected;

    // Makes `car` the player's car (adding it to the list if needed) and raises the event.
    void SelectCar(CarController& car);
    // The next live car in the list after the player's, wrapping around.
    void SelectNextCar();
    // Index of the car in `cars`, or -1.
    int IndexOf(const CarController& car) const;

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    bool started = false;
};
