/*
 * Runs a world frame by frame. RunFrame advances the clocks, then does fixed steps, starts,
 * Update, service polls, routines and LateUpdate; EndOfFrame then carries out queued destruction
 * and scene loads. Enabling a component enters it in the hook lists and, until it has started, in
 * the start queue; disabling leaves null holes in the hook lists, which are compacted at the end
 * of the frame. Destroyed objects stay allocated in a graveyard until then, so loops over copied
 * pointers can still check them. Callbacks run with their world set as the current one.
 */
#include "engine/world.h"

#include <algorithm>
#include <cstdio>

#include "backends/log_console.h"
#include "backends/settings_memory.h"

namespace engine {

namespace {

World* currentWorld = nullptr;

// Requests fail at once when a world was started without a transport.
class NoHttpClient final : public HttpClient {
public:
    void Start(const std::shared_ptr<HttpRequest>& request) override {
        pending.push_back(request);
    }
    void Cancel(HttpRequest& request) override {
        std::erase_if(pending, [&](const auto& r) { return r.get() == &request; });
    }
    void Poll() override {
        // The list is taken out first, because completing a request can start another; that one
        // waits for the next Poll.
        auto failing = std::move(pending);
        pending.clear();
        for (auto& r : failing) r->Complete(HttpResult::ConnectionError, 0, "", "Cannot connect to destination host");
    }

private:
    std::vector<std::shared_ptr<HttpRequest>> pending;
};

}  // namespace

World::World(WorldServices services)
    : source(std::move(services.clock)),
      settingsStore(std::move(services.settings)),
      httpClient(std::move(services.http)),
      adsService(std::move(services.ads)),
      analyticsService(std::move(services.analytics)),
      reviewService(std::move(services.review)),
      logSinks(std::move(services.logSinks)),
      deviceInfo(std::move(services.device)),
      rng(services.randomSeed),
      playing(services.isPlaying),
      scheduler(*this) {
    // Clock, settings, HTTP client and log always exist after this, each with a stand-alone
    // default. Ads, analytics and review may stay null, so their users have to check.
    if (!source) source = std::make_unique<VirtualClock>();
    if (!settingsStore) settingsStore = std::make_unique<MemorySettingsStore>();
    if (!httpClient) httpClient = std::make_unique<NoHttpClient>();
    if (logSinks.empty()) logSinks.push_back(std::make_shared<ConsoleLogSink>());
    // The first Step measures its delta from here rather than from zero.
    clock.lastReal = source->Now();
    currentWorld = this;
}

// Objects go first, while systems and class-wide values still exist for their OnDestroy. This
// world is current during the teardown, and the previous one is put back unless it was this one.
World::~World() {
    World* previous = currentWorld;
    currentWorld = this;
    for (GameObject* o : std::vector<GameObject*>(objects)) {
        // Destroying a root takes its children along, so only roots are picked. The loop runs over
        // a copy, as destruction writes nulls into the list.
        if (o && !o->destroyed && !o->transform().parent()) DestroyObjectNow(*o);
    }
    scheduler.StopAll();
    FreeGraveyard();
    systems.clear();
    systemOrder.clear();
    for (auto& slot : locals) {
        if (slot.value) slot.deleter(slot.value);
    }
    locals.clear();
    currentWorld = previous == this ? nullptr : previous;
}

World* World::Current() { return currentWorld; }
void World::MakeCurrent() { currentWorld = this; }

// Returns the world that was current, so the caller can restore it.
World* detail::SwapCurrentWorld(World* world) { return std::exchange(currentWorld, world); }

// The cast relies on a rule for clocks: one that reports IsVirtual must be a VirtualClock.
VirtualClock* World::virtualClock() { return source->IsVirtual() ? static_cast<VirtualClock*>(source.get()) : nullptr; }

void World::Step() {
    // A virtual clock moves only when told to, here by one sixtieth of a second; with another
    // clock the frame takes the time that really passed.
    if (auto* v = virtualClock()) v->Advance(1.0 / 60.0);
    MakeCurrent();
    double now = source->Now();
    // A clock that went backwards gives a frame of zero length, not a negative one.
    double delta = std::max(0.0, now - clock.lastReal);
    clock.lastReal = now;
    RunFrame(delta);
}

// The given length applies only to a virtual clock; otherwise the frame is measured as in Step().
void World::Step(double seconds) {
    if (auto* v = virtualClock()) {
        v->Advance(seconds);
        MakeCurrent();
        double now = source->Now();
        // Keeps a following Step() from counting this time again.
        clock.lastReal = now;
        RunFrame(seconds);
        return;
    }
    Step();
}

// Cuts the last frame to fit: 0.1 seconds in frames of 0.04 run as 0.04, 0.04 and 0.02. The
// tolerance prevents a tiny extra frame from rounding. The frame length must be above zero, or the
// loop makes no progress.
void World::RunFor(double seconds, double frame) {
    double done = 0;
    while (done + 1e-9 < seconds) {
        double dt = std::min(frame, seconds - done);
        Step(dt);
        done += dt;
    }
}

void World::RunFrame(double unscaledDelta) {
    clock.frameCount++;
    clock.unscaledDeltaTime = unscaledDelta;
    clock.unscaledTime += unscaledDelta;
    clock.deltaTime = unscaledDelta * clock.timeScale;
    clock.time += clock.deltaTime;
    inputState.BeginFrame(static_cast<float>(unscaledDelta));
    // Components enabled before this point start this frame; later ones the next.
    startThisFrame.swap(startPending);
    startPending.clear();

    RunFixedSteps();
    RunStarts();
    RunList(kUpdateList);
    // Polled between Update and the routines, so a routine waiting for a result can see it in the
    // same frame.
    if (httpClient) httpClient->Poll();
    if (adsService) adsService->Poll(source->Now());
    if (analyticsService) analyticsService->Poll();
    if (reviewService) reviewService->Poll(source->Now());
    scheduler.ResumeReady();
    RunList(kLateList);
    EndOfFrame();
}

// Turns the variable frame time into steps of equal length and carries the rest over. With
// fixedDeltaTime 0.02 and an empty accumulator, a deltaTime of 0.05 gives two steps and leaves
// 0.01.
void World::RunFixedSteps() {
    clock.accumulator += clock.deltaTime;
    int steps = 0;
    while (clock.accumulator + 1e-9 >= clock.fixedDeltaTime) {
        clock.accumulator -= clock.fixedDeltaTime;
        // Beyond the limit the loop still drains the accumulator but runs no hooks, so one long
        // frame does not burden the next ones with its backlog.
        if (steps++ >= clock.maxFixedStepsPerFrame) continue;
        // Tied to game time, so the steps dropped after a long frame do not leave it behind.
        clock.fixedTime = clock.time - clock.accumulator;
        clock.inFixedStep = true;
        RunList(kFixedList);
        for (WorldSystem* s : std::vector<WorldSystem*>(systemOrder)) s->FixedStep(static_cast<float>(clock.fixedDeltaTime));
        clock.inFixedStep = false;
    }
    // The tolerance in the loop condition can leave a tiny negative rest.
    if (clock.accumulator < 0) clock.accumulator = 0;
}

void World::RunStarts() {
    // Taken out of the member first, since Start may create, enable or destroy components while
    // the loop runs.
    auto queue = std::move(startThisFrame);
    startThisFrame.clear();
    for (Component* c : queue) {
        // Marks it as no longer queued, so Register can queue it again if it was disabled before
        // it could start.
        c->startSlot = -1;
        if (c->destroyed || c->started) continue;
        if (!c->enabledNow) continue;  // re-queued when enabled again
        c->started = true;
        c->Start();
    }
}

void World::RunList(ListKind kind) {
    auto& list = lists[kind];
    if (list.empty()) return;
    // Iterate a snapshot; what is removed meanwhile becomes null in `list` and is skipped.
    std::size_t count = list.size();
    // The buffer is swapped out while in use, so a nested call works with its own list, and
    // swapped back to keep its capacity.
    static thread_local std::vector<Component*> snapshot;
    std::vector<Component*> local;
    local.swap(snapshot);
    local.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = local[i];
        // An earlier callback may have disabled or destroyed this component. The started check
        // holds back FixedUpdate, Update and LateUpdate until Start has been called.
        if (!c || c->destroyed || !c->enabledNow || !c->started || c->slots[kind] < 0) continue;
        switch (kind) {
            case kUpdateList: c->Update(); break;
            case kFixedList: c->FixedUpdate(); break;
            case kLateList: c->LateUpdate(); break;
        }
    }
    local.swap(snapshot);
}

