#pragma once
#include "platform/scene.h"

// Marks the car a drift level is played with; carries nothing and nothing reads it.
class PlayerDrift : public engine::Component {};
