#pragma once
#include "platform/object.h"
#include "platform/scene.h"

namespace OtherExtentions {

// Activates or deactivates the scene object that carries the component.
void SetActive(engine::Component* component, bool value);

}  // namespace OtherExtentions

// Activate / deactivate a scene object; a missing object is ignored.
void Show(engine::GameObject* object);
void Hide(engine::GameObject* object);
inline void Show(const engine::Ref<engine::GameObject>& object) { Show(object.get()); }
inline void Hide(const engine::Ref<engine::GameObject>& object) { Hide(object.get()); }
