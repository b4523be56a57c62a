// The steps a rewrite and the journal take to change a file: pieces of one size, with a hook before
// each change that tests use to end the process at that very point.
//
//   for (std::size_t done = 0; done < bytes.size(); done += kavex::kWritePieceSize) {
//       kavex::RunWriteStepHook(hook);
//       ... write bytes.substr(done, kavex::kWritePieceSize) ...
//   }
#pragma once

#include <cstddef>
#include <functional>

namespace kavex {

// Writes go in pieces of this size, so the journal and the file grow by the same steps and a crash
// can fall between any two of them.
inline constexpr std::size_t kWritePieceSize = 65536;

// A file bigger than kPiecesHeldWhole pieces of this size is read, journaled and rewritten in
// pieces of it, in memory bounded whatever its size.
inline constexpr std::size_t kStreamPieceSize = std::size_t{1} << 20;
inline constexpr std::size_t kPiecesHeldWhole = 8;

// Called before every change to a target file or to the journal; tests end the process there.
using WriteStepHook = std::function<void()>;

inline void RunWriteStepHook(const WriteStepHook* hook) {
    if (hook != nullptr && *hook) (*hook)();
}

}  // namespace kavex
