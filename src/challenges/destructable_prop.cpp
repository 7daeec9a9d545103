/*
 * Breaks a prop on contact with a car, rewarding only the local player's. Awake makes the collider
 * a trigger and prepares the broken version inactive, so Break only has to activate it and then
 * flatten or destroy the intact prop.
 */
#include "challenges/destructable_prop.h"

#include "challenges/car_search.h"
#include "challenges/chaos_manager.h"
#include "platform/time.h"

CarController* DestructableProp::FindCarController(engine::Transform* tr, int searchId) const {
    return ::FindCarController(tr, searchId, MaxSearchDepth);
}

void DestructableProp::Awake() {
    if (engine::Collider* collider = GetComponent<engine::Collider>()) collider->isTrigger = true;
    static_assert(ChaosManager::PREINIT_DESTROYED_PROPS);
    if (!_destroyedTemplate) return;
    engine::Transform& self = transform();
    engine::GameObject* broken = engine::Instantiate(_destroyedTemplate, self.position(), self.rotation(), self.parent());
    destroyedGO = broken;
    broken->SetActive(false);
    broken->transform().SetLocalScale(broken->transform().localScale() * glm::length(self.localScale()));
}

void DestructableProp::OnTriggerEnter(engine::Collider& other) {
    // Ignores contacts in the first second of game time, and further colliders of a car that has
    // already broken the prop.
    if (destroyed || engine::Time::time() < 1) return;
    CarController* car = FindCarController(&other.transform(), 0);
    if (!car) return;
    GameController* game = GameController::Find();
    Break(game && game->playerCar.get() == car);
}

void DestructableProp::Break(bool byPlayer) {
    destroyed = true;
    if (byPlayer) {
        if (ChaosManager* chaos = ChaosManager::Instance()) chaos->IncreaseChaos(_scoreReward);
    }
    if (destroyedGO) destroyedGO->SetActive(true);
    if (!splush) {
        engine::Destroy(&gameObject());
        return;
    }
    engine::Vector3 scale = transform().localScale();
    // Leaves 5 percent of the height, so a y scale of 2 becomes 0.1.
    scale.y *= 0.05f;
    transform().SetLocalScale(scale);
    // Only this component and the collider go; the flattened object stays in the scene.
    engine::Destroy(this);
    if (engine::Collider* collider = GetComponent<engine::Collider>()) engine::Destroy(collider);
}
