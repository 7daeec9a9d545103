#pragma once
#include "platform/scene.h"

// A scene marker: nothing reads it.
class MultiTrigger : public engine::Component {};
