/*
 * Moves the model without physics: past its arrival time the clamp holds it at `to` instead of
 * overshooting.
 */
#include "remote/interpolator_transfrom.h"

#include <algorithm>

void InterpolatorTransfrom::InterpolatePosition() {
    const float t = std::clamp(lerpAmount, 0.0f, 1.0f);
    transform().SetPositionAndRotation(from.Position + (to.Position - from.Position) * t,
                                       engine::Nlerp(from.Rotation, to.Rotation, t));
    AdvanceTarget();
}
