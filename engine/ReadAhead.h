// The data pass's reading on other threads: the selected files are opened and read in the list's
// order on one thread, at most one batch ahead of the pass, and scanned there and on the scanning
// threads beside it (as many as the processor has cores to spare), while the pass journals,
// rewrites and reports the rows before them. Only the opening and reading go strictly in order, so
// that a file met twice is known at its second row; a row is handed to the pass once it is scanned,
// never before an earlier one. No reading thread calls the host: what the pass tells the host while
// it reads a file (each piece read, each stop question of the scan) is noted in the row, and the
// pass tells it when it takes the row, in the order it would have. Internal to the engine.
//
//   ReadAhead ahead(context, access, limits);
//   for (std::int64_t i = 0; i < count; ++i) {
//       RowRead row = ahead.Take(waitQuestion);  // row i, read and scanned
//       ...
//   }
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/BufferPool.h"
#include "engine/Journal.h"
#include "engine/Passes.h"
#include "engine/TargetAccess.h"

namespace kavex {

// Counts a file held open from its read to its rewrite while it is: the reader holds no more than
// the descriptors the process may spare.
class HeldFileCount {
public:
    using Counter = std::shared_ptr<std::atomic<std::size_t>>;

    HeldFileCount() = default;
    explicit HeldFileCount(Counter counter) : m_counter(std::move(counter)) { ++*m_counter; }
    HeldFileCount(HeldFileCount&& other) noexcept = default;
    HeldFileCount& operator=(HeldFileCount&& other) noexcept {
        if (this != &other) {
            Release();
            m_counter = std::move(other.m_counter);
        }
        return *this;
    }
    HeldFileCount(const HeldFileCount&) = delete;
    HeldFileCount& operator=(const HeldFileCount&) = delete;
    ~HeldFileCount() { Release(); }

    void Release() {
        if (m_counter) --*m_counter;
        m_counter.reset();
    }

private:
    Counter m_counter;
};

// A file's bytes as read, and what was known about it before the read.
struct FileRead {
    std::string bytes;
    FileIdentity identity;  // from before the read, before the pass changed anything
    bool changedDuringRead = false;
    // A file too big to hold, open and not read yet: it goes in pieces.
    bool inPieces = false;
    // The file as the read opened it: for a file in pieces, or for one to rewrite when it was
    // opened for reading and writing (`forWrite`): its rewrite then goes through this descriptor,
    // which holds the file's lock from the read on.
    platform::File file;
    bool forWrite = false;
    HeldFileCount held;  // counted while `file` is held for the rewrite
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
                                         scan.matched.HeldBytes());
    }
};

// How far the reader may run ahead: what one batch of the pass holds.
struct ReadAheadLimits {
    std::size_t rewrites = 256;                 // files to rewrite
    std::int64_t bytes = std::int64_t{8} << 20;  // bytes held
    std::size_t rows = 4096;                    // rows of any kind
    std::size_t pieceSize = 0;                  // a file bigger than a few is not read whole
    bool inPiecesAllowed = false;               // else every file is read whole
    // Up to this many files at once are opened for reading and writing where they may be, and a
    // file to rewrite is handed over open (FileRead::file): one open for its read and its
    // rewrite. 0: every file is opened to read only, and closed after its read.
    std::size_t filesHeldOpen = 0;
    // Threads that scan beside the reader; 0 when the processor has no core to spare.
    std::size_t scanners = DefaultScanners();
    // A file whose scan should take less than this is scanned by the reader at once: handing it
    // to a scanning thread (waking it, and the pass waiting for it) would cost about as much.
    double handOffNs = 50'000;

    [[nodiscard]] static std::size_t DefaultScanners();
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
    // Takes back the memory of a row the pass is done with (its bytes, old and new) for the rows
    // to come.
    void Recycle(RowRead& row);

private:
    // A row read and queued for the pass; it is handed over once it is scanned.
    struct Queued {
        RowRead row;
        bool scanned = false;
    };

