#include "remote/interpolator_base.h"

#include <algorithm>
#include <string>
#include <utility>

#include "multiplayer/network_settings.h"
#include "platform/log.h"
#include "platform/time.h"
#include "remote/mp_player_actions.h"

namespace {
// A tick period made of whole frames must not lose a frame to float rounding of the sum.
constexpr float kDueTolerance = 1e-5f;
}  // namespace

void InterpolatorBase::Start() {
    mpActions = gameObject().AddComponent<MP_PlayerActions>();
    const int ticks = NetworkSettings::TransformTicks;
    const int n = ticks > 200 ? 200 : (ticks < 1 ? 1 : ticks);
    timeToReachTarget = NetworkSettings::ReportingDelay / static_cast<float>(n);
    SetSynthetic(to, -100);
    SetSynthetic(from, -100);
}

void InterpolatorBase::Update() {
    float dt = engine::Time::unscaledDeltaTime();
    // real time, slowed while the buffer runs low so that jitter does not empty it
    if (futureTransformUpdates.size() < 3 || NetworkSettings::TransformTicks < 3) dt /= 1.2f;
    timeElapsed += dt;
    lerpAmount = timeElapsed / timeToReachTarget;
    if (lerpAmount < 1 && lerpAmount > 1 - kDueTolerance) lerpAmount = 1;
    InterpolatePosition();
}

void InterpolatorBase::LoadTicksArray(std::vector<TransformOnlineData> transformOnlineDatas) {
    if (transformOnlineDatas.empty()) return;
    const int lastTickID = transformOnlineDatas.back().tickID;
    if (DEBUG) engine::Log::Debug("LastTick:" + std::to_string(lastTickID), this);
    if (lastTickID <= selfTickID) return;

    // Played ticks and the one being approached are dropped too, also with an empty buffer:
    // replaying them would move the car back and perform their actions twice.
    const auto known = [this](const TransformOnlineData& tick) {
        if (tick.tickID <= selfTickID || tick.tickID == to.tickID) return true;
        return std::any_of(futureTransformUpdates.begin(), futureTransformUpdates.end(),
                           [&](const TransformOnlineData& buffered) { return buffered.tickID == tick.tickID; });
    };
    std::erase_if(transformOnlineDatas, known);
    if (transformOnlineDatas.empty()) return;

    const int referenceID = futureTransformUpdates.empty() ? selfTickID : futureTransformUpdates.back().tickID;
    const int gapLimit = NetworkSettings::TransformTicks * (NetworkSettings::BufferingMult + 1);
    if (transformOnlineDatas.front().tickID - referenceID <= gapLimit) {
        for (TransformOnlineData& tick : transformOnlineDatas) futureTransformUpdates.push_back(std::move(tick));
        return;
    }

    // Restart at the batch; its first tick stays buffered, so the next advance targets it
    // again and performs its actions then, once.
    futureTransformUpdates.clear();
    for (TransformOnlineData& tick : transformOnlineDatas) futureTransformUpdates.push_back(std::move(tick));
    to = futureTransformUpdates.front();
    selfTickID = to.tickID - 1;
    SetSynthetic(from, selfTickID);
}

void InterpolatorBase::NewUpdate(TransformOnlineData transformOnlineData) {
    if (transformOnlineData.tickID <= selfTickID && !transformOnlineData.IsTeleport) return;
    const auto later = std::find_if(futureTransformUpdates.begin(), futureTransformUpdates.end(),
                                    [&](const TransformOnlineData& buffered) { return buffered.tickID > transformOnlineData.tickID; });
    futureTransformUpdates.insert(later, std::move(transformOnlineData));
}

void InterpolatorBase::AdvanceTarget() {
    if (lerpAmount < 1) return;
    selfTickID = to.tickID;
    // With nothing buffered the model stays on `to` and the time keeps growing, so the next
    // tick to arrive is taken at once.
    if (futureTransformUpdates.empty()) return;

    to = std::move(futureTransformUpdates.front());
    futureTransformUpdates.pop_front();
    // time beyond the period is not carried over
    timeElapsed = 0;
    if (to.IsTeleport) {
        Teleport(to);
        from.tickID = to.tickID;
        from.Position = to.Position;
        from.Rotation = to.Rotation;
        from.Velocity = to.Velocity;
        from.AngularVelocity = to.AngularVelocity;
        from.IsTeleport = true;
        from.onlineActions.clear();  // `from` is a pose; the actions are `to`'s to perform
    } else {
        SetSynthetic(from, selfTickID);
    }
    if (!to.onlineActions.empty() && mpActions) mpActions->PerformActions(to.onlineActions);
}

void InterpolatorBase::Teleport(const TransformOnlineData& target) {
    transform().SetPositionAndRotation(target.Position, target.Rotation);
}

void InterpolatorBase::SetSynthetic(TransformOnlineData& tick, int tickID) const {
    tick.tickID = tickID;
    tick.Position = transform().position();
    tick.Rotation = transform().rotation();
    tick.Velocity = engine::Vector3{0};
    tick.AngularVelocity = engine::Vector3{0};
    tick.IsTeleport = false;
    tick.onlineActions.clear();
}
