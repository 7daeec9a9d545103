/*
 * Makes its collider a trigger and, at the first car contact from one second of game time on,
 * flattens the plant, adds chaos and removes only this component.
 */
#include "challenges/bush_splush.h"

#include "challenges/car_search.h"
#include "challenges/chaos_manager.h"
#include "platform/time.h"

CarController* BushSplush::FindCarController(engine::Transform* tr, int searchId) const {
    return ::FindCarController(tr, searchId, MaxSearchDepth);
}

void BushSplush::Awake() {
    if (engine::Collider* collider = GetComponent<engine::Collider>()) collider->isTrigger = true;
}

void BushSplush::OnTriggerEnter(engine::Collider& other) {
    // Game time, not level time: cars settling at start-up squash nothing.
    if (destroyed || engine::Time::time() < 1) return;
    if (!FindCarController(&other.transform(), 0)) return;
    // Set at once, so another contact arriving before the component is gone pays nothing.
    destroyed = true;
    engine::Vector3 scale = transform().localScale();
    scale.y *= 0.15f;
    transform().SetLocalScale(scale);
    if (ChaosManager* chaos = ChaosManager::Instance()) chaos->IncreaseChaos(scoreReward);
    engine::Destroy(this);
}
