#pragma once
#include <deque>
#include <vector>

#include "multiplayer/tick_codec.h"
#include "platform/math.h"
#include "platform/scene.h"

class MP_PlayerActions;

// Replays a remote player's ticks on the shown car model at the sender's tick rate: buffers the
// batches, drops ticks it already has or has played, restarts at the newest data after a large
// gap, and has each tick's actions performed when the tick becomes the target.
class InterpolatorBase : public engine::Component {
public:
    using TransformOnlineData = TickCodec::TransformOnlineData;

    // Id of the last tick reached.
    int selfTickID = -100;
    // Real seconds spent approaching `to`.
    float timeElapsed = 0;
    // The sender's tick period; set on the first frame.
    float timeToReachTarget = 0.05f;
    // Logs the last tick id of every batch received.
    bool DEBUG = false;
    // Ticks still to be played, in playing order.
    std::deque<TransformOnlineData> futureTransformUpdates;
    TransformOnlineData to;
    // The model's pose when `to` was chosen.
    TransformOnlineData from;
    // Performs the actions of each tick that becomes `to`; added to this object on the first frame.
    engine::Ref<MP_PlayerActions> mpActions;
    // timeElapsed / timeToReachTarget; 1 or more means `to` is due.
    float lerpAmount = 0;

    // One decoded batch, in the order of the report.
    void LoadTicksArray(std::vector<TransformOnlineData> transformOnlineDatas);
    // One tick in id order; a tick already played is ignored unless it is a teleport.
    void NewUpdate(TransformOnlineData transformOnlineData);

    void Start() override;
    void Update() override;

protected:
    // The variant's movement step, then AdvanceTarget(); nothing in the base.
    virtual void InterpolatePosition() {}
    // Makes the next buffered tick the target once `to` is due.
    void AdvanceTarget();
    // Places the model on a teleport tick at once.
    virtual void Teleport(const TransformOnlineData& target);
    // A tick of the model's current pose: no velocities, no actions, not a teleport.
    void SetSynthetic(TransformOnlineData& tick, int tickID) const;
};
