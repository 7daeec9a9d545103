/*
 * Pins down the order in which a world calls component hooks, when destroyed objects and
 * components disappear, and how hierarchy queries treat inactive objects. The lifecycle tests
 * attach a Recorder through Journal::Add, drive frames with World::Step and compare the collected
 * "label.Hook" lines with the expected sequence. Journal and label reach a Recorder through static
 * members, because Awake can run inside AddComponent, before the caller has a pointer to set
 * fields on. The destruction tests watch Ref handles turn false, and use small local components
 * that destroy objects from inside Update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/scene.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::Ref;
using engine::World;

// Records every hook it receives into a shared journal.
struct Recorder : Component {
    // Set before AddComponent, so that hooks run inside it are recorded too.
    static inline std::vector<std::string>* nextJournal = nullptr;
    static inline std::string nextLabel = "c";
    // Copied from the statics at construction, so a later Add with another label does not rename
    // recorders that already exist.
    std::vector<std::string>* journal = nextJournal;
    std::string label = nextLabel;
    void Note(const char* hook) {
        // Without a journal the hook passes silently. With label "a" and hook "Start" the line
        // reads "a.Start".
        if (journal) journal->push_back(label + "." + hook);
    }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void OnDisable() override { Note("OnDisable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDestroy() override { Note("OnDestroy"); }
};

// A component whose journal is known at Awake time: the builder sets it first.
struct Journal {
    std::vector<std::string> lines;
    // Create recorders through this method: the statics keep their last values, so a bare
    // AddComponent<Recorder>() would report under the previous label and journal.
    Recorder* Add(GameObject* o, std::string label) {
        Recorder::nextJournal = &lines;
        Recorder::nextLabel = std::move(label);
        return o->AddComponent<Recorder>();
    }
};

TEST(Lifecycle, AwakeAtCreationStartOnceBeforeFirstUpdateThenOnDestroy) {
    Journal j;  // outlives the world, whose teardown still calls hooks
    World world;
    GameObject* o = nullptr;
    world.Build([&] {
        o = world.CreateObject("car");
        j.Add(o, "a");
    });
    // Both hooks have run before any Step; Start waits for the first frame.
    EXPECT_EQ(j.lines, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));

    world.Step(0.016);
    world.Step(0.016);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.LateUpdate",
                                                 "a.Update", "a.LateUpdate"}));
    j.lines.clear();
    engine::Destroy(o);
    EXPECT_TRUE(j.lines.empty()) << "destruction waits for the end of the frame";
    // The object marked for destruction still gets this whole frame; OnDisable and then OnDestroy
    // follow its LateUpdate.
    world.Step(0.016);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
}

TEST(Lifecycle, ComponentAddedDuringUpdateStartsNextFrame) {
    struct Spawner : Component {
        Journal* j = nullptr;
        void Update() override {
            if (j) j->Add(&gameObject(), "late");
            // Makes the spawner act once. Otherwise the second Step would add another recorder and
            // its Awake and OnEnable would spoil the expected list.
            j = nullptr;
        }
    };
    Journal j;  // outlives the world, whose teardown still calls hooks
    World world;
    world.CreateObject("spawner")->AddComponent<Spawner>()->j = &j;
    world.Step(0.016);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"late.Awake", "late.OnEnable"}))
        << "no Start, Update or LateUpdate in the frame it was added";
    world.Step(0.016);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"late.Awake", "late.OnEnable", "late.Start", "late.Update",
                                                 "late.LateUpdate"}));
}

TEST(Lifecycle, InactiveObjectWakesOnFirstActivation) {
    Journal j;  // outlives the world, whose teardown still calls hooks
    World world;
    GameObject* o = world.CreateObject("hidden");
    // Has to come before the component is added: on an active object, Awake and OnEnable would run
    // at once.
    o->SetActive(false);
    j.Add(o, "h");
    world.Step(0.016);
    EXPECT_TRUE(j.lines.empty());
    o->SetActive(true);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"h.Awake", "h.OnEnable"}));
    // A second round of deactivation and activation repeats only OnDisable and OnEnable; Awake
    // belongs to the first activation.
    o->SetActive(false);
    o->SetActive(true);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"h.Awake", "h.OnEnable", "h.OnDisable", "h.OnEnable"}));
    world.Step(0.016);
    EXPECT_EQ(j.lines.back(), "h.LateUpdate");
    EXPECT_EQ(std::count(j.lines.begin(), j.lines.end(), "h.Awake"), 1);
}

TEST(Lifecycle, ParentDeactivationSilencesChildren) {
    Journal j;  // outlives the world, whose teardown still calls hooks
    World world;
    GameObject* parent = world.CreateObject("parent");
    GameObject* child = world.CreateObject("child", &parent->transform());
    j.Add(child, "k");
    world.Step(0.016);
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    // The child's own flag stays true while the parent is off, which is why reactivating the
    // parent alone is enough to bring the child back.
    EXPECT_TRUE(child->activeSelf());
    // Drops the lines up to and including the deactivation, so that the next check covers only
    // what a frame adds while the parent is off.
    j.lines.clear();
    world.Step(0.016);
    EXPECT_TRUE(j.lines.empty());
    parent->SetActive(true);
    world.Step(0.016);
    // No second Awake or Start: the child had both before the parent was switched off.
    EXPECT_EQ(j.lines, (std::vector<std::string>{"k.OnEnable", "k.Update", "k.LateUpdate"}));
}

TEST(Lifecycle, DisabledComponentGetsNoStartUntilEnabled) {
    Journal j;  // outlives the world, whose teardown still calls hooks
    World world;
    Recorder* r = j.Add(world.CreateObject("o"), "d");
    // Disabled after Awake but before the first frame, so Start is still pending and runs in the
    // first frame after enabling.
    r->SetEnabled(false);
    world.Step(0.016);
    EXPECT_EQ(std::count(j.lines.begin(), j.lines.end(), "d.Start"), 0);
    r->SetEnabled(true);
    world.Step(0.016);
    EXPECT_EQ(std::count(j.lines.begin(), j.lines.end(), "d.Start"), 1);
    EXPECT_EQ(j.lines.back(), "d.LateUpdate");
}

TEST(Destroy, RefTurnsFalseAtTheEndOfTheFrame) {
    struct SelfDestroyer : Component {
        bool* stillAnswered = nullptr;
        void Update() override {
            // Taken before the Destroy call and tested after it, within the same Update, to show
            // that the handle stays true until the frame ends.
            Ref<GameObject> self(&gameObject());
            engine::Destroy(&gameObject());
            *stillAnswered = static_cast<bool>(self) && gameObject().name == "doomed";
        }
    };
    World world;
    bool stillAnswered = false;
    GameObject* o = world.CreateObject("doomed");
    GameObject* child = world.CreateObject("child", &o->transform());
    auto* d = o->AddComponent<SelfDestroyer>();
    d->stillAnswered = &stillAnswered;
    Ref<GameObject> ref(o);
    Ref<GameObject> childRef(child);
    Ref<SelfDestroyer> componentRef(d);
    world.Step(0.016);
    EXPECT_TRUE(stillAnswered) << "the object answers until the frame ends";
    EXPECT_FALSE(ref);
    EXPECT_FALSE(childRef) << "children go with their parent";
    EXPECT_FALSE(componentRef);
    EXPECT_EQ(world.ObjectCount(), 0u);
}

TEST(Destroy, ImmediateAndDelayed) {
    World world;
    GameObject* now = world.CreateObject("now");
    GameObject* later = world.CreateObject("later");
    Ref<GameObject> nowRef(now), laterRef(later);
    engine::DestroyImmediate(now);
    // No Step in between: the handle is false as soon as DestroyImmediate returns.
    EXPECT_FALSE(nowRef);
    engine::Destroy(later, 1.0f);
    // The two runs straddle the one-second delay: 0.9 s is still short of it, 0.9 + 0.2 = 1.1 s is
    // past it.
    world.RunFor(0.9);
    EXPECT_TRUE(laterRef);
    world.RunFor(0.2);
    EXPECT_FALSE(laterRef);
}

TEST(Destroy, DestroyingAComponentLeavesTheObject) {
    Journal j;  // outlives the world, whose teardown still calls hooks
    World world;
    GameObject* o = world.CreateObject("o");
    Recorder* r = j.Add(o, "r");
    Ref<Recorder> ref(r);
    // Passing the component rather than its object removes only the component, again at the end of
    // the frame.
    engine::Destroy(r);
    world.Step(0.016);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(o->IsAlive());
    EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(j.lines.back(), "r.OnDestroy");
}

TEST(Destroy, DestroyingDuringIterationSkipsTheVictim) {
    struct Counter : Component {
        // Points to a counter in the test body, which can still be read after the component is
        // gone.
        int* updates = nullptr;
        void Update() override { ++*updates; }
    };
    struct Killer : Component {
        Component* victim = nullptr;
        void Update() override {
            if (victim) engine::DestroyImmediate(&victim->gameObject());
            // The victim no longer exists after the call above, so the second Step must not follow
            // this pointer again.
            victim = nullptr;
        }
    };
    World world;
    int updates = 0;
    // Creation order matters: were the victim created first, it would update once before the
    // killer ran and the count would be 1.
    auto* killer = world.CreateObject("killer")->AddComponent<Killer>();
    auto* victim = world.CreateObject("victim")->AddComponent<Counter>();
    victim->updates = &updates;
    killer->victim = victim;
    world.Step(0.016);  // the killer updates first and destroys the victim mid-frame
    EXPECT_EQ(updates, 0);
    world.Step(0.016);
    EXPECT_EQ(updates, 0);
}

TEST(Queries, ChildrenDepthFirstObjectFirstAndInactiveOnRequest) {
    struct Tagged : Component {};
    World world;
    GameObject* root = world.CreateObject("root");
    GameObject* a = world.CreateObject("a", &root->transform());
    GameObject* a1 = world.CreateObject("a1", &a->transform());
    GameObject* b = world.CreateObject("b", &root->transform());
    // Added in the order a1, b, root, so the expected root, a1, b can only come from walking the
    // hierarchy.
    auto* ta1 = a1->AddComponent<Tagged>();
    auto* tb = b->AddComponent<Tagged>();
    auto* troot = root->AddComponent<Tagged>();
    EXPECT_EQ(root->GetComponentsInChildren<Tagged>(), (std::vector<Tagged*>{troot, ta1, tb}));
    // Switching off a hides a1 as well, although a1 itself was never deactivated.
    a->SetActive(false);
    EXPECT_EQ(root->GetComponentsInChildren<Tagged>(), (std::vector<Tagged*>{troot, tb}));
    EXPECT_EQ(root->GetComponentsInChildren<Tagged>(true), (std::vector<Tagged*>{troot, ta1, tb}));
    // The search begins at the object itself. The true argument admits inactive objects, needed
    // here because a1 sits under the inactive a.
    EXPECT_EQ(a1->GetComponentInParent<Tagged>(true), ta1);
    EXPECT_EQ(b->GetComponentInParent<Tagged>(), tb);
    // The path is relative to root, and the lookup works although a is inactive.
    EXPECT_EQ(root->transform().Find("a/a1"), &a1->transform());
    EXPECT_EQ(engine::FindObjectsOfType<Tagged>(), (std::vector<Tagged*>{troot, tb}));
}

}  // namespace
