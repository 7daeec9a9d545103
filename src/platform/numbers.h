#pragma once
#include <cstdint>

namespace num {

// Float to 32-bit integer: truncates toward zero; finite values beyond the range saturate,
// +infinity gives the most negative value and NaN gives 0.
std::int32_t TruncToInt(double value);

}  // namespace num
