#include "engine/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

#include "engine/PathHelpers.h"
#include "engine/WriteStep.h"

namespace kavex {
namespace {

// The pieces a file's read is told to the host in (progress, cancel checks); the file itself is
// read in one call when its length is known.
constexpr std::size_t kChunkSize = 10240;
// A file held whole bigger than this is read in parts of it, the reading's abandonment asked
// between them.
constexpr std::size_t kReadPart = std::size_t{4} << 20;

// Rows read and waiting for a scanner before the reader scans one itself rather than read on.
constexpr std::size_t kRowsWaitingForScan = 2;

// Rows ready at the front of the queue before a pass that waits for them is woken, and the most
// it takes at once.
constexpr std::size_t kRowsPassWokenFor = 64;
constexpr std::size_t kRowsTakenAtOnce = 64;
// Buffers kept for the files to come, of each kind: about one for each file of a batch of
// middling ones.
constexpr std::size_t kPooledBuffers = 256;

// The bytes kept in each pool: what a batch holds.
std::size_t PooledBytes(const ReadAheadLimits& limits) {
    return static_cast<std::size_t>(std::max<std::int64_t>(limits.bytes, 0));
}

std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start)
        .count();
}

// How long the pass waits for a row before it asks whether to stop: a scan of a big file held
// whole takes seconds, and a stop must not wait for its end.
constexpr std::chrono::milliseconds kStopQuestionInterval{100};

}  // namespace

std::size_t ReadAheadLimits::DefaultScanners() {
    const unsigned cores = std::thread::hardware_concurrency();
    // The reader scans too; more scanners than cores only take turns.
    return cores > 1 ? std::min<std::size_t>(cores - 1, 3) : 0;
}

ReadAhead::ReadAhead(const RunContext& context, TargetAccess& access,
                     const ReadAheadLimits& limits)
    : m_context(context),
      m_access(access),
      m_limits(limits),
      m_readBuffers(kPooledBuffers, PooledBytes(limits)),
      m_textBuffers(kPooledBuffers, PooledBytes(limits)),
      m_nCount(static_cast<std::int64_t>(context.targets.rows.size())) {
    for (std::size_t i = 0; i < m_limits.scanners; ++i) {
        try {
            m_scanners.emplace_back([this] { ScanAll(); });
        } catch (const std::system_error&) {
            break;  // the reader scans what the others do not
        }
    }
    try {
        m_reader = std::thread([this] { ReadAll(); });
    } catch (const std::system_error&) {
        // No thread to be had (a limit on processes, say): each row is read when it is taken.
        {
            const std::lock_guard lock(m_mutex);
            m_bReaderDone = true;
        }
        m_scanWanted.notify_all();
    }
}

ReadAhead::~ReadAhead() {
    Abandon();
    if (m_reader.joinable()) m_reader.join();
    for (std::thread& scanner : m_scanners) scanner.join();
}

void ReadAhead::Recycle(RowRead& row) {
    m_readBuffers.Give(std::exchange(row.read.bytes, {}));
    m_textBuffers.Give(std::exchange(row.scan.text, {}));
}

void ReadAhead::Abandon() {
    {
        const std::lock_guard lock(m_mutex);
        m_bAbandoned = true;
    }
    m_rowTaken.notify_all();
    m_scanWanted.notify_all();
}

bool ReadAhead::Abandoned() const {
    const std::lock_guard lock(m_mutex);
    return m_bAbandoned;
}

