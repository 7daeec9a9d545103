/*
 * Starting values for each world: a 2-second report carries 12 ticks.
 */
#include "multiplayer/network_settings.h"

engine::WorldLocal<float> NetworkSettings::ReportingDelay{2.0f};
engine::WorldLocal<int> NetworkSettings::TransformTicks{12};
engine::WorldLocal<int> NetworkSettings::BufferingMult{2};
