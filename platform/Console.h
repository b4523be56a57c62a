// The standard streams and the console the process writes to.
//
//   if (kavex::platform::IsTerminal(2)) { ... kavex::platform::TerminalColumns(2) ... }
#pragma once

#include <cstddef>
#include <string_view>

namespace kavex::platform {

// Whether the descriptor is a terminal (a console on Windows).
[[nodiscard]] bool IsTerminal(int fd);
// The width of the terminal the descriptor writes to; 80 when it cannot be told.
[[nodiscard]] std::size_t TerminalColumns(int fd);
// Writes all bytes to the descriptor (retrying short and interrupted writes); false on a failure.
[[nodiscard]] bool WriteToDescriptor(int fd, std::string_view bytes);
// Keeps the number of a standard stream taken: a closed one gets the null device, so that no file
// opened later takes its number and receives what is written there. False when it was closed. On
// Windows an open one is put in binary mode: its bytes are written as given.
bool KeepStandardStreamOpen(int fd);
// A write past the file-size limit fails (EFBIG) instead of ending the process (Linux's SIGXFSZ;
// Windows has no such limit).
void IgnoreFileSizeLimitSignal();

}  // namespace kavex::platform
