#pragma once
#include "platform/scene.h"

// The network settings the game server configures: class-wide, one set per world. The
// multiplayer manager owns and applies them; the request pipeline and the interpolation read them.
struct NetworkSettings {
    // Seconds per report; also sets the request timeouts and the watchdog and re-send periods.
    static engine::WorldLocal<float> ReportingDelay;
    // Ticks (samples of the local car) per report.
    static engine::WorldLocal<int> TransformTicks;
    static engine::WorldLocal<int> BufferingMult;
};