void World::EndOfFrame() {
    if (!delayedDestroys.empty()) {
        // Entries that are not due yet are kept for a later frame; the others join the queue that
        // is drained below.
        std::vector<DelayedDestroy> waiting;
        for (auto& d : delayedDestroys) {
            if (clock.time + 1e-9 >= d.time) {
                destroyQueue.push_back(d.target);
            } else {
                waiting.push_back(d);
            }
        }
        delayedDestroys.swap(waiting);
    }
    // Destroying can queue more destruction (OnDestroy destroying others); drain it all.
    while (!destroyQueue.empty()) {
        auto queue = std::move(destroyQueue);
        destroyQueue.clear();
        for (auto& ref : queue) {
            Object* target = ref.get();
            if (!target) continue;
            if (auto* o = dynamic_cast<GameObject*>(target)) {
                DestroyObjectNow(*o);
            } else if (auto* c = dynamic_cast<Component*>(target)) {
                DestroyComponentNow(*c);
            }
        }
    }
    // Loaded after the destruction and before the graveyard is freed, so the old scene's objects
    // are released in this same frame. The index is reset first, so a LoadScene call made while
    // loading counts for the next frame.
    if (sceneToLoad >= 0) {
        int index = std::exchange(sceneToLoad, -1);
        LoadSceneNow(index);
    }
    FreeGraveyard();
    CompactLists();
}

