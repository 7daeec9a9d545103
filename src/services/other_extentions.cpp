/*
 * Null-tolerant helpers that switch whole scene objects, so every component on the object is
 * affected, not just the one passed.
 */
#include "services/other_extentions.h"

namespace OtherExtentions {

void SetActive(engine::Component* component, bool value) {
    if (component) component->gameObject().SetActive(value);
}

}  // namespace OtherExtentions

void Show(engine::GameObject* object) {
    if (object) object->SetActive(true);
}

void Hide(engine::GameObject* object) {
    if (object) object->SetActive(false);
}
