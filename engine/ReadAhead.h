// The data pass's reading on a second thread: the selected files are opened, read and scanned in
// the list's order, at most one batch ahead of the pass, while the pass journals, rewrites and
// reports the rows before them. The reader never calls the host: what the pass tells the host
// while it reads a file (each piece read, each stop question of the scan) is noted in the row,
// and the pass tells it when it takes the row, in the order it would have. Internal to the engine.
//
//   ReadAhead ahead(context, access, limits);
//   for (std::int64_t i = 0; i < count; ++i) {
//       RowRead row = ahead.Take(waitQuestion);  // row i, read and scanned
//       ...
//   }
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Journal.h"
#include "engine/Passes.h"
#include "engine/TargetAccess.h"

namespace kavex {

// A file's bytes as read, and what was known about it before the read.
struct FileRead {
    std::string bytes;
    FileIdentity identity;  // from before the read, before the pass changed anything
    bool changedDuringRead = false;
    // A file too big to hold, open and not read yet: it goes in pieces.
    bool inPieces = false;
    platform::File file;
};

// How the reading of a row ended.
enum class ReadEnd {
    Read,       // read and scanned, or given its status without a read
    Failed,     // the run stops at the row on `error`
    Abandoned,  // the pass asked the reader to stop; nothing of the row is kept
};

// A row as the reader leaves it: its status (Replaced: the file is to be rewritten, its new bytes
// in `scan.text`), and what the pass tells the host about its read.
struct RowRead {
    std::int64_t index = 0;
    const TargetRow* row = nullptr;
    std::string name;
    TargetStatus status = TargetStatus::Skipped;
    FileRead read;
    ScanResult scan;
    ReadEnd end = ReadEnd::Read;
    int error = 0;  // what failed, when the reading ended Failed
    bool selected = false;            // else the row gets its line and nothing more
    std::vector<std::size_t> pieces;  // the length of each piece read, in order
    std::size_t stopQuestions = 0;    // how often the scan asked whether to stop

    [[nodiscard]] bool ToRewrite() const { return status == TargetStatus::Replaced; }
    [[nodiscard]] std::int64_t HeldBytes() const {
        return static_cast<std::int64_t>(read.bytes.size() + scan.text.size() +
                                         scan.matched.size() * sizeof(MatchRun));
    }
};

// How far the reader may run ahead: what one batch of the pass holds.
struct ReadAheadLimits {
    std::size_t rewrites = 256;                 // files to rewrite
    std::int64_t bytes = std::int64_t{8} << 20;  // bytes held
    std::size_t rows = 4096;                    // rows of any kind
    std::size_t pieceSize = 0;                  // a file bigger than a few is not read whole
    bool inPiecesAllowed = false;               // else every file is read whole
};

class ReadAhead {
public:
    // Reads the rows of context.targets from the first. `access` is the reader's own: the pass's
    // is not shared between threads. Without a thread to be had, each row is read when taken.
    ReadAhead(const RunContext& context, TargetAccess& access, const ReadAheadLimits& limits);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();

    // The next row in the list's order, once it is read. While it is waited for, `stopAsked` is
    // asked now and then; true abandons the reading, and the row comes back Abandoned.
    [[nodiscard]] RowRead Take(const std::function<bool()>& stopAsked);
    // Stops the reading at the next piece or row; the rows not taken are dropped.
    void Abandon();

private:
    void ReadAll();
    void ReadRows();
    [[nodiscard]] RowRead ReadRow(std::int64_t index);
    [[nodiscard]] bool Selected(const TargetRow& row) const;
    void ReadSelected(RowRead& pending);
    [[nodiscard]] bool ReadPieces(RowRead& pending, platform::File& file);
    // Whether the file at `path` is one opened at an earlier row.
    [[nodiscard]] bool VisitedEarlier(const std::string& path) const;
    [[nodiscard]] bool InPieces(const FileIdentity& identity) const;
    void Fail(RowRead& pending, int error) const;
    [[nodiscard]] bool Abandoned() const;
    // Whether a row of `size` bytes must wait for the pass to take some of the rows queued.
    [[nodiscard]] bool MustWait(std::int64_t size) const;

    const RunContext& m_context;
    TargetAccess& m_access;
    const ReadAheadLimits m_limits;
    const std::int64_t m_nCount;
    std::int64_t m_nNextToTake = 0;
    // Device and inode of every file opened so far: one reached again is not read again.
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_filesVisited;

    mutable std::mutex m_mutex;
    std::condition_variable m_rowQueued;  // the reader queued a row, or ended
    std::condition_variable m_rowTaken;   // the pass took a row, or abandoned the reading
    std::deque<RowRead> m_queue;          // read, not taken yet
    std::int64_t m_nQueuedBytes = 0;
    std::size_t m_nQueuedRewrites = 0;
    std::size_t m_nQueuedInPieces = 0;
    bool m_bReaderDone = false;  // the reader queued its last row
    int m_nReaderError = 0;      // why the reader ended before its last row
    bool m_bAbandoned = false;
    std::thread m_reader;
};

}  // namespace kavex
