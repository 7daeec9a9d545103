/*
 * Exercises worlds, single-instance rules, scene loads, templates, events and application focus.
 * Constructing a World makes it current, and WorldLocal values are looked up in the current world,
 * so what a test reads depends on which world was made or stepped last. The tests of the entry
 * points make a second world current on purpose and check that a call on an object of the first
 * runs there and then restores the caller's. The scene and event tests use Ref to see whether an
 * object is still alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/application.h"
#include "platform/event.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::Routine;
using engine::InstanceRule;
using engine::Ref;
using engine::World;
using engine::WorldLocal;

// Competes for the instance slot when it wakes and keeps the outcome in `holds`, so a test can
// tell the winner from the loser. Each Rule makes a separate class with a slot of its own, so the
// three aliases below do not get in each other's way.
template <InstanceRule Rule>
struct Shared : Component {
    static WorldLocal<Ref<Shared>> Instance;
    bool holds = false;
    void Awake() override { holds = engine::ClaimInstance(Instance, this, Rule); }
};
template <InstanceRule Rule>
WorldLocal<Ref<Shared<Rule>>> Shared<Rule>::Instance;

using FirstKeeps = Shared<InstanceRule::FirstKeeps>;
using NewestTakes = Shared<InstanceRule::NewestTakes>;
using FirstSurvives = Shared<InstanceRule::FirstSurvivesLoads>;

WorldLocal<int> counter{7};

TEST(Worlds, TwoWorldsKeepSeparateInstancesClocksAndState) {
    World a;
    auto* inA = a.CreateObject("a")->AddComponent<FirstKeeps>();
    // b does not exist yet, so this writes a's counter. The value 1 is read back further down,
    // once a is current again.
    counter = 1;
    World b;  // becomes current
    EXPECT_FALSE(FirstKeeps::Instance.get()) << "b has its own, empty slot";
    EXPECT_EQ(counter.get(), 7) << "class-wide state starts from its initial value in each world";
    auto* inB = b.CreateObject("b")->AddComponent<FirstKeeps>();
    EXPECT_EQ(FirstKeeps::Instance.get().get(), inB);

    // Step makes its world current and leaves it so, which is why the reads that follow see a's
    // slot, counter and clock without any scope.
    a.Step(0.5);
    EXPECT_EQ(FirstKeeps::Instance.get().get(), inA);
    EXPECT_EQ(counter.get(), 1);
    EXPECT_FLOAT_EQ(engine::Time::time(), 0.5f);
    b.Step(0.25);
    EXPECT_FLOAT_EQ(engine::Time::time(), 0.25f);
    EXPECT_EQ(FirstKeeps::Instance.get().get(), inB);
    // b was stepped last, so the zero scale lands on b's clock. Stepping a by 1.0 then takes its
    // time from 0.5 to the full 1.5.
    engine::Time::SetTimeScale(0);
    a.Step(1.0);
    EXPECT_FLOAT_EQ(engine::Time::time(), 1.5f) << "b's time scale does not reach a";
}

// Takes the class-wide instance from every hook that game code reaches through an entry
// point, and notes which world was current there.
struct Claimer : Component {
    static WorldLocal<Ref<Claimer>> Instance;
    // A plain static shared by all worlds, unlike Instance, so it can still be read after the
    // current world has been switched back.
    static inline World* lastSeen = nullptr;
    void Claim() {
        // Writes the slot of whichever world is current, so a hook that ran in the wrong world
        // would leave its trace in that world.
        Instance = this;
        lastSeen = World::Current();
    }
    // Claims and finishes without suspending, so a single resume is enough and no Step is needed.
    Routine ClaimNow() {
        Claim();
        co_return;
    }
    void Awake() override { Claim(); }
    void OnEnable() override { Claim(); }
    void OnApplicationFocus(bool) override { Claim(); }
    // Notes the world without claiming, so the destroy case is judged by lastSeen and has no
    // claimer to compare.
    void OnDestroy() override { lastSeen = World::Current(); }
};
WorldLocal<Ref<Claimer>> Claimer::Instance;

// Makes `world` current while read() runs. The result is computed before the scope object is
// destroyed, and the plain auto return type hands it back by value, so no reference into the
// world's slot escapes.
template <class F>
auto InWorld(World& world, F&& read) {
    engine::detail::CurrentWorldScope scope(world);
    return read();
}

struct EntryPointCase {
    const char* name;
    // Runs with world a current; returns the object the entry point is called on.
    GameObject* (*setUp)(World& a);
    // Runs with world b current; returns the claimer that should hold a's instance (null when
    // the entry point destroys it).
    Claimer* (*call)(World& a, GameObject* o);
};

// The lambdas capture nothing, which lets them convert to the function pointers of EntryPointCase.
// Those that return a bare nullptr need the written or cast pointer type, because std::nullptr_t
// as the return type would prevent that conversion. Where no object is needed, setUp returns null
// and the call works on the world.
const EntryPointCase kEntryPoints[] = {
    {"AddComponent", [](World& a) { return a.CreateObject("o"); },
     [](World&, GameObject* o) { return o->AddComponent<Claimer>(); }},
    {"World::CreateObject", [](World&) -> GameObject* { return nullptr; },
     [](World& a, GameObject*) { return a.CreateObject("o")->AddComponent<Claimer>(); }},
    {"CreateObject under a parent", [](World& a) { return a.CreateObject("parent"); },
     [](World&, GameObject* o) { return engine::CreateObject("child", &o->transform())->AddComponent<Claimer>(); }},
    {"Build", [](World&) -> GameObject* { return nullptr; },
     [](World& a, GameObject*) {
         Claimer* made = nullptr;
         // The free CreateObject takes no world, so it depends on Build making a current while the
         // callback runs; otherwise the object would end up in b.
         a.Build([&] { made = engine::CreateObject("o")->AddComponent<Claimer>(); });
         return made;
     }},
    {"Instantiate under a parent", [](World& a) { return a.CreateObject("parent"); },
     [](World&, GameObject* o) {
         // The builder runs inside Instantiate, and the parent is the one thing here that leads to
         // world a.
         engine::Template t("T", [](GameObject& root) { root.AddComponent<Claimer>(); });
         return engine::Instantiate(t, &o->transform())->GetComponent<Claimer>();
     }},
    {"SetActive wakes",
     [](World& a) {
         GameObject* o = a.CreateObject("o");
         // Deactivating first leaves the waking to the SetActive(true) in the call. On an active
         // object that call would change nothing and no hook would run.
         o->SetActive(false);
         o->AddComponent<Claimer>();
         return o;
     },
     [](World&, GameObject* o) {
         o->SetActive(true);
         return o->GetComponent<Claimer>();
     }},
    {"SetParent out of an inactive parent",
     [](World& a) {
         GameObject* parent = a.CreateObject("parent");
         parent->SetActive(false);
         // The object is active itself but held inactive by its parent. Moving it to the root
         // makes it active in the hierarchy, and that is what must wake the claimer.
         GameObject* o = a.CreateObject("o", &parent->transform());
         o->AddComponent<Claimer>();
         return o;
     },
     [](World&, GameObject* o) {
         o->transform().SetParent(nullptr);
         return o->GetComponent<Claimer>();
     }},
    {"SetEnabled",
     [](World& a) {
         GameObject* o = a.CreateObject("o");
         // The claimer has already woken when it is disabled, so enabling it again in the call has
         // to reach OnEnable for a claim to be made.
         o->AddComponent<Claimer>()->SetEnabled(false);
         return o;
     },
     [](World&, GameObject* o) {
         o->GetComponent<Claimer>()->SetEnabled(true);
         return o->GetComponent<Claimer>();
     }},
    {"StartRoutine",
     [](World& a) {
         GameObject* o = a.CreateObject("o");
         o->AddComponent<Claimer>();
         return o;
     },
     [](World&, GameObject* o) {
         auto* c = o->GetComponent<Claimer>();
         // The routine's body must run inside StartRoutine. If it ran as soon as ClaimNow() is
         // called, b would still be current, and if it waited for a frame, nothing here would step
         // a.
         c->StartRoutine(c->ClaimNow());
         return c;
     }},
    {"SetApplicationFocus",
     [](World& a) {
         a.CreateObject("o")->AddComponent<Claimer>();
         return static_cast<GameObject*>(nullptr);
     },
     [](World& a, GameObject*) {
         a.SetApplicationFocus(false);
         // FindObjectOfType takes no world, so the lookup needs a to be current; b holds no
         // claimer.
         return InWorld(a, [] { return engine::FindObjectOfType<Claimer>(); });
     }},
    {"Button::Click",
     [](World& a) {
         GameObject* o = a.CreateObject("o");
         auto* c = o->AddComponent<Claimer>();
         // The handler runs inside Click, so its claim shows which world a button's subscribers
         // find current.
         o->AddComponent<engine::Button>()->onClick.Subscribe(*c, [c] { c->Claim(); });
         return o;
     },
     [](World&, GameObject* o) {
         o->GetComponent<engine::Button>()->Click();
         return o->GetComponent<Claimer>();
     }},
    {"DestroyImmediate",
     [](World& a) {
         GameObject* o = a.CreateObject("o");
         o->AddComponent<Claimer>();
         return o;
     },
     [](World&, GameObject* o) {
         engine::DestroyImmediate(o);
         // Null makes the test skip the checks that would use the claimer, which no longer exists.
         return static_cast<Claimer*>(nullptr);
     }},
};

TEST(Worlds, EveryEntryPointRunsInItsOwnWorldAndGivesTheCallersBack) {
    for (const EntryPointCase& c : kEntryPoints) {
        SCOPED_TRACE(c.name);
        World a;
        GameObject* o = c.setUp(a);
        World b;  // current from here on
        // The hooks that ran in setUp may already have claimed a's slot and set lastSeen to a.
        // Both are cleared, since a call that ran no hook could otherwise pass on what setUp left
        // behind.
        InWorld(a, [] { Claimer::Instance = nullptr; });
        Claimer::lastSeen = nullptr;

        Claimer* expected = c.call(a, o);
        EXPECT_EQ(World::Current(), &b) << "the caller's world is current again";
        EXPECT_EQ(Claimer::lastSeen, &a);
        // Read with b current, so this is b's slot, the one a hook would fill if it ran in the
        // caller's world.
        EXPECT_FALSE(Claimer::Instance.get()) << "nothing was claimed in b";
        if (expected) {
            EXPECT_EQ(InWorld(a, [] { return Claimer::Instance.get().get(); }), expected);
            EXPECT_EQ(&expected->gameObject().world(), &a);
        }
    }
}

TEST(Instances, FirstLiveOneKeepsIt) {
    World w;
    auto* first = w.CreateObject("1")->AddComponent<FirstKeeps>();
    auto* second = w.CreateObject("2")->AddComponent<FirstKeeps>();
    EXPECT_TRUE(first->holds);
    EXPECT_FALSE(second->holds);
    engine::Destroy(&first->gameObject());
    // The Step lets the destruction be carried out. The slot then reads as null although nobody
    // cleared it, and that lets the third one claim it.
    w.Step(0.016);
    EXPECT_FALSE(FirstKeeps::Instance.get()) << "a destroyed instance reads as missing";
    auto* third = w.CreateObject("3")->AddComponent<FirstKeeps>();
    EXPECT_TRUE(third->holds);
}

TEST(Instances, NewestTakesIt) {
    World w;
    w.CreateObject("1")->AddComponent<NewestTakes>();
    auto* second = w.CreateObject("2")->AddComponent<NewestTakes>();
    EXPECT_EQ(NewestTakes::Instance.get().get(), second);
}

TEST(Instances, FirstSurvivesSceneLoadsAndDuplicatesDestroyThemselves) {
    World w;
    // Both scenes create a copy of their own, so the one made by "garage" wakes while the one from
    // "menu" still holds the slot.
    w.RegisterScene(0, "menu", [] { engine::CreateObject("ads")->AddComponent<FirstSurvives>(); });
    w.RegisterScene(1, "garage", [] { engine::CreateObject("ads")->AddComponent<FirstSurvives>(); });
    w.OpenScene(0);
    // A Ref turns false once its target is destroyed, so it can be tested after the load, which a
    // raw pointer could not.
    Ref<FirstSurvives> first = FirstSurvives::Instance.get();
    ASSERT_TRUE(first);
    engine::SceneManager::LoadScene(1);
    w.Step(0.016);
    // The duplicate appears at the end of the first Step, when the load happens. The second leaves
    // a frame for its destruction before the objects are counted.
    w.Step(0.016);
    EXPECT_TRUE(first) << "kept across the load";
    EXPECT_EQ(FirstSurvives::Instance.get(), first);
    EXPECT_EQ(engine::FindObjectsOfType<FirstSurvives>().size(), 1u) << "the scene's duplicate destroyed itself";
    EXPECT_EQ(engine::SceneManager::GetActiveScene().buildIndex, 1);
}

TEST(Scenes, LoadAtTheEndOfTheFrameKeepsOnlyPersistentObjects) {
    World w;
    w.RegisterScene(0, "menu", [] {
        engine::CreateObject("menu object");
        GameObject* keeper = engine::CreateObject("keeper");
        engine::CreateObject("keeper child", &keeper->transform());
        // Only the parent is marked. The child has to survive the load as part of its hierarchy,
        // which the check on keeperChild confirms.
        engine::DontDestroyOnLoad(keeper);
    });
    w.RegisterScene(2, "city", [] { engine::CreateObject("city object"); });
    w.OpenScene(0);
    Ref<GameObject> menuObject = GameObject::Find("menu object");
    Ref<GameObject> keeperChild = GameObject::Find("keeper child");
    ASSERT_TRUE(menuObject);
    engine::SceneManager::LoadScene(2);
    EXPECT_EQ(engine::SceneManager::GetActiveScene().buildIndex, 0) << "not before the frame ends";
    w.Step(0.016);
    EXPECT_EQ(engine::SceneManager::GetActiveScene().buildIndex, 2);
    EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "city");
    EXPECT_FALSE(menuObject);
    EXPECT_TRUE(keeperChild);
    EXPECT_NE(GameObject::Find("city object"), nullptr);
}

TEST(Templates, InstantiateBuildsAFreshHierarchyAndWakesItWhenComplete) {
    struct NeedsChild : Component {
        bool sawChild = false;
        // The builder adds this component before it creates the wheel, so the lookup succeeds only
        // if Awake is held back until the builder has finished.
        void Awake() override { sawChild = transform().Find("wheel") != nullptr; }
    };
    World w;
    engine::Template car("Car", [](GameObject& root) {
        root.AddComponent<NeedsChild>();
        engine::CreateObject("wheel", &root.transform())->transform().SetLocalPosition({1, 0, 2});
    });
    w.RegisterResource("Car", car);
    GameObject* parent = w.CreateObject("parent");
    parent->transform().SetPosition({10, 0, 0});
    GameObject* a = engine::Instantiate(engine::Resources::Load("Car"), {0, 1, 0}, engine::kIdentity, &parent->transform());
    GameObject* b = engine::Instantiate(car, {5, 0, 5}, engine::Euler(0, 90, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->GetComponent<NeedsChild>()->sawChild);
    EXPECT_EQ(a->transform().parent(), &parent->transform());
    EXPECT_NEAR(a->transform().position().y, 1, 1e-5);
    // The local position (1, 0, 2) turned 90 degrees about y becomes (2, 0, -1). Added to b's
    // position (5, 0, 5), that gives (7, 0, 4).
    engine::Vector3 wheel = b->transform().Find("wheel")->position();
    EXPECT_NEAR(wheel.x, 7, 1e-4) << "rotated 90 degrees about y, local z=2 points along +x";
    EXPECT_NEAR(wheel.z, 4, 1e-4);
    // An unregistered name gives a template that tests false.
    EXPECT_FALSE(engine::Resources::Load("Missing"));
}

TEST(Events, HandlerMayUnsubscribeWhileRaised) {
    engine::Event<int> e;
    std::vector<int> seen;
    // Declared ahead of the handlers because the first one captures both by reference; `second`
    // gets its value after that handler is in place, but before anything is raised.
    engine::EventToken first, second;
    first = e.Subscribe([&](int v) {
        seen.push_back(v);
        e.Unsubscribe(first);
        e.Unsubscribe(second);
    });
    second = e.Subscribe([&](int v) { seen.push_back(v * 10); });
    e.Raise(1);
    // Both handlers are gone by now, so this adds nothing. Had the second still run in the first
    // raise, `seen` would also hold 10.
    e.Raise(2);
    EXPECT_EQ(seen, (std::vector<int>{1})) << "second was removed before its turn";
    EXPECT_FALSE(e.HasListeners());
}

// A class-wide event, as the game's PingUpdated.
WorldLocal<engine::Event<int>> pinged;

// Subscribes to the current world's event in one of two ways, and either must end with the
// component: with itself as the handler's owner, or through the `kept` member, which unsubscribes
// when it is destroyed. Both handlers capture `this`, so neither may outlive it.
struct PingListener : Component {
    std::vector<int> heard;
    engine::Subscription kept;
    bool byToken = false;
    void Awake() override {
        if (byToken) {
            kept = pinged->Listen([this](int v) { heard.push_back(v); });
        } else {
            pinged->Subscribe(*this, [this](int v) { heard.push_back(v); });
        }
    }
};

TEST(Events, HandlersOfComponentsDestroyedWithTheirSceneAreDropped) {
    for (bool byToken : {false, true}) {
        SCOPED_TRACE(byToken ? "Subscription token" : "owner");
        World w;
        Ref<PingListener> listener;
        w.RegisterScene(1, "city", [&] {
            auto* l = engine::CreateObject("listener")->AddComponent<PingListener>();
            l->byToken = byToken;  // a builder sets fields before Awake
            listener = l;
        });
        w.RegisterScene(0, "menu", [] {});
        w.OpenScene(1);
        pinged->Raise(1);
        ASSERT_TRUE(listener);
        EXPECT_EQ(listener->heard, (std::vector<int>{1}));
        // OpenScene switches within the call, unlike SceneManager::LoadScene, so the listener
        // already reads as gone before the next Step.
        w.OpenScene(0);
        ASSERT_FALSE(listener);
        w.Step();  // frees the destroyed scene's memory
        pinged->Raise(2);  // a dangling handler would write into freed memory here
        EXPECT_FALSE(pinged->HasListeners());
    }
}

TEST(Events, OwnerDestroyedByAnEarlierHandlerIsSkippedInTheSameRaise) {
    World w;
    GameObject* first = w.CreateObject("first");
    GameObject* second = w.CreateObject("second");
    engine::Event<> e;
    std::vector<std::string> ran;
    e.Subscribe(*first, [&] {
        ran.push_back("first");
        // The second owner goes while the raise is under way and its handler is already
        // subscribed. The ownerless handler still has its turn, so a skipped handler does not end
        // the raise.
        engine::DestroyImmediate(second);
    });
    e.Subscribe(*second, [&] { ran.push_back("second"); });
    e.Subscribe([&] { ran.push_back("ownerless"); });
    e.Raise();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "ownerless"}));
}

TEST(Events, SubscriptionUnsubscribesWhenItGoesAndMayOutliveItsEvent) {
    int calls = 0;
    // Declared outside the event's block so that it is destroyed after the event. The Reset at the
    // end therefore acts on a subscription whose event no longer exists.
    engine::Subscription outlives;
    {
        engine::Event<int> e;
        {
            engine::Subscription scoped = e.Listen([&](int) { ++calls; });
            EXPECT_TRUE(scoped);
            e.Raise(1);
        }
        e.Raise(2);
        EXPECT_EQ(calls, 1) << "gone with its subscription";
        engine::Subscription moved = e.Listen([&](int) { ++calls; });
        // The registration passes to `outlives`. The next raise takes the count from 1 to 2, so
        // the handler is called once, neither lost nor doubled by the move.
        outlives = std::move(moved);
        e.Raise(3);
        EXPECT_EQ(calls, 2) << "a moved subscription still listens";
    }
    EXPECT_FALSE(outlives) << "its event is gone";
    outlives.Reset();
}

TEST(Events, ACopyOfAnEventStartsWithoutSubscribers) {
    // Each world's class-wide event is a copy of its initial value.
    World a;
    int heardInA = 0;
    pinged->Subscribe([&](int) { ++heardInA; });
    World b;
    // `pinged` now means b's event, so the raise does not reach the handler that was subscribed
    // while a was current.
    pinged->Raise(1);
    EXPECT_EQ(heardInA, 0);
    EXPECT_FALSE(pinged->HasListeners());
}

struct FocusNotes : Component {
    std::vector<bool> heard;
    void OnApplicationFocus(bool hasFocus) override { heard.push_back(hasFocus); }
};

TEST(Application, FocusLostAndRegainedReachActiveComponentsThenSubscribers) {
    World w;
    auto* active = w.CreateObject("active")->AddComponent<FocusNotes>();
    GameObject* sleeping = w.CreateObject("sleeping");
    sleeping->SetActive(false);
    auto* inactive = sleeping->AddComponent<FocusNotes>();
    auto* disabled = w.CreateObject("disabled")->AddComponent<FocusNotes>();
    disabled->SetEnabled(false);
    std::vector<std::string> order;
    engine::Application::focusChanged().Subscribe([&](bool hasFocus) {
        // The number of changes the component has heard, taken inside the subscriber, proves the
        // order: it is already 1 at the first event and 2 at the second, so components are told
        // before subscribers.
        order.push_back(std::string(hasFocus ? "event true" : "event false") + " after " +
                        std::to_string(active->heard.size()));
    });

    EXPECT_TRUE(engine::Application::isFocused());
    w.SetApplicationFocus(false);
    EXPECT_FALSE(engine::Application::isFocused());
    w.SetApplicationFocus(false);  // no change, no events
    w.SetApplicationFocus(true);
    EXPECT_TRUE(engine::Application::isFocused());
    EXPECT_EQ(active->heard, (std::vector<bool>{false, true}));
    EXPECT_TRUE(inactive->heard.empty());
    EXPECT_TRUE(disabled->heard.empty());
    EXPECT_EQ(order, (std::vector<std::string>{"event false after 1", "event true after 2"}));
}

}  // namespace
