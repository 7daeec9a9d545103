#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/event.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::InstanceRule;
using engine::Ref;
using engine::World;
using engine::WorldLocal;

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
    counter = 1;
    World b;  // becomes current
    EXPECT_FALSE(FirstKeeps::Instance.get()) << "b has its own, empty slot";
    EXPECT_EQ(counter.get(), 7) << "class-wide state starts from its initial value in each world";
    auto* inB = b.CreateObject("b")->AddComponent<FirstKeeps>();
    EXPECT_EQ(FirstKeeps::Instance.get().get(), inB);

    a.Step(0.5);
    EXPECT_EQ(FirstKeeps::Instance.get().get(), inA);
    EXPECT_EQ(counter.get(), 1);
    EXPECT_FLOAT_EQ(engine::Time::time(), 0.5f);
    b.Step(0.25);
    EXPECT_FLOAT_EQ(engine::Time::time(), 0.25f);
    EXPECT_EQ(FirstKeeps::Instance.get().get(), inB);
    engine::Time::SetTimeScale(0);
    a.Step(1.0);
    EXPECT_FLOAT_EQ(engine::Time::time(), 1.5f) << "b's time scale does not reach a";
}

TEST(Instances, FirstLiveOneKeepsIt) {
    World w;
    auto* first = w.CreateObject("1")->AddComponent<FirstKeeps>();
    auto* second = w.CreateObject("2")->AddComponent<FirstKeeps>();
    EXPECT_TRUE(first->holds);
    EXPECT_FALSE(second->holds);
    engine::Destroy(&first->gameObject());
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
    w.RegisterScene(0, "menu", [] { engine::CreateObject("ads")->AddComponent<FirstSurvives>(); });
    w.RegisterScene(1, "garage", [] { engine::CreateObject("ads")->AddComponent<FirstSurvives>(); });
    w.OpenScene(0);
    Ref<FirstSurvives> first = FirstSurvives::Instance.get();
    ASSERT_TRUE(first);
    engine::SceneManager::LoadScene(1);
    w.Step(0.016);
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
    engine::Vector3 wheel = b->transform().Find("wheel")->position();
    EXPECT_NEAR(wheel.x, 7, 1e-4) << "rotated 90 degrees about y, local z=2 points along +x";
    EXPECT_NEAR(wheel.z, 4, 1e-4);
    EXPECT_FALSE(engine::Resources::Load("Missing"));
}

TEST(Events, HandlerMayUnsubscribeWhileRaised) {
    engine::Event<int> e;
    std::vector<int> seen;
    engine::EventToken first, second;
    first = e.Subscribe([&](int v) {
        seen.push_back(v);
        e.Unsubscribe(first);
        e.Unsubscribe(second);
    });
    second = e.Subscribe([&](int v) { seen.push_back(v * 10); });
    e.Raise(1);
    e.Raise(2);
    EXPECT_EQ(seen, (std::vector<int>{1})) << "second was removed before its turn";
    EXPECT_FALSE(e.HasListeners());
}

}  // namespace
