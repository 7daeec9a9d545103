#pragma once
#include <vector>

#include "platform/scene.h"

// A decoration that shows one of its models, picked at random on its first frame.
class RandomCar : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> car;

    void Start() override;
};
