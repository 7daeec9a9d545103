#pragma once
#include "platform/scene.h"

namespace VoskelTranslation {

// Marks a scene object whose text the translation tools leave alone.
class DoNotTranslate : public engine::Component {};

}  // namespace VoskelTranslation
