// An outside request to stop long work (a signal to the console): asked between pieces of work
// (a folder's entry, a few MiB of text), never in the middle of a write.
//
//   kavex::StopRequest stop = [&host] { return host.StopRequested(); };
//   if (stop && stop()) return;
#pragma once

#include <cstddef>
#include <functional>

namespace kavex {

// True stops the work where it is.
using StopRequest = std::function<bool()>;

// How many bytes of text long work goes through between two questions: a few milliseconds of it.
inline constexpr std::size_t kStopInterval = std::size_t{4} << 20;

}  // namespace kavex
