#include "platform/numbers.h"

#include <cmath>
#include <limits>

namespace num {

std::int32_t TruncToInt(double value) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value)) return 0;
    // Both infinities give the most negative value, as the x86 conversion does.
    if (std::isinf(value)) return kMin;
    const double whole = std::trunc(value);
    if (whole > static_cast<double>(kMax)) return kMax;
    if (whole < static_cast<double>(kMin)) return kMin;
    return static_cast<std::int32_t>(whole);
}

}  // namespace num