// ---- objects and components ----

GameObject* World::CreateObject(std::string name, Transform* parent) {
    detail::CurrentWorldScope scope(*this);
    auto* object = new GameObject(*this, std::move(name));
    object->worldSlot = static_cast<std::int32_t>(objects.size());
    objects.push_back(object);
    ++liveObjects;
    auto transform = std::make_unique<Transform>();
    // The transform has to be attached before anything else, since parenting and activity checks
    // go through it.
    object->transformC = static_cast<Transform*>(AttachComponent(*object, std::move(transform), 0));
    if (parent) object->transformC->SetParent(parent, false);
    return object;
}

std::size_t World::ObjectCount() const { return liveObjects; }

// Holds back Awake and OnEnable until the outermost build is done, so components wake with the
// whole hierarchy in place. Nested builds only change the depth.
void World::Build(const std::function<void()>& build) {
    detail::CurrentWorldScope scope(*this);
    ++buildDepth;
    build();
    if (--buildDepth == 0) {
        auto woken = std::move(awaitingBuild);
        awaitingBuild.clear();
        for (auto& ref : woken) {
            Component* c = ref.get();
            if (!c || c->destroyed) continue;
            // One on an inactive object stays asleep until RefreshActivity turns the object on.
            if (c->gameObject().activeInHierarchy()) Activate(*c);
        }
    }
}

Component* World::AttachComponent(GameObject& object, std::unique_ptr<Component> component, std::uint8_t hooks) {
    detail::CurrentWorldScope scope(*this);
    Component* c = component.get();
    c->owner = &object;
    c->hooks = hooks;
    object.componentList.push_back(std::move(component));
    // A transform gets no Awake call and counts as awakened from the start.
    if (dynamic_cast<Transform*>(c)) {
        c->awakened = true;
        return c;
    }
    if (buildDepth > 0) {
        awaitingBuild.emplace_back(c);
    } else if (object.activeInHierarchy()) {
        Activate(*c);
    }
    return c;
}

// Awake runs once, on the first activation, even for a disabled component; OnEnable runs each time
// it becomes enabled on an active object.
void World::Activate(Component& c) {
    if (c.destroyed) return;
    if (!c.awakened) {
        // Set before the call, so an Awake that toggles its own object does not run twice.
        c.awakened = true;
        c.Awake();
        // Awake may have destroyed the component or switched its object off, in which case
        // OnEnable must not follow.
        if (c.destroyed || !c.gameObject().activeInHierarchy()) return;
    }
    if (c.enabledSelf && !c.enabledNow) {
        c.enabledNow = true;
        Register(c);
        c.OnEnable();
    }
}

void World::Deactivate(Component& c) {
    if (!c.enabledNow) return;
    // Cleared before the callback, so an OnDisable that ends up here again returns at the check
    // above.
    c.enabledNow = false;
    Unregister(c);
    c.OnDisable();
}

