#pragma once
#include "platform/scene.h"

// A scene marker: nothing reads it.
class DestroyerObject : public engine::Component {};