RowRead ReadAhead::Take(const std::function<bool()>& stopAsked) {
    const std::int64_t index = m_nNextToTake++;
    if (!m_taken.empty()) {
        RowRead row = std::move(m_taken.front());
        m_taken.pop_front();
        return row;
    }
    if (!m_reader.joinable()) {
        RowRead row;
        if (ReadRow(index, row)) ScanRow(row);
        return row;
    }
    std::unique_lock lock(m_mutex);
    while (m_queue.empty() || !m_queue.front().scanned) {
        if (m_bAbandoned || (m_queue.empty() && m_bReaderDone)) {
            // The reader ran out of memory between rows, or the reading was abandoned.
            RowRead none;
            none.index = index;
            none.row = &m_context.targets.rows[static_cast<std::size_t>(index)];
            none.end = m_nReaderError != 0 && !m_bAbandoned ? ReadEnd::Failed : ReadEnd::Abandoned;
            none.error = m_nReaderError;
            return none;
        }
        m_bPassWaiting = true;
        const std::cv_status waited = m_rowQueued.wait_for(lock, kStopQuestionInterval);
        m_bPassWaiting = false;
        if (waited == std::cv_status::timeout) {
            lock.unlock();
            const bool stop = stopAsked && stopAsked();
            lock.lock();
            if (stop && !m_bAbandoned) {
                m_bAbandoned = true;
                m_rowTaken.notify_all();
                m_scanWanted.notify_all();
            }
        }
    }
    // The rows ready at the front are taken at once: the pass and the reader meet once for them.
    RowRead row = std::move(m_queue.front().row);
    m_queue.pop_front();
    Count(row, -1);
    while (m_taken.size() + 1 < kRowsTakenAtOnce && !m_queue.empty() && m_queue.front().scanned) {
        m_taken.push_back(std::move(m_queue.front().row));
        m_queue.pop_front();
        Count(m_taken.back(), -1);
    }
    // A reader that waits for room goes on once half of it is free, not at each row taken.
    const bool wakeReader = m_bReaderWaiting && HalfFree();
    lock.unlock();
    if (wakeReader) m_rowTaken.notify_one();
    return row;
}

bool ReadAhead::HalfFree() const {
    return m_queue.empty() ||
           (2 * (m_nQueuedRewrites + m_toScan.size()) <= m_limits.rewrites &&
            2 * m_nQueuedBytes <= m_limits.bytes && 2 * m_queue.size() <= m_limits.rows &&
            m_nQueuedInPieces == 0);
}

void ReadAhead::WakePassIfDue() {
    if (!m_bPassWaiting || m_queue.empty() || !m_queue.front().scanned) return;
    // The pass is woken for a run of rows, not for each: it only gathers them into its batch.
    bool due = m_bReaderDone || m_bReaderWaiting;
    std::size_t ready = 0;
    for (auto queued = m_queue.begin(); !due && queued != m_queue.end() && queued->scanned;
         ++queued) {
        due = ++ready >= kRowsPassWokenFor || queued->row.end != ReadEnd::Read ||
              queued->row.read.inPieces;
    }
    if (due) m_rowQueued.notify_one();
}

void ReadAhead::Count(const RowRead& row, int sign) {
    m_nQueuedBytes += sign * row.HeldBytes();
    if (row.ToRewrite()) m_nQueuedRewrites += static_cast<std::size_t>(sign);
    if (row.read.inPieces) m_nQueuedInPieces += static_cast<std::size_t>(sign);
}

bool ReadAhead::MustWait(std::int64_t size) const {
    if (m_queue.empty()) return false;
    // A file in pieces holds a file open and is a batch of its own: the reader goes on once the
    // pass has it. A row not scanned yet holds its bytes, and its new ones to come.
    return m_nQueuedRewrites + m_toScan.size() >= m_limits.rewrites ||
           m_nQueuedBytes >= m_limits.bytes || m_queue.size() >= m_limits.rows ||
           m_nQueuedInPieces > 0 || m_nQueuedBytes + 2 * size > m_limits.bytes;
}

void ReadAhead::ReadAll() {
    try {
        ReadRows();
    } catch (const std::bad_alloc&) {
        // Between rows: the pass stops at the first row not queued.
        const std::lock_guard lock(m_mutex);
        m_nReaderError = ENOMEM;
    }
    {
        // The rows read still wait for their scans: the reader helps with them.
        std::unique_lock lock(m_mutex);
        while (!m_bAbandoned && ScanOne(lock)) {
        }
        m_bReaderDone = true;
    }
    m_rowQueued.notify_all();
    m_scanWanted.notify_all();
}

