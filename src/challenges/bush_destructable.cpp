/*
 * Creates the broken bush at start, hidden as a child, so that contact with a car only has to show
 * it and remove the whole one. The car search goes to the shared helper with this component's
 * depth limit.
 */
#include "challenges/bush_destructable.h"

#include "challenges/car_search.h"

CarController* BushDestructable::FindCarController(engine::Transform* tr, int searchId) const {
    return ::FindCarController(tr, searchId, MaxSearchDepth);
}

void BushDestructable::Awake() {
    if (!destroyedTemplate) {
        // Nothing to swap to: the bush stays as decoration.
        engine::Destroy(this);
        return;
    }
    engine::GameObject* broken = engine::Instantiate(destroyedTemplate, &transform());
    destroyedObject = broken;
    broken->SetActive(false);
}

void BushDestructable::OnTriggerEnter(engine::Collider& other) {
    if (!FindCarController(&other.transform(), 0)) return;
    if (destroyedObject) {
        // Moved out from under the bush, which is destroyed below.
        destroyedObject->transform().SetParent(transform().parent(), true);
        destroyedObject->SetActive(true);
    }
    engine::Destroy(&gameObject());
}
