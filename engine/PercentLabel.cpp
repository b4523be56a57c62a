#include "engine/PercentLabel.h"

#include <limits>

namespace kavex {

std::string PercentLabel(std::int32_t position, std::int32_t low, std::int32_t high) {
    // Computed in 64 bits and wrapped to 32, so that nothing overflows.
    const auto numerator = static_cast<std::int32_t>((std::int64_t{position} - low) * 100);
    const auto range = static_cast<std::int32_t>(std::int64_t{high} - low);
    std::int32_t percent = 0;
    if (range != 0 && !(numerator == std::numeric_limits<std::int32_t>::min() && range == -1)) {
        percent = numerator / range;
    }
    if (percent != 100) percent %= 100;
    return std::to_string(percent) + "%";
}

}  // namespace kavex