void ReadAhead::ReadRows() {
    // The reader takes the lock once a row, between reading one and the next.
    std::unique_lock lock(m_mutex);
    for (std::int64_t index = 0; index < m_nCount && !m_bAbandoned;) {
        const std::int64_t size = m_context.targets.rows[static_cast<std::size_t>(index)].size;
        // Rows enough wait for a scan, or no more may be read now: the reader scans one.
        const bool mustWait = MustWait(size);
        if ((mustWait || m_toScan.size() >= kRowsWaitingForScan) && ScanOne(lock)) continue;
        if (mustWait) {
            m_bReaderWaiting = true;
            WakePassIfDue();
            // Once half is free and the row fits: a row too big for the room so far waits on.
            m_rowTaken.wait(lock,
                            [&] { return m_bAbandoned || (HalfFree() && !MustWait(size)); });
            m_bReaderWaiting = false;
            continue;
        }
        // How long a byte's scan took so far; negative before the first scan was timed.
        const double scanNsPerByte = m_nScannedBytes == 0 ? -1.0
                                                           : static_cast<double>(m_nScanNs) /
                                                                 static_cast<double>(m_nScannedBytes);
        lock.unlock();
        RowRead row;
        bool toScan = ReadRow(index, row);
        std::int64_t scanNs = 0;
        const std::size_t scanned = row.read.bytes.size();
        if (toScan && !HandOff(scanned, scanNsPerByte)) {
            scanNs = ScanTimed(row);
            toScan = false;
        }
        const ReadEnd end = row.end;
        lock.lock();
        if (scanNs > 0) NoteScan(scanNs, scanned);
        if (end == ReadEnd::Abandoned || m_bAbandoned) break;
        m_queue.push_back({std::move(row), !toScan});
        Count(m_queue.back().row, 1);
        if (toScan) {
            m_toScan.push_back(&m_queue.back());
            m_scanWanted.notify_one();
        } else {
            WakePassIfDue();
        }
        if (end == ReadEnd::Failed) break;  // the run stops there
        ++index;
    }
}

void ReadAhead::ScanAll() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_scanWanted.wait(lock, [this] { return m_bAbandoned || m_bReaderDone || !m_toScan.empty(); });
        if (m_bAbandoned) return;
        if (!ScanOne(lock) && m_bReaderDone) return;
    }
}

bool ReadAhead::ScanOne(std::unique_lock<std::mutex>& lock) {
    if (m_toScan.empty()) return false;
    Queued& queued = *m_toScan.front();
    m_toScan.pop_front();
    const std::int64_t heldBefore = queued.row.HeldBytes();
    const std::size_t size = queued.row.read.bytes.size();
    lock.unlock();
    // The queued row stays where it is: the pass takes none that is not scanned.
    const std::int64_t scanNs = ScanTimed(queued.row);
    lock.lock();
    NoteScan(scanNs, size);
    m_nQueuedBytes -= heldBefore;
    Count(queued.row, 1);
    queued.scanned = true;
    WakePassIfDue();
    return true;
}

bool ReadAhead::HandOff(std::size_t size, double scanNsPerByte) const {
    if (m_scanners.empty()) return false;
    if (m_limits.handOffNs <= 0) return true;
    // Until a scan has been timed, the reader scans.
    return scanNsPerByte >= 0 && static_cast<double>(size) * scanNsPerByte >= m_limits.handOffNs;
}

void ReadAhead::NoteScan(std::int64_t nanoseconds, std::size_t bytes) {
    m_nScanNs += nanoseconds;
    m_nScannedBytes += static_cast<std::int64_t>(bytes);
}

std::int64_t ReadAhead::ScanTimed(RowRead& pending) const {
    const auto start = std::chrono::steady_clock::now();
    ScanRow(pending);
    // Never 0, so that the reader knows a scan was timed.
    return std::max<std::int64_t>(NanosecondsSince(start), 1);
}

