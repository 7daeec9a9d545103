/*
 * Runs real stock cars, or hand-made contacts, into roadside objects in a small physics world and
 * checks what breaks, what remains and what the chaos manager pays. PropWorld supplies the ground,
 * two cars and the manager. Its Prop helper sets an object up before it wakes, and Drive then
 * steps the world so that trigger and collision events arrive as they would in play. HealthWorld
 * and JointWorld extend it with a prop that has hit points and with objects held by breakable
 * joints. Plants and props ignore cars during the first second of game time, so most tests that
 * drive into them call WaitOutTheStart first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "challenges/bush_destructable.h"
#include "challenges/bush_splush.h"
#include "challenges/chaos_manager.h"
#include "challenges/destructable_health.h"
#include "challenges/destructable_prop.h"
#include "challenges/physics_joint_setup.h"
#include "platform/physics.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "support/test_world.h"
#include "vehicle/stock_car.h"

namespace {

// A power of two, so a frame's length is exact in binary and 64 frames add up to exactly one
// second.
constexpr double kFrame = 1.0 / 64.0;

// Tags what a template made, so a test can count it.
struct Broken : engine::Component {};
struct Effect : engine::Component {};

// The template puts a marker component on the root it builds, so Count can find instances by type.
// The flag is captured by value because the callback runs later, when the template is
// instantiated.
engine::Template Tagged(const char* name, bool effect = false) {
    return engine::Template(name, [effect](engine::GameObject& root) {
        if (effect) root.AddComponent<Effect>();
        else root.AddComponent<Broken>();
    });
}

// Inactive objects count by default, so a broken version that was prepared but not yet swapped in
// is included. Use ActiveBroken to see only those that have appeared.
int Count(bool effect = false, bool includeInactive = true) {
    return effect ? static_cast<int>(engine::FindObjectsOfType<Effect>(includeInactive).size())
                  : static_cast<int>(engine::FindObjectsOfType<Broken>(includeInactive).size());
}

int ActiveBroken() { return Count(false, false); }

// Flat ground, the kit's game controller with a stock car as the player's (at x = 0, facing
// +z), another stock car at x = 10, and a chaos manager bound to the player's car.
struct PropWorld : TestWorld {
    GameController* game = nullptr;
    StockCar player;
    StockCar other;
    // Stays null when the world is built without a manager.
    ChaosManager* chaos = nullptr;
    // Common parent of the test objects. Broken versions are expected to end up here too, beside
    // the object they replace.
    engine::GameObject* props = nullptr;

    explicit PropWorld(bool withManager = true) {
        world.Build([&] {
            auto* ground = engine::CreateObject("Ground");
            ground->transform().SetPosition({0, -0.5f, 0});
            ground->AddComponent<engine::BoxCollider>()->size = {400, 1, 400};
            game = engine::CreateObject("Game Controller")->AddComponent<GameController>();
            player = BuildStockCar(*engine::CreateObject("Player Car"));
            auto* otherRoot = engine::CreateObject("Other Car");
            otherRoot->transform().SetPosition({10, 0, 0});
            other = BuildStockCar(*otherRoot);
            // The game controller is given its cars inside the Build callback, before the world
            // takes its first step.
            game->playerCar = player.controller;
            game->cars = {player.controller, other.controller};
            props = engine::CreateObject("Props");
            if (withManager) chaos = engine::CreateObject("Chaos")->AddComponent<ChaosManager>();
        });
        // Four frames are 0.0625 s, enough for the manager to find the player's body yet far
        // inside the first second, when plants and props do not react.
        for (int i = 0; i < 4; ++i) world.Step(kFrame);
        if (withManager) {
            EXPECT_TRUE(chaos->playerRB);
        }
    }

    // A 1 m trigger-to-be box on the ground, set up by `setup` before it wakes.
    template <class T, class F>
    T* Prop(engine::Vector3 at, F setup) {
        // A raw pointer that dangles once the prop destroys itself. Tests that outlive the prop
        // keep an engine::Ref or the game object instead.
        T* prop = nullptr;
        world.Build([&] {
            auto* object = engine::CreateObject("Prop", &props->transform());
            // The box is 1 m high, so raising its centre by 0.5 rests it on the ground, whose top
            // is at y = 0.
            object->transform().SetPosition(at + engine::Vector3(0, 0.5f, 0));
            // Added solid. A component that wants a trigger has to switch it over itself, which
            // the plant test checks.
            object->AddComponent<engine::BoxCollider>();
            prop = object->AddComponent<T>();
            setup(*prop);
        });
        return prop;
    }
    template <class T>
    T* Prop(engine::Vector3 at) {
        return Prop<T>(at, [](T&) {});
    }

    // Holds the cars still until game time 1 has passed.
    void WaitOutTheStart() {
        while (engine::Time::time() < 1.05f) Drive(player, 0, 1);
    }
    // Pushes `car` forward at `speed` for `frames` frames.
    void Drive(StockCar& car, float speed, int frames) {
        for (int i = 0; i < frames; ++i) {
            // The velocity is set again every frame, so friction, gravity or a collision cannot
            // slow the car for long. Distance is speed times frames / 64: 8 m/s for 90 frames
            // covers about 11 m, past props at z = 5 and z = 7.
            car.body->SetVelocity(car.body->transform().forward() * speed);
            world.Step(kFrame);
        }
    }
    // Needs a world built with a manager, since it reads through chaos without a check.
    float Gained() const { return chaos->gainedScore; }
};

// ---- the car search ----

struct SearchCase {
    // The rows fit one rule: the car is found when searchId is below maxSearchDepth. So {2, 1}
    // succeeds, while {1, 1}, {0, 0} and {-3, 0} fail.
    int maxSearchDepth;
    int searchId;
    bool found;
};

TEST(CarSearch, ACarColliderNestedDeepBelowTheCarIsFoundOnceTheSearchMayRun) {
    const SearchCase cases[] = {
        {1, 0, true}, {5, 0, true}, {50, 0, true}, {0, 0, false}, {-3, 0, false}, {1, 1, false}, {2, 1, true},
    };
    TestWorld w;
    CarController* car = nullptr;
    engine::Collider* deep = nullptr;
    engine::Collider* stray = nullptr;
    w.world.Build([&] {
        auto* root = engine::CreateObject("Car");
        root->AddComponent<engine::Rigidbody>();
        car = root->AddComponent<CarController>();
        engine::Transform* at = &root->transform();
        // Each pass parents the new object to the last one, so the collider ends up five levels
        // below the car. A depth of 1 must still find the car, so the limit does not count levels
        // of the hierarchy.
        for (const char* name : {"Body", "Frame", "Front", "Bumper", "Plate"}) at = &engine::CreateObject(name, at)->transform();
        deep = at->gameObject().AddComponent<engine::BoxCollider>();
        // Has no car above it, so the search must return null whatever the depth.
        stray = engine::CreateObject("Lamp post")->AddComponent<engine::BoxCollider>();
    });
    for (const SearchCase& c : cases) {
        // The plant is a bare object attached to nothing, so the search has to work from its
        // arguments and MaxSearchDepth alone.
        BushSplush plant;
        plant.MaxSearchDepth = c.maxSearchDepth;
        EXPECT_EQ(plant.FindCarController(&deep->transform(), c.searchId), c.found ? car : nullptr)
            << c.maxSearchDepth << " " << c.searchId;
        EXPECT_EQ(plant.FindCarController(&stray->transform(), c.searchId), nullptr);
    }
}

TEST(CarSearch, WithNoSearchDepthNoCarBreaksAnything) {
    PropWorld w;
    w.WaitOutTheStart();
    // The depth is set in the setup callback so that it is in place before the plant wakes. The
    // Ref turns false if the plant is destroyed, which lets the test check survival before it
    // reads any field.
    engine::Ref<BushSplush> plant = w.Prop<BushSplush>({0, 0, 5}, [](BushSplush& p) { p.MaxSearchDepth = 0; });
    engine::Ref<DestructableProp> prop =
        w.Prop<DestructableProp>({0, 0, 7}, [](DestructableProp& p) { p.MaxSearchDepth = 0; });
    w.Drive(w.player, 8, 90);
    ASSERT_TRUE(plant && prop);
    EXPECT_FALSE(plant->destroyed);
    EXPECT_FALSE(prop->destroyed);
    EXPECT_EQ(w.Gained(), 0);
}

// ---- plants and props under real cars ----

TEST(Plants, ACarFlattensAPlantOnceAndScoresIt) {
    PropWorld w;
    w.WaitOutTheStart();
    auto* plant = w.Prop<BushSplush>({0, 0, 5});
    // Kept because the plant component is destroyed by the drive and its pointer must not be used
    // afterwards, while the game object survives.
    engine::GameObject* object = &plant->gameObject();
    // Prop added a solid box, so the plant itself must have turned it into a trigger on waking.
    EXPECT_TRUE(object->GetComponent<engine::Collider>()->isTrigger);
    w.Drive(w.player, 8, 90);
    ASSERT_EQ(object->GetComponent<BushSplush>(), nullptr);  // the component goes, the plant stays
    EXPECT_NEAR(object->transform().localScale().y, 0.15f, 1e-6);
    EXPECT_EQ(object->transform().localScale().x, 1);
    EXPECT_FLOAT_EQ(w.Gained(), 3 * w.chaos->rewardMultiplier);
    EXPECT_TRUE(object->GetComponent<engine::Collider>()->isTrigger);
}

TEST(Plants, NothingIsSquashedOrBrokenInTheFirstSecondButBushesSwapAtOnce) {
    PropWorld w;
    // All three stand in the player's car from the start.
    engine::Ref<BushSplush> plant = w.Prop<BushSplush>({0, 0, 0});
    engine::Ref<DestructableProp> prop =
        w.Prop<DestructableProp>({0.4f, 0, 0.5f}, [](DestructableProp& p) { p._destroyedTemplate = Tagged("Broken prop"); });
    // Built by hand rather than through Prop, because the bush's box is made a trigger here before
    // its component is added.
    engine::GameObject* bush = nullptr;
    w.world.Build([&] {
        bush = engine::CreateObject("Bush", &w.props->transform());
        bush->transform().SetPosition({-0.4f, 0.5f, -0.5f});
        bush->AddComponent<engine::BoxCollider>()->isTrigger = true;
        bush->AddComponent<BushDestructable>()->destroyedTemplate = Tagged("Broken bush");
    });
    engine::Ref<engine::GameObject> bushRef(bush);
    // The prop's broken version may already exist, but it is inactive and so is not counted.
    EXPECT_EQ(ActiveBroken(), 0);
    // Guards the premise of the test: if setup ever took a second or more, the checks below would
    // no longer cover the start period.
    ASSERT_LT(engine::Time::time(), 1);
    w.Drive(w.player, 0, 4);
    ASSERT_TRUE(plant && prop);
    EXPECT_FALSE(plant->destroyed);
    EXPECT_FALSE(prop->destroyed);
    EXPECT_FALSE(bushRef);              // swapped
    EXPECT_EQ(ActiveBroken(), 1);       // the bush's broken version, moved up to the props
    EXPECT_EQ(w.Gained(), 0);
    EXPECT_EQ(w.chaos->lastValidTime, 0);  // no reward: no streak either
}

TEST(Plants, ABushWithoutABrokenVersionStaysAsDecoration) {
    PropWorld w;
    auto* bush = w.Prop<BushDestructable>({0, 0, 0});
    // Watches the object rather than the component, since only the component is expected to go.
    engine::Ref<engine::GameObject> object(&bush->gameObject());
    w.Drive(w.player, 0, 4);
    EXPECT_TRUE(object);
    EXPECT_EQ(object->GetComponent<BushDestructable>(), nullptr);
}

TEST(Props, APropBrokenByAnotherCarSwapsButPaysNothing) {
    PropWorld w;
    w.WaitOutTheStart();
    auto* theirs = w.Prop<DestructableProp>({10, 0, 5}, [](DestructableProp& p) { p._destroyedTemplate = Tagged("Broken"); });
    engine::GameObject* theirsObject = &theirs->gameObject();
    // One broken version exists before any contact, but inactive: a prop prepares it on waking and
    // only switches it on when it breaks.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(ActiveBroken(), 0);
    w.Drive(w.other, 8, 90);
    // By default a broken prop is flattened to a twentieth of its height and loses its collider,
    // but its object stays, so the raw object pointer is still valid here.
    EXPECT_EQ(theirsObject->GetComponent<DestructableProp>(), nullptr);
    EXPECT_EQ(theirsObject->GetComponent<engine::Collider>(), nullptr);
    EXPECT_NEAR(theirsObject->transform().localScale().y, 0.05f, 1e-6);
    EXPECT_EQ(ActiveBroken(), 1);
    EXPECT_EQ(w.Gained(), 0);

    // With splush off the whole object is removed instead of flattened, hence the Ref on the next
    // line. It has no broken version either, and must still pay when the player's car hits it.
    auto* mine = w.Prop<DestructableProp>({0, 0, 5}, [](DestructableProp& p) { p.splush = false; });
    engine::Ref<engine::GameObject> mineObject(&mine->gameObject());
    w.Drive(w.player, 8, 90);
    EXPECT_FALSE(mineObject);  // removed
    EXPECT_FLOAT_EQ(w.Gained(), 5 * w.chaos->rewardMultiplier);
}

TEST(Props, TheBrokenVersionIsPreparedBesideThePropScaledByItsScaleLength) {
    PropWorld w;
    auto* prop = w.Prop<DestructableProp>({3, 0, 3}, [](DestructableProp& p) {
        p._destroyedTemplate = Tagged("Broken");
        // The scale is set before the prop wakes, because that is when the broken version is made
        // and sized.
        p.transform().SetLocalScale({1, 2, 2});
    });
    ASSERT_TRUE(prop->destroyedGO);
    EXPECT_FALSE(prop->destroyedGO->activeSelf());
    EXPECT_EQ(prop->destroyedGO->transform().parent(), prop->transform().parent());
    EXPECT_EQ(prop->destroyedGO->transform().position(), prop->transform().position());
    EXPECT_NEAR(prop->destroyedGO->transform().localScale().x, 3, 1e-5);  // |(1, 2, 2)| = 3
}

TEST(Props, ASecondContactAfterTheBreakIsIgnored) {
    PropWorld w;
    w.WaitOutTheStart();
    // At z = 30 the parked car cannot touch it, so the two calls below are its only contacts.
    auto* prop = w.Prop<DestructableProp>({0, 0, 30}, [](DestructableProp& p) { p.splush = false; });
    engine::Collider* carCollider = w.player.controller->GetComponentInChildren<engine::Collider>();
    ASSERT_NE(carCollider, nullptr);
    // Calling the handler directly puts both contacts in one frame with no step between them, so
    // the prop still exists for the second call. Only its own record of being broken can stop a
    // second payment.
    prop->OnTriggerEnter(*carCollider);
    prop->OnTriggerEnter(*carCollider);  // before the destroy takes effect at the frame's end
    EXPECT_FLOAT_EQ(w.Gained(), 5);
}

// ---- props with hit points ----

engine::Collision Hit(float impulse, engine::Vector3 at = {2, 0, 3}) {
    // Only the impulse and one contact point are filled in. The impulse keeps its sign, so a test
    // can pass a negative one to show that its length is what matters.
    engine::Collision c;
    c.impulse = {0, 0, impulse};
    c.contacts.push_back({at, {0, 0, -1}, 0, nullptr, nullptr});
    return c;
}

struct HealthWorld : PropWorld {
    DestructableHealth* prop = nullptr;
    // Outlives the prop: it turns false once a burst has removed the object, when the prop pointer
    // can no longer be used.
    engine::Ref<engine::GameObject> object;

    HealthWorld() {
        // There is no wait for the first second here, because hits on a prop with hit points count
        // from the start.
        prop = Prop<DestructableHealth>({2, 0, 3}, [](DestructableHealth& p) {
            p.DamageTemplate = Tagged("Dust", true);
            p.DestroyedTemplate = Tagged("Wreck");
        });
        object = &prop->gameObject();
    }
};

struct HealthCase {
    // Damage is the impulse's length / 50, taken from a starting health of 1000. 5050 / 50 = 101
    // leaves 899. The effect needs more than 100 damage, so 5000 / 50 = 100 shows none.
    float impulse;
    float healthAfter;
    int effects;
};

TEST(PropHealth, EachHitTakesAFiftiethOfItsImpulseAndOnlyAStrongOneShowsAnEffect) {
    const HealthCase cases[] = {
        {5000, 900, 0},    // exactly the threshold: no effect
        {5050, 899, 1},    // 101 hit points: one
        {-5050, 899, 1},   // the impulse's length counts
        {0, 1000, 0},
    };
    for (const HealthCase& c : cases) {
        // A fresh world for each row, so health is full again and no effect from an earlier row is
        // counted.
        HealthWorld w;
        w.prop->OnCollisionEnter(Hit(c.impulse));
        EXPECT_FLOAT_EQ(w.prop->health, c.healthAfter) << c.impulse;
        EXPECT_EQ(Count(true), c.effects) << c.impulse;
        EXPECT_EQ(w.Gained(), 0);
        if (c.effects) {
            auto* effect = engine::FindObjectOfType<Effect>();
            EXPECT_EQ(effect->transform().position(), engine::Vector3(2, 1, 3));  // raised by 1
            EXPECT_EQ(effect->transform().localScale(), engine::Vector3(1));
            w.world.RunFor(2.1, kFrame);
            EXPECT_EQ(Count(true), 0) << "the effect goes after 2 s";
        }
    }
}

TEST(PropHealth, APropBurstsOnceItsDamageReachesItsHealthAndPays300) {
    HealthWorld w;
    // Nine hits of 100 leave 100 health. Unlike DestructableProp, this prop makes its wreck only
    // on bursting, so even the count that includes inactive objects is 0.
    for (int i = 0; i < 9; ++i) w.prop->OnCollisionEnter(Hit(5000));
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(w.object);
    w.prop->OnCollisionEnter(Hit(5000));  // exactly 0 left: bursts, the effect at normal size
    // The prop can still be read after bursting because its removal waits for the frame to end,
    // and no step has run yet.
    EXPECT_EQ(w.prop->health, 0);
    EXPECT_TRUE(w.prop->hasBurst());
    EXPECT_EQ(Count(), 1);
    // A hit of exactly 100 shows no effect of its own, so this one comes from the burst.
    EXPECT_EQ(Count(true), 1);
    EXPECT_EQ(engine::FindObjectOfType<Effect>()->transform().localScale(), engine::Vector3(1));
    EXPECT_FLOAT_EQ(w.Gained(), 72 * w.chaos->rewardMultiplier);
    auto* wreck = engine::FindObjectOfType<Broken>();
    // The wreck takes the prop's own position, whose centre is 0.5 above the ground, not the
    // contact point at y = 0.
    EXPECT_EQ(wreck->transform().position(), engine::Vector3(2, 0.5f, 3));

    // Another step's collision before the prop is gone pays and wrecks nothing more.
    w.prop->OnCollisionEnter(Hit(9000));
    EXPECT_EQ(Count(), 1);
    EXPECT_FLOAT_EQ(w.Gained(), 72 * w.chaos->rewardMultiplier);
    // The step ends the frame, which is when the pending removal happens.
    w.world.Step(kFrame);
    EXPECT_FALSE(w.object);
}

TEST(PropHealth, ABurstBelowZeroShowsTheBigEffect) {
    HealthWorld w;
    // 60000 / 50 = 1200 damage against 1000 health leaves -200. Ending below zero, rather than
    // exactly at it, is what selects the larger effect.
    w.prop->OnCollisionEnter(Hit(60000));
    EXPECT_LT(w.prop->health, 0);
    EXPECT_EQ(engine::FindObjectOfType<Effect>()->transform().localScale(), engine::Vector3(1.9f));
}

TEST(PropHealth, AnyCollisionCountsAndWithoutAManagerThePropStillBursts) {
    // With no manager chaos is null, so this test must not call Gained.
    PropWorld w(false);
    auto* prop = w.Prop<DestructableHealth>({0, 0, 6}, [](DestructableHealth& p) {
        // Low enough that an impulse of 1000 bursts it, since 1000 / 50 = 20.
        p.health = 20;
        p.DestroyedTemplate = Tagged("Wreck");
    });
    // Solid, so the car really hits it.
    engine::Ref<engine::GameObject> object(&prop->gameObject());
    w.Drive(w.player, 10, 60);
    EXPECT_FALSE(object);
    EXPECT_EQ(Count(), 1);
}

// ---- objects on breakable joints ----

struct JointWorld : PropWorld {
    PhysicsJointSetup* Held(engine::Vector3 at, engine::Vector3 scale = engine::Vector3(1), int angleLimit = 0) {
        PhysicsJointSetup* held = nullptr;
        world.Build([&] {
            auto* object = engine::CreateObject("Sign", &props->transform());
            // A unit box centred at 1.5 has its underside 1 m above the ground, so nothing but its
            // joint holds it up.
            object->transform().SetPosition(at + engine::Vector3(0, 1.5f, 0));
            object->transform().SetLocalScale(scale);
            object->AddComponent<engine::BoxCollider>();
            held = object->AddComponent<PhysicsJointSetup>();
            // Set before the component wakes, because the joint is configured from it at that
            // point.
            held->angleLimit = angleLimit;
        });
        return held;
    }
};

TEST(JointProps, AUnitScaledObjectWeighs173AndHoldsThreeHundredTimesThat) {
    JointWorld w;
    PhysicsJointSetup* held = w.Held({30, 0, 30});
    // Mass is 100 times the length of the scale: |(1, 1, 1)| = 1.732 gives 173.2, and the break
    // force is 300 times that, about 51962.
    EXPECT_NEAR(held->mass, 173.205f, 1e-3);
    ASSERT_TRUE(held->rb);
    EXPECT_FLOAT_EQ(held->rb->mass(), held->mass);
    EXPECT_FLOAT_EQ(held->rb->drag(), 0.1f);
    EXPECT_FLOAT_EQ(held->rb->angularDrag(), 0.2f);
    ASSERT_TRUE(held->joint);
    // No connected body means the object is anchored to the world itself.
    EXPECT_FALSE(held->joint->connectedBody);
    EXPECT_NEAR(held->joint->breakForce, 300 * 173.205f, 0.5f);
    EXPECT_EQ(held->joint->breakTorque, held->joint->breakForce);
    using Motion = engine::ConfigurableJointMotion;
    for (Motion m : {held->joint->xMotion, held->joint->yMotion, held->joint->zMotion, held->joint->angularXMotion,
                     held->joint->angularYMotion, held->joint->angularZMotion}) {
        EXPECT_EQ(m, Motion::Locked);
    }
    EXPECT_EQ(held->BreakReward(), 31);

    // Held against gravity.
    const engine::Vector3 start = held->transform().position();
    w.world.RunFor(1, kFrame);
    EXPECT_NEAR(glm::distance(held->transform().position(), start), 0, 1e-3);
}

struct ScaleCase {
    // Zeros on the other axes make the length easy to read: {0.5, 0, 0} gives 50 and {0, 1.9, 0}
    // gives 190. Both ends of the range are excluded, so lengths of exactly 0.1 and 2 fall back to
    // a mass of 100.
    engine::Vector3 scale;
    float mass;
};

TEST(JointProps, OnlyAScaleLengthBetweenATenthAndTwoScalesTheMass) {
    const ScaleCase cases[] = {
        {engine::Vector3(1), 100 * std::sqrt(3.0f)},
        {{2, 0, 0}, 100},
        {{1.5f, 1.5f, 0}, 100},      // 2.12
        {{0.1f, 0, 0}, 100},
        {{0.05f, 0, 0}, 100},
        {{0.5f, 0, 0}, 50},
        {{0, 1.9f, 0}, 190},
    };
    for (const ScaleCase& c : cases) {
        JointWorld w;
        PhysicsJointSetup* held = w.Held({30, 0, 30}, c.scale);
        EXPECT_NEAR(held->mass, c.mass, 1e-3) << c.scale.x << "," << c.scale.y << "," << c.scale.z;
    }
}

TEST(JointProps, AnObjectsOwnBodyAndJointAreKept) {
    JointWorld w;
    PhysicsJointSetup* held = nullptr;
    engine::ConfigurableJoint* own = nullptr;
    w.world.Build([&] {
        auto* object = engine::CreateObject("Barrier", &w.props->transform());
        object->AddComponent<engine::BoxCollider>();
        // A mass the setup would not arrive at itself, so finding 7 afterwards proves that the
        // body was left alone.
        object->AddComponent<engine::Rigidbody>()->SetMass(7);
        own = object->AddComponent<engine::ConfigurableJoint>();
        held = object->AddComponent<PhysicsJointSetup>();
    });
    EXPECT_EQ(held->rb->mass(), 7);
    EXPECT_EQ(held->joint.get(), own);
    // Still unbreakable and free to move, so the setup applied none of its own joint settings to a
    // joint that was already there.
    EXPECT_EQ(own->breakForce, engine::kInfinity);
    EXPECT_EQ(own->xMotion, engine::ConfigurableJointMotion::Free);
}

TEST(JointProps, AnAngleLimitLetsTheObjectTurnThatFarOnEveryAxis) {
    JointWorld w;
    PhysicsJointSetup* held = w.Held({30, 0, 30}, engine::Vector3(1), 20);
    using Motion = engine::ConfigurableJointMotion;
    const engine::ConfigurableJoint& j = *held->joint;
    EXPECT_EQ(j.xMotion, Motion::Locked);
    EXPECT_EQ(j.angularXMotion, Motion::Limited);
    EXPECT_EQ(j.angularYMotion, Motion::Limited);
    EXPECT_EQ(j.angularZMotion, Motion::Limited);
    EXPECT_EQ(j.linearLimit.limit, 20);
    EXPECT_EQ(j.linearLimit.bounciness, 0.1f);
    EXPECT_EQ(j.linearLimitSpring.spring, 100000);
    EXPECT_EQ(j.linearLimitSpring.damper, 1);
    // The X axis has separate low and high limits, so the low one must be negative to allow 20
    // degrees both ways. Y and Z each take a single limit.
    EXPECT_EQ(j.lowAngularXLimit.limit, -20);
    EXPECT_EQ(j.highAngularXLimit.limit, 20);
    EXPECT_EQ(j.angularYLimit.limit, 20);
    EXPECT_EQ(j.angularZLimit.limit, 20);

    // Turned by hand, it stops near its limit, and one without a limit does not turn at all.
    PhysicsJointSetup* fixed = w.Held({40, 0, 30});
    w.world.Step(kFrame);
    for (int i = 0; i < 64; ++i) {
        // The spin is renewed each frame because the joint takes it away. At 1 rad/s a free object
        // would turn about 57 degrees in these 64 frames, so staying under 25 shows the limit
        // working, and over 10 shows that it can turn at all.
        for (PhysicsJointSetup* h : {held, fixed}) h->rb->SetAngularVelocity({0, 1, 0});
        w.world.Step(kFrame);
    }
    EXPECT_TRUE(held->joint);
    EXPECT_TRUE(fixed->joint);
    const float turned = glm::degrees(glm::angle(held->transform().rotation()));
    EXPECT_GT(turned, 10);
    EXPECT_LT(turned, 25);
    EXPECT_LT(glm::degrees(glm::angle(fixed->transform().rotation())), 1);
}

TEST(JointProps, ABreakNearThePlayersCarScores31AndFarAwayNothing) {
    JointWorld w;
    PhysicsJointSetup* near = w.Held({0, 0, 3});
    PhysicsJointSetup* far = w.Held({0, 0, 40});
    w.world.Step(kFrame);
    for (PhysicsJointSetup* held : {near, far}) {
        // The impulse grows with mass just as the break force does, so mass cancels out: a sudden
        // change of 4000 m/s against a joint that holds 300 times the mass.
        held->rb->AddForce({0, 0, 4000 * held->mass}, engine::ForceMode::Impulse);
    }
    w.world.Step(kFrame);
    w.world.Step(kFrame);
    EXPECT_FALSE(near->joint);
    EXPECT_FALSE(far->joint);
    // Both joints broke, so the total contains one payment, for the object 3 m from the player's
    // car and not the one 40 m away.
    EXPECT_FLOAT_EQ(w.Gained(), 13 * w.chaos->rewardMultiplier);
    // Once loose, both bodies are switched to interpolated motion, whether or not the break paid.
    EXPECT_EQ(near->rb->interpolation(), engine::RigidbodyInterpolation::Interpolate);
    EXPECT_EQ(far->rb->interpolation(), engine::RigidbodyInterpolation::Interpolate);
}

}  // namespace
