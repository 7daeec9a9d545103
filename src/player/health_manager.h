#pragma once
#include "platform/scene.h"

// The scene's holder of the health bar template; the newest one is the instance.
class HealthManager : public engine::Component {
public:
    static engine::WorldLocal<engine::Ref<HealthManager>> Instance;

    engine::Template HealthBarTemplate;

    void Awake() override;
};