bool ReadAhead::ReadRow(std::int64_t index, RowRead& pending) {
    const TargetRow& row = m_context.targets.rows[static_cast<std::size_t>(index)];
    pending.index = index;
    pending.row = &row;
    // Running out of memory while the file is read stops the run before anything about the file
    // has changed.
    try {
        if (row.linkBelowDroppedFolder || !Selected(row)) return false;
        pending.selected = true;
        pending.name = LastPathComponent(row.path);
        pending.status = TargetStatus::NoMatch;
        return ReadSelected(pending);
    } catch (const std::bad_alloc&) {
        pending.read = FileRead();
        pending.status = TargetStatus::NoMatch;
        Fail(pending, ENOMEM);
    }
    return false;
}

bool ReadAhead::Selected(const TargetRow& row) const {
    if (m_context.settings.Kinds() == TargetKinds::FoldersOnly) return false;
    // An entry below a dropped folder is of the kind the listing saw: a folder put in a file's
    // place since is not taken for a folder, and it is not asked by its path.
    const ListedEntry* listed = m_access.Listed(row.path);
    if (listed != nullptr ? listed->kind == platform::FileKind::Folder
                          : m_context.changer.KindOf(row.path) != platform::PathKind::NotFolder) {
        return false;
    }
    return ExtensionFilterIncludes(row.path, m_context.extensions, m_context.settings.Filter());
}

platform::Result<platform::File> ReadAhead::OpenToRead(const std::string& path, bool& forWrite) {
    forWrite = false;
    if (m_heldFiles->load() < m_limits.filesHeldOpen) {
        platform::Result<platform::File> file = m_access.Open(path, platform::File::Mode::ReadWrite);
        // A file that may be read but not written is read as it would be otherwise; its rewrite
        // then opens it again and fails there, as it does without this.
        const int error = file ? 0 : file.Code();
        if (error != EACCES && error != EPERM && error != EROFS && error != ETXTBSY) {
            forWrite = file.Ok();
            return file;
        }
    }
    return m_access.Open(path, platform::File::Mode::Read);
}

// Reads the whole file; whether it waits for its scan.
bool ReadAhead::ReadSelected(RowRead& pending) {
    const std::string& path = pending.row->path;
    bool forWrite = false;
    platform::Result<platform::File> file = OpenToRead(path, forWrite);
    if (!file) {
        // The file may be one the pass reached earlier by another name (a hard link) and holds
        // locked for its rewrite right now: that row is the earlier one's, as it is when the files
        // are read one after the other.
        pending.status =
            VisitedEarlier(path) ? TargetStatus::VisitedBefore : TargetStatus::ReadOpenFailed;
        return false;
    }
    // Taken before the first byte is read: a change another program makes while the file is read
    // is seen, and the stale copy never written over it.
    const platform::Result<FileIdentity> opened = IdentityAtOpen(*file);
    if (!opened) {
        Fail(pending, opened.Code());
        return false;
    }
    FileRead& read = pending.read;
    read.identity = *opened;
    // A file reached again (listed twice, or through a hard or symbolic link) was done at its
    // first visit; a second rewrite would apply the definitions twice. So it is never read again,
    // not even ahead of its first rewrite.
    if (!m_filesVisited.emplace(read.identity.device, read.identity.inode).second) {
        pending.status = TargetStatus::VisitedBefore;
        return false;
    }
    if (InPieces(read.identity)) {
        read.inPieces = true;
        read.file = std::move(*file);
        return false;
    }
    if (!ReadWhole(pending, *file)) return false;
    read.file = std::move(*file);
    read.forWrite = forWrite;
    if (forWrite) read.held = HeldFileCount(m_heldFiles);
    return true;
}

