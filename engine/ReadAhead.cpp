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

constexpr std::size_t kChunkSize = 10240;

// How long the pass waits for a row before it asks whether to stop: a scan of a big file held
// whole takes seconds, and a stop must not wait for its end.
constexpr std::chrono::milliseconds kStopQuestionInterval{100};

}  // namespace

ReadAhead::ReadAhead(const RunContext& context, TargetAccess& access,
                     const ReadAheadLimits& limits)
    : m_context(context),
      m_access(access),
      m_limits(limits),
      m_nCount(static_cast<std::int64_t>(context.targets.rows.size())) {
    try {
        m_reader = std::thread([this] { ReadAll(); });
    } catch (const std::system_error&) {
        // No thread to be had (a limit on processes, say): each row is read when it is taken.
    }
}

ReadAhead::~ReadAhead() {
    Abandon();
    if (m_reader.joinable()) m_reader.join();
}

void ReadAhead::Abandon() {
    {
        const std::lock_guard lock(m_mutex);
        m_bAbandoned = true;
    }
    m_rowTaken.notify_all();
}

bool ReadAhead::Abandoned() const {
    const std::lock_guard lock(m_mutex);
    return m_bAbandoned;
}

RowRead ReadAhead::Take(const std::function<bool()>& stopAsked) {
    const std::int64_t index = m_nNextToTake++;
    if (!m_reader.joinable()) return ReadRow(index);
    std::unique_lock lock(m_mutex);
    while (m_queue.empty()) {
        if (m_bReaderDone || m_bAbandoned) {
            // The reader ran out of memory between rows, or the reading was abandoned.
            RowRead none;
            none.index = index;
            none.row = &m_context.targets.rows[static_cast<std::size_t>(index)];
            none.end = m_nReaderError != 0 && !m_bAbandoned ? ReadEnd::Failed : ReadEnd::Abandoned;
            none.error = m_nReaderError;
            return none;
        }
        if (m_rowQueued.wait_for(lock, kStopQuestionInterval) == std::cv_status::timeout) {
            lock.unlock();
            const bool stop = stopAsked && stopAsked();
            lock.lock();
            if (stop) {
                m_bAbandoned = true;
                m_rowTaken.notify_all();
            }
        }
    }
    RowRead row = std::move(m_queue.front());
    m_queue.pop_front();
    m_nQueuedBytes -= row.HeldBytes();
    if (row.ToRewrite()) --m_nQueuedRewrites;
    if (row.read.inPieces) --m_nQueuedInPieces;
    lock.unlock();
    m_rowTaken.notify_all();
    return row;
}

bool ReadAhead::MustWait(std::int64_t size) const {
    if (m_queue.empty()) return false;
    // A file in pieces holds a file open and is a batch of its own: the reader goes on once the
    // pass has it.
    return m_nQueuedRewrites >= m_limits.rewrites || m_nQueuedBytes >= m_limits.bytes ||
           m_queue.size() >= m_limits.rows || m_nQueuedInPieces > 0 ||
           m_nQueuedBytes + 2 * size > m_limits.bytes;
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
        const std::lock_guard lock(m_mutex);
        m_bReaderDone = true;
    }
    m_rowQueued.notify_one();
}

void ReadAhead::ReadRows() {
    for (std::int64_t index = 0; index < m_nCount; ++index) {
        const std::int64_t size = m_context.targets.rows[static_cast<std::size_t>(index)].size;
        {
            std::unique_lock lock(m_mutex);
            m_rowTaken.wait(lock, [&] { return m_bAbandoned || !MustWait(size); });
            if (m_bAbandoned) break;
        }
        RowRead row = ReadRow(index);
        const ReadEnd end = row.end;
        {
            const std::lock_guard lock(m_mutex);
            if (end == ReadEnd::Abandoned || m_bAbandoned) break;
            m_nQueuedBytes += row.HeldBytes();
            if (row.ToRewrite()) ++m_nQueuedRewrites;
            if (row.read.inPieces) ++m_nQueuedInPieces;
            m_queue.push_back(std::move(row));
        }
        m_rowQueued.notify_one();
        if (end == ReadEnd::Failed) break;  // the run stops there
    }
}