    void ReadAll();
    void ReadRows();
    void ScanAll();
    // Scans the first queued row that waits for its scan, when there is one; with the lock held
    // on entry and on return (released during the scan).
    [[nodiscard]] bool ScanOne(std::unique_lock<std::mutex>& lock);
    void Queue(RowRead row);
    // The row read (the opening and the reading, in the list's order); whether it waits for a scan.
    [[nodiscard]] bool ReadRow(std::int64_t index, RowRead& pending);
    void ScanRow(RowRead& pending) const;
    // Scans the row; how long it took, in nanoseconds.
    [[nodiscard]] std::int64_t ScanTimed(RowRead& pending) const;
    void NoteScan(std::int64_t nanoseconds, std::size_t bytes);
    // Whether a file of `size` bytes goes to a scanning thread, by the time a byte's scan took so
    // far (negative: none was timed yet).
    [[nodiscard]] bool HandOff(std::size_t size, double scanNsPerByte) const;
    [[nodiscard]] bool Selected(const TargetRow& row) const;
    [[nodiscard]] bool ReadSelected(RowRead& pending);
    [[nodiscard]] platform::Result<platform::File> OpenToRead(const std::string& path,
                                                              bool& forWrite);
    [[nodiscard]] bool ReadWhole(RowRead& pending, platform::File& file) const;
    // Whether the file at `path` is one opened at an earlier row.
    [[nodiscard]] bool VisitedEarlier(const std::string& path) const;
    [[nodiscard]] bool InPieces(const FileIdentity& identity) const;
    static void Fail(RowRead& pending, int error);
    [[nodiscard]] bool Abandoned() const;
    // Whether a row of `size` bytes must wait for the pass to take some of the rows queued.
    [[nodiscard]] bool MustWait(std::int64_t size) const;
    void Count(const RowRead& row, int sign);
    // Whether the queue holds at most half of what may be read ahead (a reader that waits for room
    // goes on then).
    [[nodiscard]] bool HalfFree() const;
    // Wakes the pass when it waits and a run of rows is ready for it, or no more will be soon.
    void WakePassIfDue();

    const RunContext& m_context;
    TargetAccess& m_access;
    const ReadAheadLimits m_limits;
    // Buffers for files' bytes as read, and for their new bytes. Kept apart: a read buffer keeps
    // its last file's length, so the next read into it sizes it with little or no zeroing, while
    // a new text is made from empty.
    mutable BufferPool m_readBuffers;
    mutable BufferPool m_textBuffers;
    const std::int64_t m_nCount;
    std::int64_t m_nNextToTake = 0;
    // Rows the pass took from the queue at once and hands out one by one (the pass's own: a run of
    // them outside the queue's bounds, up to kRowsTakenAtOnce and one batch's bytes).
    std::deque<RowRead> m_taken;
    // The files held open for their rewrites, wherever their rows are now.
    const HeldFileCount::Counter m_heldFiles = std::make_shared<std::atomic<std::size_t>>(0);
    // Device and inode of every file opened so far: one reached again is not read again.
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_filesVisited;

    mutable std::mutex m_mutex;
    std::condition_variable m_rowQueued;  // a row is ready for the pass, or the reader ended
    std::condition_variable m_rowTaken;   // the pass took a row or abandoned the reading, or a
                                          // row was scanned
    std::condition_variable m_scanWanted;  // a row waits for its scan, or the reading ended
    std::deque<Queued> m_queue;            // read, not taken yet; its elements stay where they are
    std::deque<Queued*> m_toScan;          // queued rows that wait for their scan, first first
    std::int64_t m_nQueuedBytes = 0;
    std::size_t m_nQueuedRewrites = 0;
    std::size_t m_nQueuedInPieces = 0;
    std::int64_t m_nScanNs = 0;  // the time the scans so far took, and the bytes they scanned
    std::int64_t m_nScannedBytes = 0;
    bool m_bReaderDone = false;  // the reader queued its last row
    int m_nReaderError = 0;      // why the reader ended before its last row
    bool m_bAbandoned = false;
    bool m_bPassWaiting = false;    // the pass waits for the row at the front
    bool m_bReaderWaiting = false;  // the reader waits for room
    std::thread m_reader;
    std::vector<std::thread> m_scanners;
};

}  // namespace kavex
