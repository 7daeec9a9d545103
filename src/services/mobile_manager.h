#pragma once
#include <vector>

#include "platform/rendering.h"
#include "platform/scene.h"

// Switches scene objects by the graphics quality: extras that go at the lowest quality, or
// stand-ins shown only there. B toggles slow motion.
class MobileManager : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> objects;
    // True: `objects` are extras; false: they are stand-ins.
    bool isDestroyableOnMobile = false;
    engine::Ref<engine::ReflectionProbe> probe;
    bool isTimeScaled = false;

    void Start() override;
    void Update() override;
};