RowRead ReadAhead::ReadRow(std::int64_t index) {
    const TargetRow& row = m_context.targets.rows[static_cast<std::size_t>(index)];
    RowRead pending;
    pending.index = index;
    pending.row = &row;
    // Running out of memory while the file is read or its new bytes made (a long replacement that
    // matches many times) stops the run before anything about the file has changed.
    try {
        if (row.linkBelowDroppedFolder || !Selected(row)) return pending;
        pending.selected = true;
        pending.name = LastPathComponent(row.path);
        pending.status = TargetStatus::NoMatch;
        ReadSelected(pending);
    } catch (const std::bad_alloc&) {
        pending.read = FileRead();
        pending.scan = ScanResult();
        pending.status = TargetStatus::NoMatch;
        Fail(pending, ENOMEM);
    }
    return pending;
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

// Reads the whole file and makes its new bytes (when something was replaced and the file did not
// change during the read).
void ReadAhead::ReadSelected(RowRead& pending) {
    const std::string& path = pending.row->path;
    platform::Result<platform::File> file = m_access.Open(path, platform::File::Mode::Read);
    if (!file) {
        // The file may be one the pass reached earlier by another name (a hard link) and holds
        // locked for its rewrite right now: that row is the earlier one's, as it is when the files
        // are read one after the other.
        pending.status =
            VisitedEarlier(path) ? TargetStatus::VisitedBefore : TargetStatus::ReadOpenFailed;
        return;
    }
    // Taken before the first byte is read: a change another program makes while the file is read
    // is seen, and the stale copy never written over it.
    const platform::Result<FileIdentity> opened = IdentityAtOpen(*file);
    if (!opened) return Fail(pending, opened.Code());
    FileRead& read = pending.read;
    read.identity = *opened;
    // A file reached again (listed twice, or through a hard or symbolic link) was done at its
    // first visit; a second rewrite would apply the definitions twice. So it is never read again,
    // not even ahead of its first rewrite.
    if (!m_filesVisited.emplace(read.identity.device, read.identity.inode).second) {
        pending.status = TargetStatus::VisitedBefore;
        return;
    }
    if (InPieces(read.identity)) {
        read.inPieces = true;
        read.file = std::move(*file);
        return;
    }
    if (!ReadPieces(pending, *file)) return;
    const platform::Result<FileIdentity> afterRead = IdentityOf(*file);
    read.changedDuringRead = !afterRead || !Unchanged(read.identity, *afterRead);

    ScanResult& scan = pending.scan;
    // The scanner sees the bytes before the first NUL; the rest is written back unchanged.
    const std::size_t nul = std::min(read.bytes.find('\0'), read.bytes.size());
    scan = m_context.scanner.ScanAndReplace(std::string_view(read.bytes).substr(0, nul),
                                            UnchangedText::Omit, [this, &pending] {
                                                ++pending.stopQuestions;
                                                return Abandoned();
                                            });
    if (scan.stopped) {
        pending.end = ReadEnd::Abandoned;
        return;
    }
    if (!scan.replaced) {
        pending.status = TargetStatus::NoMatch;
    } else if (read.changedDuringRead) {
        pending.status = TargetStatus::WriteOpenFailed;
    } else {
        pending.status = TargetStatus::Replaced;
        scan.text.append(read.bytes, nul, std::string::npos);
    }
    // Only a file to rewrite keeps its bytes.
    if (!pending.ToRewrite()) {
        read.bytes = std::string();
        scan.text = std::string();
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

// Reads the file piece by piece. The buffer grows if the file has grown since its size was taken,
// so no byte of it is dropped when it is written back.
bool ReadAhead::ReadPieces(RowRead& pending, platform::File& file) {
    std::string& bytes = pending.read.bytes;
    const std::optional<platform::FileStatus>& opened = file.OpenedStatus();
    bytes.reserve(static_cast<std::size_t>(opened ? opened->size : file.Size().ValueOr(0)) + 1);
    char chunk[kChunkSize];
    for (;;) {
        // Once the length the file had at its open is in, the read that would find its end is not
        // made: a file changed since is seen by the check after the read.
        if (opened && bytes.size() == static_cast<std::size_t>(opened->size)) return true;
        const platform::Result<std::size_t> got = file.Read(chunk, kChunkSize);
        if (!got) {
            Fail(pending, got.Code());
            return false;
        }
        if (*got == 0) return true;
        bytes.append(chunk, *got);
        pending.pieces.push_back(*got);
        if (Abandoned()) {
            pending.end = ReadEnd::Abandoned;
            return false;
        }
    }
}

// Files bigger than a few pieces go in pieces, when the journal keeps the old bytes to read back
// and the run writes (a dry run hands its host both texts whole).
bool ReadAhead::InPieces(const FileIdentity& identity) const {
    return m_limits.inPiecesAllowed &&
           static_cast<std::uint64_t>(identity.size) > kPiecesHeldWhole * m_limits.pieceSize;
}

void ReadAhead::Fail(RowRead& pending, int error) const {
    pending.end = ReadEnd::Failed;
    pending.error = error;
}

}  // namespace kavex
