#pragma once
#include <cstdint>

namespace engine {

// The current world's shared random generator.
class Random {
public:
    // Uniform in [minInclusive, maxExclusive); minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // Uniform in [minInclusive, maxInclusive], both ends included.
    static float Range(float minInclusive, float maxInclusive);
    // Uniform in [0, 1].
    static float value();
    static void InitState(std::uint32_t seed);
};

}  // namespace engine
