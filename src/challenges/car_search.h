#pragma once
#include "platform/scene.h"
#include "platform/vehicle.h"

// The car a collider belongs to: the first car controller on `tr` or above it. The search runs
// only when maxSearchDepth >= searchId + 1; once it runs, the depth restarts at 0 on every step
// up, so it walks all the way to the root.
CarController* FindCarController(engine::Transform* tr, int searchId, int maxSearchDepth);
