/*
 * Turns the object to face its target on every framesToSkip-th update; the quality and distance
 * rules both write that interval, so the later write wins.
 */
#include "player/custom_billbord.h"

#include "platform/random.h"
#include "platform/rendering.h"
#include "platform/settings.h"

bool CustomBillbord::HighQuality() {
    return engine::Settings::GetInt("Quality", engine::QualitySettings::GetQualityLevel()) > 1;
}

void CustomBillbord::SetTarget(engine::Transform* _target) {
    target = _target;
    if (HighQuality()) framesToSkip = baseFramesToSkip / 2;
    framesCounter = framesToSkip > 1 ? engine::Random::Range(0, framesToSkip) : 0;
}

void CustomBillbord::SetNewBaseSkipFrame(int newBase) {
    baseFramesToSkip = newBase;
    RecalculateFrameSkipsQuality();
}

void CustomBillbord::RecalculateFrameSkipsQuality() {
    // Integer halving: a base of 10 gives 5, and a base of 1 gives 0, which re-aims on every
    // update.
    if (HighQuality()) framesToSkip = baseFramesToSkip / 2;
}

void CustomBillbord::RecalculateFrameSkipsDistance() {
    if (!target) return;
    float distance = glm::distance(transform().position(), target->position());
    framesToSkip = distance > 50 ? baseFramesToSkip * 2 : baseFramesToSkip;
}

void CustomBillbord::Update() {
    ++framesCounter;
    // From a counter of 0 with an interval of 10, nine updates return here and the tenth re-aims.
    if (framesCounter < framesToSkip) return;
    framesCounter = 0;
    if (target) transform().LookAt(target->position(), engine::kVectorUp);
}
