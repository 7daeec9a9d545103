#pragma once
#include "platform/math.h"

namespace VectorExtentions {

// The vector with its height (y) set to 0.
inline engine::Vector3 ZeroHeight(engine::Vector3 v) { return {v.x, 0, v.z}; }

}  // namespace VectorExtentions
