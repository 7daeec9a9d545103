#pragma once
#include <vector>

#include "platform/scene.h"

// Scatters copies of props over the ground of a rectangle when the scene starts.
class SpawnObjects : public engine::Component {
public:
    // Two opposite corners of the area, either way round; only x and z count.
    engine::Ref<engine::Transform> startT;
    engine::Ref<engine::Transform> endT;
    std::vector<engine::Template> _object;
    // Attempts, not props: a ray that finds no ground places nothing and is not retried.
    int count = 50;
    float minX = 0, minZ = 0, maxX = 0, maxZ = 0;

    void Spawn();

    void Start() override;
};