void World::Register(Component& c) {
    for (int kind = 0; kind < 3; ++kind) {
        std::uint8_t flag = kind == kUpdateList ? detail::kHookUpdate
                          : kind == kFixedList  ? detail::kHookFixedUpdate
                                                : detail::kHookLateUpdate;
        // Only hooks flagged at attachment get a list entry. The slot remembers the position, so
        // removal needs no search.
        if ((c.hooks & flag) && c.slots[kind] < 0) {
            c.slots[kind] = static_cast<std::int32_t>(lists[kind].size());
            lists[kind].push_back(&c);
        }
    }
    // The slot serves only as a queued flag here. Transforms do get registered when their object
    // is switched on, and are kept out of the start queue.
    if (!c.started && c.startSlot < 0 && !dynamic_cast<Transform*>(&c)) {
        c.startSlot = 0;
        startPending.push_back(&c);
    }
}

void World::Unregister(Component& c) {
    // A component that is merely disabled stays queued, and RunStarts passes over it. A destroyed
    // one has to leave, as the queue holds plain pointers that outlast the frame.
    if (c.startSlot >= 0 && c.destroyed) {
        std::erase(startPending, &c);
        std::erase(startThisFrame, &c);
        c.startSlot = -1;
    }
    for (int kind = 0; kind < 3; ++kind) {
        if (c.slots[kind] >= 0) {
            // Leaves a hole instead of erasing, because the other components' slots are positions
            // in this list.
            lists[kind][static_cast<std::size_t>(c.slots[kind])] = nullptr;
            c.slots[kind] = -1;
            ++listHoles[kind];
        }
    }
}

void World::CompactLists() {
    for (int kind = 0; kind < 3; ++kind) {
        if (listHoles[kind] == 0) continue;
        auto& list = lists[kind];
        std::size_t out = 0;
        for (Component* c : list) {
            if (!c) continue;
            // Closing the holes moves components forward, so each slot is rewritten. The order is
            // kept.
            c->slots[kind] = static_cast<std::int32_t>(out);
            list[out++] = c;
        }
        list.resize(out);
        listHoles[kind] = 0;
    }
    // The object list is compacted only when it is worth a full walk: 100 holes in 150 entries are
    // closed, 100 in 300 are left.
    if (objectHoles > 64 && objectHoles * 2 > objects.size()) {
        std::size_t out = 0;
        for (GameObject* o : objects) {
            if (!o) continue;
            o->worldSlot = static_cast<std::int32_t>(out);
            objects[out++] = o;
        }
        objects.resize(out);
        objectHoles = 0;
    }
}

void World::SetEnabled(Component& c, bool value) {
    if (c.enabledSelf == value) return;
    detail::CurrentWorldScope scope(*this);
    // The wish is recorded even on an inactive object or before Awake; Activate reads it later.
    c.enabledSelf = value;
    if (c.destroyed) return;
    if (value) {
        if (c.gameObject().activeInHierarchy() && c.awakened && !c.enabledNow) {
            c.enabledNow = true;
            Register(c);
            c.OnEnable();
        }
    } else {
        Deactivate(c);
    }
}

void World::SetActive(GameObject& object, bool value) {
    if (object.active == value) return;
    detail::CurrentWorldScope scope(*this);
    object.active = value;
    Transform* parent = object.transform().parent();
    RefreshActivity(object, parent ? parent->gameObject().activeInHierarchy() : true);
}

void World::NotifyParentChanged(GameObject& object) {
    detail::CurrentWorldScope scope(*this);
    Transform* parent = object.transform().parent();
    RefreshActivity(object, parent ? parent->gameObject().activeInHierarchy() : true);
}

// Brings an object's effective activity up to date, then that of its children. If nothing changes
// the walk ends there, so a child switched off itself shields everything below it.
void World::RefreshActivity(GameObject& object, bool parentActive) {
    bool now = parentActive && object.active;
    if (now == object.activeHierarchy || object.destroyed) return;
    object.activeHierarchy = now;
    // Components made by a builder that has not finished wake when it does.
    auto wakeable = [&](Component& c) {
        return buildDepth == 0 || c.awakened;
    };
    // Indexed with the size read anew each time, since a callback may add components to this
    // object.
    for (std::size_t i = 0; i < object.componentList.size(); ++i) {
        Component& c = *object.componentList[i];
        if (!wakeable(c)) continue;
        if (now) {
            Activate(c);
        } else {
            Deactivate(c);
        }
        if (object.activeHierarchy != now) return;  // a callback flipped it back
    }
    for (WorldSystem* s : systemOrder) s->OnActivityChanged(object);
    // Copied, because callbacks further down can reparent objects and change the list.
    auto children = object.transform().children;
    for (Transform* child : children) RefreshActivity(child->gameObject(), now);
}

