// The percentage a progress display shows for a position in a range, the same in the window and on
// the console: q = (position - low) * 100 / (high - low) in 32-bit arithmetic (the product wraps),
// truncated; unless q is exactly 100 it becomes q % 100 with the sign of q; shown as the decimal q
// and a percent sign. A range of no width shows "0%".
//
//   kavex::PercentLabel(42, 0, 100);   // "42%"
//   kavex::PercentLabel(150, 0, 100);  // "50%"
#pragma once

#include <cstdint>
#include <string>

namespace kavex {

[[nodiscard]] std::string PercentLabel(std::int32_t position, std::int32_t low, std::int32_t high);

}  // namespace kavex
