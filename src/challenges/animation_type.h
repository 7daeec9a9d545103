#pragma once

// How a point of interest shows its progress.
enum class AnimationType {
    Transform = 0,  // an indicator at the spot that grows in height
    UI = 1,         // the shared screen overlay with a progress bar
};