// Scans the bytes read and makes the new ones, when something was replaced and the file did not
// change during the read. Only a file to rewrite keeps its bytes, and its descriptor.
void ReadAhead::ScanRow(RowRead& pending) const {
    FileRead& read = pending.read;
    ScanResult& scan = pending.scan;
    // Running out of memory while the new bytes are made (a long replacement that matches many
    // times) stops the run before anything about the file has changed.
    try {
        // The scanner sees the bytes before the first NUL; the rest is written back unchanged.
        const std::size_t nul = std::min(read.bytes.find('\0'), read.bytes.size());
        scan = m_context.scanner.ScanAndReplace(
            std::string_view(read.bytes).substr(0, nul), UnchangedText::Omit,
            [this, &pending] {
                ++pending.stopQuestions;
                return Abandoned();
            },
            m_textBuffers.Take(NewTextRoom(read.bytes.size())));
        if (scan.stopped) {
            pending.end = ReadEnd::Abandoned;
        } else if (!scan.replaced) {
            pending.status = TargetStatus::NoMatch;
        } else {
            // A file held open for its rewrite is checked there, on this descriptor, for any
            // change since its open; another is checked now.
            if (!read.forWrite) {
                const platform::Result<FileIdentity> afterRead = IdentityOf(read.file);
                read.changedDuringRead = !afterRead || !Unchanged(read.identity, *afterRead);
            }
            pending.status =
                read.changedDuringRead ? TargetStatus::WriteOpenFailed : TargetStatus::Replaced;
            if (pending.ToRewrite()) scan.text.append(read.bytes, nul, std::string::npos);
        }
    } catch (const std::bad_alloc&) {
        scan = ScanResult();
        pending.status = TargetStatus::NoMatch;
        Fail(pending, ENOMEM);
    }
    if (!pending.ToRewrite()) {
        read.bytes = std::string();
        scan.text = std::string();
    }
    if (!pending.ToRewrite() || !read.forWrite) {
        read.file = platform::File();
        read.forWrite = false;
        read.held.Release();
    }
}

bool ReadAhead::VisitedEarlier(const std::string& path) const {
    const ListedEntry* listed = m_access.Listed(path);
    if (listed != nullptr) {
        return listed->seen && m_filesVisited.contains({listed->device, listed->inode});
    }
    const platform::Result<FileIdentity> identity = m_context.changer.IdentityOf(path);
    return identity && m_filesVisited.contains({identity->device, identity->inode});
}

// Reads the file whole, straight into its buffer, up to the length it had at its open: a file
// changed since is seen by the check before its rewrite. A file of unknown length is read to its
// end. The host is told the read in pieces of kChunkSize, as it would be of a read piece by piece.
bool ReadAhead::ReadWhole(RowRead& pending, platform::File& file) const {
    std::string& bytes = pending.read.bytes;
    const std::optional<platform::FileStatus>& opened = file.OpenedStatus();
    const bool lengthKnown = opened.has_value();
    const std::size_t length = lengthKnown ? static_cast<std::size_t>(opened->size) : 0;
    std::size_t done = 0;
    // A buffer given back holds its last file's length: sizing it down or a little up writes
    // little or nothing.
    bytes = m_readBuffers.Take(lengthKnown ? length : kChunkSize);
    bytes.resize(lengthKnown ? length : kChunkSize);
    for (;;) {
        if (lengthKnown && done == length) break;
        if (!lengthKnown && done == bytes.size()) bytes.resize(2 * bytes.size());
        const std::size_t want = std::min(bytes.size() - done, kReadPart);
        const platform::Result<std::size_t> got = file.Read(bytes.data() + done, want);
        if (!got) {
            Fail(pending, got.Code());
            return false;
        }
        if (*got == 0) break;
        done += *got;
        if (Abandoned()) {
            pending.end = ReadEnd::Abandoned;
            return false;
        }
    }
    bytes.resize(done);
    for (std::size_t told = 0; told < done; told += kChunkSize) {
        pending.pieces.push_back(std::min(kChunkSize, done - told));
    }
    return true;
}

// Files bigger than a few pieces go in pieces, when the journal keeps the old bytes to read back
// and the run writes (a dry run hands its host both texts whole).
bool ReadAhead::InPieces(const FileIdentity& identity) const {
    return m_limits.inPiecesAllowed &&
           static_cast<std::uint64_t>(identity.size) > kPiecesHeldWhole * m_limits.pieceSize;
}

void ReadAhead::Fail(RowRead& pending, int error) {
    pending.end = ReadEnd::Failed;
    pending.error = error;
}

}  // namespace kavex
