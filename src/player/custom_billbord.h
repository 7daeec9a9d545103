#pragma once
#include "platform/scene.h"

// Keeps a tag turned toward its target, re-aiming only every few frames.
class CustomBillbord : public engine::Component {
public:
    engine::Ref<engine::Transform> target;
    int baseFramesToSkip = 10;
    int framesToSkip = 10;
    int framesCounter = 0;

    // Also re-phases the frame counter, so many billboards re-aim on different frames.
    void SetTarget(engine::Transform* _target);
    void SetNewBaseSkipFrame(int newBase);
    void RecalculateFrameSkipsQuality();
    void RecalculateFrameSkipsDistance();

    void Update() override;

private:
    static bool HighQuality();
};