void World::NotifyLayerChanged(GameObject& object) {
    detail::CurrentWorldScope scope(*this);
    for (WorldSystem* s : systemOrder) s->OnLayerChanged(object);
}

// Queues the target for the end of the frame, or with a positive delay for the frame in which that
// time has come. Until then it keeps working normally.
void World::Destroy(Object* target, double delay) {
    if (!target || !target->IsAlive()) return;
    if (delay > 0) {
        delayedDestroys.push_back({clock.gameTime() + delay, Ref<Object>(target)});
        return;
    }
    if (auto* o = dynamic_cast<GameObject*>(target)) {
        if (o->destroyPending) return;
        o->destroyPending = true;
    } else if (auto* c = dynamic_cast<Component*>(target)) {
        // Repeated requests are dropped, and a transform cannot be destroyed apart from its
        // object.
        if (c->destroyPending || dynamic_cast<Transform*>(c)) return;
        c->destroyPending = true;
    }
    destroyQueue.emplace_back(target);
}

// Callbacks run before this returns, but the memory is kept until the graveyard is freed.
void World::DestroyImmediate(Object* target) {
    if (!target || !target->IsAlive()) return;
    detail::CurrentWorldScope scope(*this);
    if (auto* o = dynamic_cast<GameObject*>(target)) {
        DestroyObjectNow(*o);
    } else if (auto* c = dynamic_cast<Component*>(target)) {
        DestroyComponentNow(*c);
    }
}

// Lists parents before their children, which is also the order in which destruction calls them.
void World::CollectSubtree(GameObject& object, std::vector<GameObject*>& out) {
    out.push_back(&object);
    for (Transform* child : object.transform().children) CollectSubtree(child->gameObject(), out);
}

void World::DestroyObjectNow(GameObject& object) {
    if (object.destroyed) return;
    std::vector<GameObject*> subtree;
    CollectSubtree(object, subtree);
    // The whole subtree is marked before any callback, so an OnDestroy that destroys a relative
    // returns at the check above instead of tearing it down twice.
    for (GameObject* o : subtree) o->destroyed = true;
    for (GameObject* o : subtree) {
        for (std::size_t i = 0; i < o->componentList.size(); ++i) {
            Component& c = *o->componentList[i];
            if (c.destroyed) continue;
            if (c.enabledNow) Deactivate(c);
            // OnDestroy comes only to components that had their Awake. Routines are stopped after
            // it, so one started in OnDestroy is stopped as well.
            if (c.awakened && !dynamic_cast<Transform*>(&c)) c.OnDestroy();
            c.StopAllRoutines();
            c.destroyed = true;
            // Needed even after Deactivate: with destroyed now set, it also takes the component
            // out of the start queues.
            Unregister(c);
            c.MarkDead();
        }
    }
    for (GameObject* o : subtree) {
        for (WorldSystem* s : systemOrder) s->OnObjectDestroyed(*o);
    }
    // Children go with their root; only the root leaves its parent.
    Transform& t = object.transform();
    if (Transform* parent = t.parentT) {
        std::erase(parent->children, &t);
        t.parentT = nullptr;
    }
    for (GameObject* o : subtree) {
        o->MarkDead();
        if (o->worldSlot >= 0) {
            // Nulled rather than erased, since other objects' worldSlot values are positions in
            // this list.
            objects[static_cast<std::size_t>(o->worldSlot)] = nullptr;
            o->worldSlot = -1;
            ++objectHoles;
            --liveObjects;
        }
        graveyard.emplace_back(o);
    }
}

