#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/routine_scheduler.h"
#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/event.h"
#include "platform/http.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/rendering.h"
#include "platform/review.h"
#include "platform/scene.h"
#include "platform/settings.h"
#include "platform/time.h"

namespace engine {

// A subsystem of a world that takes part in the fixed step and hears about object changes
// (physics is one). Made on first use through World::System<T>().
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    // Runs after FixedUpdate in every fixed step.
    virtual void FixedStep(float dt) { (void)dt; }
    virtual void OnObjectDestroyed(GameObject& object) { (void)object; }
    virtual void OnLayerChanged(GameObject& object) { (void)object; }
    virtual void OnActivityChanged(GameObject& object) { (void)object; }
};

// What a world is started with; anything left empty gets a default (virtual clock,
// in-memory settings, a console log, no HTTP transport).
struct WorldServices {
    std::unique_ptr<ClockSource> clock;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<HttpClient> http;
    // No ads at all when empty.
    std::unique_ptr<AdsService> ads;
    // No analytics / no store review service when empty.
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<ReviewService> review;
    std::vector<std::shared_ptr<LogSink>> logSinks;
    DeviceInfo device;
    std::uint32_t randomSeed = 5489;
    // False when a tool drives components while no game runs.
    bool isPlaying = true;
};

struct Clocks {
    double time = 0;
    double deltaTime = 0;
    double unscaledTime = 0;
    double unscaledDeltaTime = 0;
    // Game time of the fixed step being run, or of the last one.
    double fixedTime = 0;
    double fixedDeltaTime = 0.02;
    double timeScale = 1;
    double accumulator = 0;
    double lastReal = 0;
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
    // Fixed steps beyond this many per frame are dropped, so a long frame cannot snowball.
    int maxFixedStepsPerFrame = 50;

    // Game time as the code running now sees it: inside a fixed step (FixedUpdate, physics
    // and its callbacks) the step's own time, otherwise the frame's.
    double gameTime() const { return inFixedStep ? fixedTime : time; }
};

// One running game: its scenes and objects, clocks, services and class-wide state.
class World {
public:
    explicit World(WorldServices services = {});
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    // The world that class-wide state, facades and new objects refer to. A world becomes
    // current when it is made, stepped, opens a scene or is asked to, and stays current
    // afterwards. Every other entry point (objects, components, building, activity,
    // destruction, routines, focus) makes its world current only for the call.
    static World* Current();
    void MakeCurrent();

    // One frame. With a virtual clock, Step() advances it by 1/60 s.
    void Step();
    void Step(double seconds);
    // Steps frames of `frame` seconds until `seconds` have passed (virtual clock).
    void RunFor(double seconds, double frame = 1.0 / 60.0);

    // Objects and building.
    GameObject* CreateObject(std::string name, Transform* parent = nullptr);
    // Runs `build`, then Awake/OnEnable of every component it added, in creation order, so
    // that builders can set fields before the components wake.
    void Build(const std::function<void()>& build);
    std::size_t ObjectCount() const;

    // Scenes by build index.
    void RegisterScene(int buildIndex, std::string name, std::function<void()> builder);
    // Loads at the end of the current frame.
    void LoadScene(int buildIndex);
    // Loads right away (between frames: start-up and tests).
    void OpenScene(int buildIndex);
    Scene ActiveScene() const;
    int SceneCount() const { return static_cast<int>(scenes.size()); }

    // The platform tells the world when the application loses or regains the player's focus:
    // OnApplicationFocus of every active and enabled component, then focusChanged; only on a
    // change.
    void SetApplicationFocus(bool hasFocus);
    bool hasApplicationFocus() const { return focused; }
    Event<bool>& focusChanged() { return focusEvent; }

    void RegisterResource(std::string name, Template value);
    void RegisterMaterial(std::string name, std::shared_ptr<Material> value);
    Template FindResource(std::string_view name) const;
    std::shared_ptr<Material> FindMaterial(std::string_view name) const;

