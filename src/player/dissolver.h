#pragma once
#include <memory>

#include "platform/rendering.h"
#include "platform/routines.h"
#include "platform/scene.h"

// Fades an object and its children out and takes their colliders away, so that cars pass
// through; with a reload time it comes back afterwards.
class Dissolver : public engine::Component {
public:
    // The running dissolve; empty while idle.
    engine::RoutineHandle processing;

    // Loaded once from the resource "DissolveMat": its main colour's alpha is the visibility.
    static engine::WorldLocal<std::shared_ptr<engine::Material>> dissolveMat;
    static engine::WorldLocal<bool> dissolveMatInited;

    // Seconds of game time. Ignored while a dissolve runs.
    void StartDissolve(float initDelay, float duration, float reload);

    void Awake() override;

private:
    engine::Routine Dissolve(float initDelay, float duration, float reload);
};
