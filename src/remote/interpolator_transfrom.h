#pragma once
#include "remote/interpolator_base.h"

// Places the model directly on the straight line between `from` and `to`.
class InterpolatorTransfrom : public InterpolatorBase {
protected:
    void InterpolatePosition() override;
};