    // Services and state.
    Clocks& clocks() { return clock; }
    ClockSource& clockSource() { return *source; }
    VirtualClock* virtualClock();
    SettingsStore& settings() { return *settingsStore; }
    void SetSettings(std::unique_ptr<SettingsStore> store) { settingsStore = std::move(store); }
    HttpClient* http() { return httpClient.get(); }
    void SetHttp(std::unique_ptr<HttpClient> client) { httpClient = std::move(client); }
    AdsService* ads() { return adsService.get(); }
    void SetAds(std::unique_ptr<AdsService> service) { adsService = std::move(service); }
    AnalyticsService* analytics() { return analyticsService.get(); }
    void SetAnalytics(std::unique_ptr<AnalyticsService> service) { analyticsService = std::move(service); }
    ReviewService* review() { return reviewService.get(); }
    void SetReview(std::unique_ptr<ReviewService> service) { reviewService = std::move(service); }
    DeviceInfo& device() { return deviceInfo; }
    std::mt19937& random() { return rng; }
    InputState& input() { return inputState; }
    RenderState& render() { return renderState; }
    AudioState& audio() { return audioState; }
    bool isPlaying() const { return playing; }
    void AddLogSink(std::shared_ptr<LogSink> sink) { logSinks.push_back(std::move(sink)); }
    void ClearLogSinks() { logSinks.clear(); }
    void Write(const LogLine& line);
    RoutineScheduler& routines() { return scheduler; }

    template <class S>
    S& System() {
        auto it = systems.find(std::type_index(typeid(S)));
        if (it == systems.end()) {
            it = systems.emplace(std::type_index(typeid(S)), std::make_unique<S>(*this)).first;
            systemOrder.push_back(it->second.get());
        }
        return static_cast<S&>(*it->second);
    }
    template <class S>
    S* FindSystem() {
        auto it = systems.find(std::type_index(typeid(S)));
        return it == systems.end() ? nullptr : static_cast<S*>(it->second.get());
    }

    // Engine internals used by objects and facades.
    void Destroy(Object* target, double delay);
    void DestroyImmediate(Object* target);
    void MarkPersistent(GameObject& object);
    const std::vector<GameObject*>& Objects() const { return objects; }
    void* LocalGet(std::size_t slot) const;
    void LocalSet(std::size_t slot, void* value, void (*deleter)(void*));
    Component* AttachComponent(GameObject& object, std::unique_ptr<Component> component, std::uint8_t hooks);
    void SetEnabled(Component& component, bool value);
    void SetActive(GameObject& object, bool value);
    void NotifyLayerChanged(GameObject& object);
    void NotifyParentChanged(GameObject& object);

private:
    enum ListKind { kUpdateList = 0, kFixedList = 1, kLateList = 2 };

    void RunFrame(double unscaledDelta);
    void RunFixedSteps();
    void RunStarts();
    void RunList(ListKind kind);
    void EndOfFrame();

    void RefreshActivity(GameObject& object, bool parentActive);
    void Activate(Component& component);
    void Deactivate(Component& component);
    void Register(Component& component);
    void Unregister(Component& component);
    void DestroyObjectNow(GameObject& object);
    void DestroyComponentNow(Component& component);
    void CollectSubtree(GameObject& object, std::vector<GameObject*>& out);
    void CompactLists();
    void FreeGraveyard();
    void LoadSceneNow(int buildIndex);

    std::unique_ptr<ClockSource> source;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<HttpClient> httpClient;
    std::unique_ptr<AdsService> adsService;
    std::unique_ptr<AnalyticsService> analyticsService;
    std::unique_ptr<ReviewService> reviewService;
    std::vector<std::shared_ptr<LogSink>> logSinks;
    DeviceInfo deviceInfo;
    std::mt19937 rng;
    bool playing;
    bool focused = true;
    Event<bool> focusEvent;
    Clocks clock;
    InputState inputState;
    RenderState renderState;
    AudioState audioState;
    RoutineScheduler scheduler;

    std::vector<GameObject*> objects;  // creation order; null where destroyed
    std::size_t objectHoles = 0;
    std::size_t liveObjects = 0;
    std::vector<Component*> lists[3];
    std::size_t listHoles[3] = {0, 0, 0};
    std::vector<Component*> startPending;
    std::vector<Component*> startThisFrame;

    int buildDepth = 0;
    std::vector<Ref<Component>> awaitingBuild;

    std::vector<Ref<Object>> destroyQueue;
    struct DelayedDestroy {
        double time;
        Ref<Object> target;
    };
    std::vector<DelayedDestroy> delayedDestroys;
    std::vector<std::unique_ptr<GameObject>> graveyard;
    std::vector<std::unique_ptr<Component>> componentGraveyard;

    struct SceneEntry {
        std::string name;
        std::function<void()> builder;
    };
    std::map<int, SceneEntry> scenes;
    int activeScene = -1;
    int sceneToLoad = -1;

    std::unordered_map<std::string, Template> templates;
    std::unordered_map<std::string, std::shared_ptr<Material>> materials;

    struct LocalSlot {
        void* value = nullptr;
        void (*deleter)(void*) = nullptr;
    };
    mutable std::vector<LocalSlot> locals;

    std::unordered_map<std::type_index, std::unique_ptr<WorldSystem>> systems;
    std::vector<WorldSystem*> systemOrder;
};

}  // namespace engine
