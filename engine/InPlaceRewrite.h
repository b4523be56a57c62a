// Rewrites a file in place (the same inode, so hard links, owner, mode and extended attributes
// stay; the setuid/setgid bits and capabilities a write takes are put back where the process may)
// without ever leaving it half-written when a write fails: it overwrites from the start
// without cutting first, cuts to the new length at the end, and on any failure writes the old bytes
// back. A crash in the middle is covered by the journal entry written before (engine/Journal.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Journal.h"
#include "engine/RewriteState.h"
#include "platform/File.h"

namespace kavex {

enum class RewriteStatus {
    Written,            // the file holds newBytes
    OpenFailed,         // the file could not be opened for writing; it was not touched
    ChangedSinceRead,   // the path names another file now, or the file was changed; not touched
    FailedRestored,     // a write, cut, sync or close failed; the file holds oldBytes again
    FailedNotRestored,  // a write failed and so did putting the old bytes back
    Cancelled,          // (in pieces) a cancel came during the write; the file holds oldBytes again
};

struct RewriteResult {
    RewriteStatus status = RewriteStatus::Written;
    int error = 0;  // errno of the failure
};

struct RewriteOptions {
    bool sync = false;  // the new bytes reach the disk before the file is closed
    const WriteStepHook* beforeEachWrite = nullptr;
};

// Opens the file to rewrite in a mode, however the caller reaches it (platform::File::Open of its
// path, or through its folder).
using FileOpener = std::function<platform::Result<platform::File>(platform::File::Mode)>;

// oldBytes must be the file's whole content when it was read, and `read` its identity from before
// the read; the file is only written when nothing about it has changed since (Unchanged).
[[nodiscard]] RewriteResult RewriteInPlace(const FileOpener& open, const FileIdentity& read,
                                           std::string_view oldBytes, std::string_view newBytes,
                                           const RewriteOptions& options = {});

// What RewriteInPlace would find before its first write, found without writing: the file opened
// for writing (nothing cut) and checked to be unchanged since the read. Written when the rewrite
// could begin. With `writeBitGiven` the file is one the caller would first give its owner's write
// bit: refused for lack of permission, it is opened for reading instead, which takes the same lock.
[[nodiscard]] RewriteResult ProbeRewriteInPlace(const FileOpener& open, const FileIdentity& read,
                                                std::uint64_t oldSize, bool writeBitGiven);

// Takes the new bytes of a rewrite in pieces, in order; false once a write failed.
class NewBytesSink {
public:
    virtual ~NewBytesSink() = default;
    virtual bool Write(std::string_view bytes) = 0;
};

// How making the new bytes of a rewrite in pieces ended.
struct MadeNewBytes {
    bool cancelled = false;
    int error = 0;  // errno of a failed read of the old bytes; 0: none
};

// A rewrite of a file too big to hold. The file keeps its first `firstChange` bytes; `make` writes
// the new bytes from there on into the sink; `readOld` reads the old bytes back (from the journal's
// copy) where the file has to be put back. Writes go in pieces of `pieceSize` bytes (a multiple of
// kSegmentSize) that end on multiples of it, so that a crash leaves each segment old or new.
struct PieceRewrite {
    std::uint64_t firstChange = 0;
    std::uint64_t newSize = 0;
    std::size_t pieceSize = 0;
    std::function<MadeNewBytes(NewBytesSink&)> make;
    ReadAt readOld;
};

// RewriteInPlace for a PieceRewrite: the same checks, the same result (Cancelled besides).
[[nodiscard]] RewriteResult RewriteInPlaceInPieces(const FileOpener& open, const FileIdentity& read,
                                                   const PieceRewrite& rewrite,
                                                   const RewriteOptions& options = {});

}  // namespace kavex