void World::DestroyComponentNow(Component& c) {
    if (c.destroyed || dynamic_cast<Transform*>(&c)) return;
    if (c.enabledNow) Deactivate(c);
    if (c.awakened) c.OnDestroy();
    c.StopAllRoutines();
    c.destroyed = true;
    Unregister(c);
    c.MarkDead();
    auto& list = c.owner->componentList;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == &c) {
            // The component moves out of its owner but stays allocated, as a running hook list or
            // its own method may still be using it.
            componentGraveyard.push_back(std::move(*it));
            list.erase(it);
            break;
        }
    }
}

void World::FreeGraveyard() {
    // Routines of destroyed owners were stopped; their frames may still sit in a snapshot
    // until the scheduler's pass ends, which has happened by now.
    componentGraveyard.clear();
    graveyard.clear();
}

void World::SetApplicationFocus(bool hasFocus) {
    if (focused == hasFocus) return;
    focused = hasFocus;
    detail::CurrentWorldScope scope(*this);
    std::vector<Ref<Component>> listeners;
    for (GameObject* o : objects) {
        if (!o || o->destroyed || !o->activeHierarchy) continue;
        for (const auto& c : o->componentList) {
            if (c->enabledNow && !c->destroyed) listeners.emplace_back(c.get());
        }
    }
    // A handler may change focus again, or destroy and deactivate others: each hears the
    // value it is called with, and only while it still listens.
    for (const Ref<Component>& ref : listeners) {
        Component* c = ref.get();
        if (c && c->enabledNow && !c->destroyed) c->OnApplicationFocus(hasFocus);
    }
    focusEvent.Raise(hasFocus);
}

// Marks the root, because LoadSceneNow looks only at roots and destroys or keeps a whole tree.
void World::MarkPersistent(GameObject& object) {
    object.transform().root().gameObject().persistent = true;
}

// ---- scenes and resources ----

void World::RegisterScene(int buildIndex, std::string name, std::function<void()> builder) {
    scenes[buildIndex] = SceneEntry{std::move(name), std::move(builder)};
}

// Takes effect at the end of the frame. If called several times before that, the last index wins.
void World::LoadScene(int buildIndex) { sceneToLoad = buildIndex; }

// Loads at once, without waiting for the end of a frame.
void World::OpenScene(int buildIndex) {
    MakeCurrent();
    LoadSceneNow(buildIndex);
}

void World::LoadSceneNow(int buildIndex) {
    auto it = scenes.find(buildIndex);
    if (it == scenes.end()) {
        // An unknown index leaves the present scene untouched, since this check comes before any
        // destruction.
        Write({LogLevel::Error, "Scene " + std::to_string(buildIndex) + " is not registered", ""});
        return;
    }
    for (GameObject* o : std::vector<GameObject*>(objects)) {
        if (!o || o->destroyed || o->transform().parent()) continue;
        if (!o->persistent) DestroyObjectNow(*o);
    }
    // Set before the build, so components waking in the new scene already see it as active.
    activeScene = buildIndex;
    Build(it->second.builder);
}

Scene World::ActiveScene() const {
    auto it = scenes.find(activeScene);
    return Scene{activeScene, it == scenes.end() ? std::string() : it->second.name};
}

void World::RegisterResource(std::string name, Template value) { templates[std::move(name)] = std::move(value); }
void World::RegisterMaterial(std::string name, std::shared_ptr<Material> value) {
    materials[std::move(name)] = std::move(value);
}

// An unknown name gives an empty template rather than an error.
Template World::FindResource(std::string_view name) const {
    auto it = templates.find(std::string(name));
    return it == templates.end() ? Template() : it->second;
}

std::shared_ptr<Material> World::FindMaterial(std::string_view name) const {
    auto it = materials.find(std::string(name));
    return it == materials.end() ? nullptr : it->second;
}

// ---- class-wide state and log ----

void* World::LocalGet(std::size_t slot) const {
    return slot < locals.size() ? locals[slot].value : nullptr;
}

void World::LocalSet(std::size_t slot, void* value, void (*deleter)(void*)) {
    if (slot >= locals.size()) locals.resize(slot + 1);
    // Each value is released with the deleter it was stored with, here on replacement or in the
    // world's destructor.
    if (locals[slot].value) locals[slot].deleter(locals[slot].value);
    locals[slot] = LocalSlot{value, deleter};
}

void World::Write(const LogLine& line) {
    for (auto& sink : logSinks) sink->Write(line);
}

}  // namespace engine
