#pragma once
#include "platform/scene.h"

// Marks a scene object for the scenes that carry it; it has no behaviour.
class FirstClickSoundFixer : public engine::Component {};
