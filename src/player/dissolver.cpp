/*
 * Fades an object's meshes by giving them one shared copy of a material and lowering that copy's
 * alpha to zero, then switches the colliders off. StartDissolve runs this as a routine and keeps
 * its handle in processing, which refuses a second start until the routine clears it at its end.
 * With a positive reload the saved material and the colliders are put back; otherwise the object
 * stays faded and passable.
 */
#include "player/dissolver.h"

#include <algorithm>
#include <vector>

#include "platform/physics.h"
#include "platform/time.h"

engine::WorldLocal<std::shared_ptr<engine::Material>> Dissolver::dissolveMat;
engine::WorldLocal<bool> Dissolver::dissolveMatInited(false);

namespace {

// The object first, then each child in order, depth first; the first component of each object.
template <class T>
void CollectFirstOfEach(engine::Transform& at, std::vector<engine::Ref<T>>& found) {
    if (T* component = at.gameObject().GetComponent<T>()) found.emplace_back(component);
    for (int i = 0; i < at.childCount(); ++i) CollectFirstOfEach(*at.GetChild(i), found);
}

engine::Color Mix(const engine::Color& from, const engine::Color& to, float f) {
    return {from.r + (to.r - from.r) * f, from.g + (to.g - from.g) * f, from.b + (to.b - from.b) * f,
            from.a + (to.a - from.a) * f};
}

}  // namespace

void Dissolver::Awake() {
    if (dissolveMatInited) return;
    dissolveMat = engine::Resources::LoadMaterial("DissolveMat");
    // Set even when the load gives null, so later Awake calls do not look for the resource again.
    dissolveMatInited = true;
}

void Dissolver::StartDissolve(float initDelay, float duration, float reload) {
    if (processing) return;
    processing = StartRoutine(Dissolve(initDelay, duration, reload));
    // one that ends within its first step has already cleared the handle it did not yet have
    if (!IsRunning(processing)) processing.Reset();
}

engine::Routine Dissolver::Dissolve(float initDelay, float duration, float reload) {
    // no delay starts the fade in this very frame
    if (initDelay > 0) co_await engine::WaitSeconds{initDelay};

    std::vector<engine::Ref<engine::MeshRenderer>> renderers;
    // The routine may be suspended for seconds while objects are destroyed, so each reference is
    // tested again before use.
    CollectFirstOfEach(transform(), renderers);
    std::shared_ptr<engine::Material> saved;
    std::shared_ptr<engine::Material> fading;
    engine::Color start;
    if (!renderers.empty()) {
        saved = renderers.front()->sharedMaterial();
        if (saved) start = saved->color;
        // Without the project's material a copy of the object's own still fades.
        const std::shared_ptr<engine::Material>& source = dissolveMat.get() ? dissolveMat.get() : saved;
        // The fade works on a copy, so changing its alpha leaves the loaded and the saved material
        // as they were.
        fading = source ? std::make_shared<engine::Material>(*source) : std::make_shared<engine::Material>("DissolveMat");
        for (auto& renderer : renderers) {
            if (renderer) renderer->SetSharedMaterial(fading);
        }
        fading->color = start;
    }
    engine::Color target = start;
    target.a = 0;

    if (fading) {
        // Zero duration goes straight to transparent, as it cannot be divided by below.
        if (duration == 0) {
            fading->color = target;
        } else {
            const float began = engine::Time::time();
            while (true) {
                // With a duration of 2, half a second in, f is 0.25 and an alpha of 1 has dropped
                // to 0.75. The clamp makes a late frame end exactly on the target.
                const float f = std::clamp((engine::Time::time() - began) / duration, 0.0f, 1.0f);
                fading->color = Mix(start, target, f);
                if (f >= 1) break;
                co_await engine::NextFrame{};
            }
        }
    }

    std::vector<engine::Ref<engine::Collider>> colliders;
    CollectFirstOfEach(transform(), colliders);
    for (auto& collider : colliders) {
        if (collider) collider->SetEnabled(false);
    }

    if (reload > 0) {
        co_await engine::WaitSeconds{reload};
        for (auto& collider : colliders) {
            if (collider) collider->SetEnabled(true);
        }
        for (auto& renderer : renderers) {
            if (renderer) renderer->SetSharedMaterial(saved);
        }
    }
    processing.Reset();
}
