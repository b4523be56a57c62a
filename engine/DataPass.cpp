#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "engine/FileChanger.h"
#include "engine/Passes.h"
#include "engine/PathHelpers.h"
#include "engine/ReadAhead.h"
#include "engine/StreamReplace.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

std::int32_t ProgressPosition(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 0;
    // done * 100 cannot overflow 64 bits for any file a disk holds.
    const std::int64_t position = done / total * 100 + done % total * 100 / total;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(position, std::numeric_limits<std::int32_t>::max()));
}

// The text of a stop on a file error: what failed, the path, and the system's reason.
std::string StopMessage(std::string_view before, std::string_view path, int error) {
    std::string message(before);
    message.append(path).append(" (").append(std::strerror(error)).append(")");
    return message;
}

// Removes the entry of a file that needs it no more. A removal that fails stops the run at once and
// names the entry: recovery would leave the file as it is, but the entry must not pile up unseen.
bool RemoveEntry(JournalEntry& entry, const std::string& path, RunContext& context) {
    const std::string entryPath = entry.Path();
    const platform::Result<void> removed = entry.Remove();
    if (removed) return true;
    std::string before = context.texts.journalRemoveFailed + path;
    before.append(kLineBreak).append(context.texts.recoveryEntry);
    context.stopMessage = StopMessage(before, entryPath, removed.Code());
    return false;
}

// Marks the entry of a file that was rewritten whole complete (kept as the run's undo record, or
// removed); a failure stops the run as RemoveEntry's does.
bool CompleteEntry(JournalEntry& entry, const std::string& path, RunContext& context) {
    const std::string entryPath = entry.Path();
    const platform::Result<void> completed = entry.Complete();
    if (completed) return true;
    std::string before = context.texts.journalRemoveFailed + path;
    before.append(kLineBreak).append(context.texts.recoveryEntry);
    context.stopMessage = StopMessage(before, entryPath, completed.Code());
    return false;
}

// The disk, or the user's share of it, is full.
bool ShortOfRoom(int error) {
#if defined(EDQUOT)
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

// The new text of a file read in pieces, from its first replacement on, as the journal draft
// records it: begun at the first replacement, with the old bytes before it read back from the file.
class DraftedText final : public ReplacedText {
public:
    DraftedText(Journal& journal, const std::string& path, const FileRead& read,
                std::size_t pieceSize)
        : m_journal(journal), m_path(path), m_read(read), m_nPieceSize(pieceSize) {}

    void Begin(std::uint64_t offset) override {
        platform::Result<JournalDraft> draft = m_journal.BeginRecord(m_path, m_read.identity);
        if (!draft) {
            m_nError = draft.Code();
            return;
        }
        m_draft.emplace(std::move(*draft));
        m_nFirstChange = offset;
        std::string piece;
        for (std::uint64_t at = 0; at < offset && m_nError == 0; at += piece.size()) {
            piece.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(m_nPieceSize, offset - at)));
            const platform::Result<void> got =
                m_read.file.ReadExactlyAt(at, piece.size(), piece.data());
            if (!got) m_nError = got.Code();
            if (got) Add(piece);
        }
    }

    void Add(std::string_view bytes) override {
        if (m_nError != 0 || !m_draft) return;
        if (const platform::Result<void> added = m_draft->AddNewBytes(bytes); !added) {
            m_nError = added.Code();
        }
    }

    // Journals the old bytes read so far, up to `end`; the last ones given are at hand.
    void AddOldBytes(std::uint64_t end, std::string_view lastRead) {
        if (m_nError != 0 || !m_draft) return;
        const std::uint64_t lastStart = end - lastRead.size();
        std::string piece;
        while (m_nOldDone < lastStart && m_nError == 0) {
            piece.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(m_nPieceSize, lastStart - m_nOldDone)));
            platform::Result<void> step =
                m_read.file.ReadExactlyAt(m_nOldDone, piece.size(), piece.data());
            if (step) step = m_draft->AddOldBytes(m_nOldDone, piece);
            if (!step) m_nError = step.Code();
            m_nOldDone += piece.size();
        }
        if (m_nError != 0) return;
        if (const platform::Result<void> added = m_draft->AddOldBytes(lastStart, lastRead);
            !added) {
            m_nError = added.Code();
        }
        m_nOldDone = end;
    }

    [[nodiscard]] int Error() const { return m_nError; }
    [[nodiscard]] std::uint64_t FirstChange() const { return m_nFirstChange; }
    [[nodiscard]] std::optional<JournalDraft>& Draft() { return m_draft; }

private:
    Journal& m_journal;
    const std::string& m_path;
    const FileRead& m_read;
    std::size_t m_nPieceSize;
    std::optional<JournalDraft> m_draft;
    std::uint64_t m_nFirstChange = 0;
    std::uint64_t m_nOldDone = 0;  // old bytes journaled
    int m_nError = 0;
};

// The new text of a file rewritten in pieces, handed to the rewrite.
class RewrittenText final : public ReplacedText {
public:
    explicit RewrittenText(NewBytesSink& sink) : m_sink(sink) {}
    void Begin(std::uint64_t /*offset*/) override {}
    void Add(std::string_view bytes) override { m_bFailed = m_bFailed || !m_sink.Write(bytes); }
    [[nodiscard]] bool Failed() const { return m_bFailed; }

private:
    NewBytesSink& m_sink;
    bool m_bFailed = false;
};

constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

// Descriptors left for everything but the files held open from their read to their rewrite.
constexpr std::uint64_t kOpenFilesSpared = 256;
// What a batch holds at most when no sync is to be shared out among its files: the bytes held,
// read ahead and rewritten, stay few, and memory touched for the first time costs a fault a page.
constexpr std::int64_t kUnsyncedBatchBytes = std::int64_t{2} << 20;

// A row read and looked at, waiting in the batch for its report line and, when its file is to be
// rewritten, for its journal entry and its rewrite.
struct BatchRow : RowRead {
    BatchRow() = default;
    explicit BatchRow(RowRead&& taken) : RowRead(std::move(taken)) {}

    std::size_t record = kNoRecord;  // the file's record in the batch's journal entry
    RewriteResult rewrite;
    bool rewritten = false;  // RewriteInPlace was called (its result in `rewrite`)
};

// How one step of a file's turn ends.
enum class Turn {
    GoOn,      // to the file's next step, or to the next file after its last
    NextFile,  // the file is done, its progress counted
    Cancel,
    Stop,  // the run's stop message is set
};

// Reads and scans the selected files a batch at a time, first row first; then keeps the old bytes
// of those that change in the journal and asks for the sync that puts them on the disk; while the
// disk works, the batch before is rewritten and its rows reported in order, and the next batch is
// read. A stop or a cancel ends the pass at the row where it comes: no row after it is written or
// reported.
class DataPass {
public:
    explicit DataPass(RunContext& context)
        : m_context(context),
          m_host(context.host),
          m_texts(context.texts),
          m_journal(context.journal),
          m_bDurable(m_journal.Policy() == JournalPolicy::Durable),
          // Each batch of rewritten files is synced as a whole, before its entries are complete.
          m_options{false, &m_journal.Hook()},
          m_nCount(static_cast<std::int64_t>(context.targets.rows.size())),
          m_nTotal(context.targets.byteTotal),
          m_nBatchFiles(std::max<std::size_t>(context.journal.batchFiles, 1)),
          m_nBatchBytesLimit(m_bDurable
                                 ? context.journal.batchBytes
                                 : std::min(context.journal.batchBytes, kUnsyncedBatchBytes)),
          m_nPieceSize(context.journal.pieceSize),
          m_readerAccess(context.host.TargetListing()) {}

    [[nodiscard]] PassOutcome Run();

private:
    [[nodiscard]] Turn ProcessFile(BatchRow& pending);
    [[nodiscard]] Turn TellRead(const BatchRow& pending);
    [[nodiscard]] Turn StreamFile(BatchRow& pending);
    [[nodiscard]] Turn RewriteStreamed(BatchRow& pending, DraftedText& drafted,
                                       const ReplacementLog& log);
    [[nodiscard]] bool StopAsked(std::uint64_t before, std::uint64_t after);
    void Queue(BatchRow pending);
    [[nodiscard]] bool BatchFull() const;
    [[nodiscard]] PassOutcome End(Turn turn);
    struct JournaledBatch;
    [[nodiscard]] Turn FlushBatch();
    [[nodiscard]] Turn DrainBatches();
    [[nodiscard]] std::optional<JournaledBatch> JournalGathered();
    void DropJournaled(JournaledBatch& journaled);
    [[nodiscard]] Turn RewriteJournaled();
    void JournalBatch(JournaledBatch& journaled);
    [[nodiscard]] platform::Result<JournalEntry> RecordMakingRoom(
        std::span<const RecordSource> sources);
    [[nodiscard]] bool MarkEntry(BatchRow& done, bool bytesUnknown, std::string& message);
    void Report(BatchRow& done);
    [[nodiscard]] Turn ReportRewrite(BatchRow& done);
    [[nodiscard]] Turn FinishEntries(std::vector<BatchRow>& batch);
    [[nodiscard]] Turn SettleDone();
    [[nodiscard]] Turn SettleAll();
    [[nodiscard]] Turn CompleteSettling(std::size_t count);
    [[nodiscard]] platform::Result<void> SyncFileSystemOf(const std::string& path);
    [[nodiscard]] Turn Stop(std::string_view before, std::string_view path, int error);
    void ShowStatus(std::int64_t index);
    void AddDone(std::int64_t bytes);

    RunContext& m_context;
    RunHost& m_host;
    const SystemTexts& m_texts;
    Journal m_journal;
    const bool m_bDurable;
    const RewriteOptions m_options;
    const std::int64_t m_nCount;
    const std::int64_t m_nTotal;
    // Files to rewrite are read this many, or this many bytes, at a time: their entries then
    // reach the disk with one sync, and the files with the next before the entries are complete.
    // The pass holds two batches (one journaled, one read) and the reader one more.
    const std::size_t m_nBatchFiles;
    const std::int64_t m_nBatchBytesLimit;
    const std::size_t m_nPieceSize;
    bool m_bScanBeside = false;  // files in pieces are scanned on two threads
    std::int64_t m_nDone = 0;
    std::vector<BatchRow> m_batch;  // rows read, waiting for their entry
    // A batch journaled, waiting for the sync of its entry to end before its files are rewritten;
    // or whose entry failed (its error), to be reported up to its first file to rewrite.
    struct JournaledBatch {
        std::vector<BatchRow> rows;
        JournalEntry entry;
        std::uint64_t syncTicket = 0;
        std::size_t firstRewrite = 0;
        int journalError = 0;
    };
    std::optional<JournaledBatch> m_journaled;
    // The journal entry of the batch being rewritten, and whether it is left to the next start.
    JournalEntry m_entry;
    bool m_bEntryLeft = false;
    // Entries of batches rewritten, oldest first, each marked complete once a sync of the file
    // systems its files lie on has ended after its rewrites: that of the journal's comes with its
    // ticket, which the next batch's entries ask for anyway. With a path on each device written,
    // and the batch's last path for a message.
    struct SettlingEntry {
        JournalEntry entry;
        std::vector<std::pair<std::uint64_t, std::string>> syncPaths;
        std::string lastPath;
        std::uint64_t syncTicket = 0;
    };
    std::deque<SettlingEntry> m_settling;
    std::size_t m_nBatchRewrites = 0;
    std::int64_t m_nBatchBytes = 0;
    // The reader's own way to the targets, and the reader, which goes before it.
    TargetAccess m_readerAccess;
    std::optional<ReadAhead> m_ahead;
};

PassOutcome DataPass::Run() {
    // The reader holds at most what one batch of the pass holds.
    ReadAheadLimits limits;
    limits.rewrites = m_nBatchFiles;
    limits.bytes = m_nBatchBytesLimit;
    limits.rows = 16 * m_nBatchFiles;
    limits.pieceSize = m_nPieceSize;
    if (m_context.journal.scanningThreads) limits.scanners = *m_context.journal.scanningThreads;
    // A file in pieces is scanned on two cores where the reader's scanners would have one spare.
    m_bScanBeside = limits.scanners > 0;
    if (m_context.journal.scanEveryFileBeside) limits.handOffNs = 0;
    limits.inPiecesAllowed =
        !m_context.settings.m_bDryRun && m_journal.Policy() != JournalPolicy::Off;
    // Files to rewrite stay open from their read to their rewrite, as many as the process may
    // hold open with room to spare for the rest; a dry run opens each file anew to probe it.
    const std::uint64_t openFiles = platform::OpenFileLimit();
    if (!m_context.settings.m_bDryRun && openFiles > 2 * kOpenFilesSpared) {
        limits.filesHeldOpen = static_cast<std::size_t>(
            std::min<std::uint64_t>(openFiles - kOpenFilesSpared, 4 * m_nBatchFiles));
    }
    m_ahead.emplace(m_context, m_readerAccess, limits);
    const auto stopAsked = [this] { return m_host.StopRequested(); };
    for (std::int64_t i = 0; i < m_nCount; ++i) {
        if (m_host.StopRequested()) return End(Turn::Cancel);
        ShowStatus(i);
        BatchRow pending(m_ahead->Take(stopAsked));
        if (pending.end == ReadEnd::Abandoned) return End(Turn::Cancel);
        if (!pending.selected && pending.end == ReadEnd::Read) {
            Queue(std::move(pending));
            continue;
        }
        // Memory stays within the batch's bound and one file.
        if (!m_batch.empty() && m_nBatchBytes + 2 * pending.row->size > m_nBatchBytesLimit) {
            if (const Turn turn = FlushBatch(); turn != Turn::GoOn) return End(turn);
        }
        if (const Turn turn = ProcessFile(pending); turn == Turn::Cancel || turn == Turn::Stop) {
            return End(turn);
        }
        if (BatchFull()) {
            if (const Turn turn = FlushBatch(); turn != Turn::GoOn) return End(turn);
        }
    }
    return End(Turn::GoOn);
}

// Rewrites and reports the rows read so far, then ends the pass as `turn` says; a stop within the
// batch comes first and ends it there.
PassOutcome DataPass::End(Turn turn) {
    // Nothing read ahead of the row where the pass ends is written or reported.
    if (m_ahead) m_ahead->Abandon();
    std::string message = std::exchange(m_context.stopMessage, {});
    Turn batch = DrainBatches();
    // The last batches' files reach the disk before their entries are complete.
    if (const Turn settled = SettleAll(); batch == Turn::GoOn) batch = settled;
    if (batch == Turn::Stop) return PassOutcome::StoppedOnFileError;
    if (batch == Turn::Cancel) return PassOutcome::Cancelled;
    m_context.stopMessage = std::move(message);
    if (turn == Turn::Stop) return PassOutcome::StoppedOnFileError;
    if (turn == Turn::Cancel) return PassOutcome::Cancelled;
    return PassOutcome::Completed;
}

// Takes the file read and scanned into the batch, telling the host what its read told; the run's
// stop or cancel keeps nothing of it.
Turn DataPass::ProcessFile(BatchRow& pending) {
    const TargetRow& row = *pending.row;
    const Turn turn = TellRead(pending);
    if (turn == Turn::Cancel || turn == Turn::Stop) return turn;
    // The file's report could not be kept: it is not written, and the run stops at it.
    if (const int lost = pending.scan.matched.Error(); lost != 0) {
        return Stop(m_texts.detailKeepFailed, row.path, lost);
    }
    if (turn == Turn::GoOn && pending.read.inPieces) {
        // Running out of memory while the new bytes are made stops the run there.
        try {
            // A file in pieces is a batch of its own: the rows before it are done first.
            if (const Turn batch = DrainBatches(); batch != Turn::GoOn) return batch;
            if (const Turn streamed = StreamFile(pending); streamed != Turn::GoOn) return streamed;
        } catch (const std::bad_alloc&) {
            return Stop(m_texts.writeFailedBefore, row.path, ENOMEM);
        }
        AddDone(row.size);
        return Turn::NextFile;
    }
    if (turn == Turn::GoOn) AddDone(row.size);
    Queue(std::move(pending));
    return Turn::NextFile;
}

// Tells the host about the row's read what the pass would have told while reading it: the
// progress of each piece, each cancel check after one, the stop questions of its scan. GoOn for a
// file read (or to go in pieces), NextFile for one that gets its line without a read.
Turn DataPass::TellRead(const BatchRow& pending) {
    const TargetRow& row = *pending.row;
    if (pending.status == TargetStatus::ReadOpenFailed) return Turn::NextFile;
    if (pending.status == TargetStatus::VisitedBefore) {
        AddDone(2 * row.size);
        return Turn::NextFile;
    }
    for (const std::size_t piece : pending.pieces) {
        m_nDone += static_cast<std::int64_t>(piece);
        ShowStatus(pending.index);
        m_host.SetProgressPosition(ProgressPosition(m_nDone, m_nTotal));
        if (m_host.TakeCancelRequest()) return Turn::Cancel;
    }
    if (pending.end == ReadEnd::Failed) {
        return Stop(m_texts.writeFailedBefore, row.path, pending.error);
    }
    for (std::size_t i = 0; i < pending.stopQuestions; ++i) {
        if (m_host.StopRequested()) return Turn::Cancel;
    }
    return Turn::GoOn;
}

// Reads a file piece by piece and scans it; nothing is written before the first replacement. From
// there the old bytes and what recognises the new ones go to a journal draft; once the file is read
// whole and unchanged, the entry is completed and the file rewritten in pieces.
Turn DataPass::StreamFile(BatchRow& pending) {
    const std::int64_t index = pending.index;
    const std::string& path = pending.row->path;
    const std::string_view name = pending.name;
    FileRead& read = pending.read;
    m_context.report.BeginTarget(static_cast<std::size_t>(index), path);
    ScanResult& scan = pending.scan;
    scan.matched = MatchRuns(m_context.journal.detailBudget);
    // The replacements found are kept, for the rewrite to make the new bytes without a second scan.
    ReplacementLog log(m_context.journal.detailBudget);
    StreamReplace replace(m_context.scanner, m_nPieceSize, &scan, &log, m_bScanBeside);
    DraftedText drafted(m_journal, path, read, m_nPieceSize);
    std::uint64_t offset = 0;
    for (;;) {
        // Read where the scan takes the bytes from, and kept there until the next read.
        char* room = replace.Room(m_nPieceSize);
        const platform::Result<std::size_t> got = read.file.Read(room, m_nPieceSize);
        if (!got) return Stop(m_texts.writeFailedBefore, path, got.Code());
        if (*got == 0) break;
        const std::string_view bytes(room, *got);
        replace.Feed(bytes, drafted);
        offset += *got;
        drafted.AddOldBytes(offset, bytes);
        if (drafted.Error() != 0) return Stop(m_texts.journalFailed, path, drafted.Error());
        if (scan.matched.Error() != 0)
            return Stop(m_texts.detailKeepFailed, path, scan.matched.Error());
        if (log.Error() != 0) return Stop(m_texts.detailKeepFailed, path, log.Error());
        m_nDone += static_cast<std::int64_t>(*got);
        ShowStatus(index);
        m_host.SetProgressPosition(ProgressPosition(m_nDone, m_nTotal));
        if (m_host.TakeCancelRequest() || StopAsked(offset - *got, offset)) return Turn::Cancel;
        // A NUL before any match: the rest cannot change, and need not be read.
        if (replace.NothingMoreToReplace()) {
            m_nDone += read.identity.size - static_cast<std::int64_t>(offset);
            break;
        }
    }
    replace.Finish(drafted);
    drafted.AddOldBytes(offset, {});  // when the first replacement came at the end
    if (drafted.Error() != 0) return Stop(m_texts.journalFailed, path, drafted.Error());
    if (scan.matched.Error() != 0)
        return Stop(m_texts.detailKeepFailed, path, scan.matched.Error());
    if (log.Error() != 0) return Stop(m_texts.detailKeepFailed, path, log.Error());
    if (!scan.replaced) {
        m_context.report.Target({name, TargetStatus::NoMatch});
        return Turn::GoOn;
    }
    const platform::Result<FileIdentity> afterRead = IdentityOf(read.file);
    if (!afterRead || !Unchanged(read.identity, *afterRead) ||
        offset != static_cast<std::uint64_t>(read.identity.size)) {
        m_context.report.Target({name, TargetStatus::WriteOpenFailed, 0, &scan.matched});
        ++m_context.failedEntries;
        return Turn::GoOn;
    }
    read.file = platform::File();
    return RewriteStreamed(pending, drafted, log);
}

// Completes the entry of a file read in pieces (on the disk before the file is touched), rewrites
// the file in pieces, reports it, and marks the entry complete once the file is on the disk.
Turn DataPass::RewriteStreamed(BatchRow& pending, DraftedText& drafted, const ReplacementLog& log) {
    const std::string& path = pending.row->path;
    FileRead& read = pending.read;
    JournalDraft& draft = *drafted.Draft();
    const std::uint64_t newSize = draft.NewSize();
    platform::Result<JournalEntry> entry = draft.Finish();
    if (!entry) return Stop(m_texts.journalFailed, path, entry.Code());
    m_entry = std::move(*entry);
    m_bEntryLeft = false;
    const std::uint64_t firstChange = drafted.FirstChange();
    const std::uint64_t oldSize = static_cast<std::uint64_t>(read.identity.size);
    const std::int64_t doneBefore = m_nDone;
    PieceRewrite pieces;
    pieces.firstChange = firstChange;
    pieces.newSize = newSize;
    pieces.pieceSize = m_nPieceSize;
    pieces.readOld = [this](std::uint64_t at, std::size_t size, char* buffer) {
        return m_entry.ReadOldBytes(at, size, buffer).Ok();
    };
    // The new bytes are made again from the journal's copy of the old ones, so the file's own are
    // never needed once they may have been written over; the replacements come from the scan's log.
    pieces.make = [&](NewBytesSink& sink) {
        RewrittenText text(sink);
        const ReadOldBytes readOld = [this](std::uint64_t at, std::size_t size, char* buffer) {
            const platform::Result<void> got = m_entry.ReadOldBytes(at, size, buffer);
            return got ? 0 : got.Code();
        };
        std::uint64_t before = firstChange;
        const ReplayProgress progress = [&](std::uint64_t end) {
            if (text.Failed()) return false;
            m_nDone += static_cast<std::int64_t>(end - before);
            m_host.SetProgressPosition(ProgressPosition(m_nDone, m_nTotal));
            const bool cancel =
                m_host.TakeCancelRequest() || StopAsked(before - firstChange, end - firstChange);
            before = end;
            return !cancel;
        };
        const ReplayEnd end = ReplayReplacements(log, m_context.scanner.Table(), oldSize,
                                                 m_nPieceSize, readOld, text, progress);
        if (end.error != 0) return MadeNewBytes{false, end.error};
        return MadeNewBytes{end.stopped && !text.Failed(), 0};
    };
    const RewriteResult rewrite =
        m_context.changer.RewriteInPieces(path, read.identity, pieces, m_options);
    m_nDone = doneBefore;
    if (rewrite.status == RewriteStatus::Cancelled) {
        // The file holds its old bytes again; they reach the disk before the entry goes.
        if (m_bDurable && !SyncFileSystemOf(path)) return Turn::Cancel;
        return RemoveEntry(m_entry, path, m_context) ? Turn::Cancel : Turn::Stop;
    }
    pending.status = TargetStatus::Replaced;
    pending.record = 0;
    pending.rewrite = rewrite;
    pending.rewritten = true;
    std::vector<BatchRow> batch;
    batch.push_back(std::move(pending));
    const Turn turn = ReportRewrite(batch.front());
    const Turn finished = FinishEntries(batch);
    return turn == Turn::GoOn ? finished : turn;
}

// The stop request is asked as the scan of a whole file asks it: each time kStopInterval more bytes
// are done.
bool DataPass::StopAsked(std::uint64_t before, std::uint64_t after) {
    return after / kStopInterval != before / kStopInterval && m_host.StopRequested();
}

// Adds a row to the batch, keeping the bytes only of a file to rewrite.
void DataPass::Queue(BatchRow pending) {
    if (pending.ToRewrite()) {
        ++m_nBatchRewrites;
    } else if (m_ahead) {
        m_ahead->Recycle(pending);
    }
    m_nBatchBytes += pending.HeldBytes();
    m_batch.push_back(std::move(pending));
}

bool DataPass::BatchFull() const {
    // Rows without a rewrite hold little; a bound on them too keeps the lines flowing.
    return m_nBatchRewrites >= m_nBatchFiles || m_nBatchBytes >= m_nBatchBytesLimit ||
           m_batch.size() >= 16 * m_nBatchFiles;
}

// Journals the rows read since the last batch, then rewrites the batch journaled before: the sync
// that puts the new entry on the disk runs while that batch is rewritten and the next one read.
// Without syncs there is nothing to wait for: the new batch is rewritten at once too.
Turn DataPass::FlushBatch() {
    std::optional<JournaledBatch> gathered = JournalGathered();
    if (const Turn turn = RewriteJournaled(); turn != Turn::GoOn) {
        // Nothing after the row where the pass stops is written or reported.
        if (gathered) DropJournaled(*gathered);
        return turn;
    }
    m_journaled = std::move(gathered);
    if (m_bDurable && (!m_journaled || m_journaled->journalError == 0)) return Turn::GoOn;
    return RewriteJournaled();
}

// Rewrites and reports every row read so far.
Turn DataPass::DrainBatches() {
    if (const Turn turn = FlushBatch(); turn != Turn::GoOn) return turn;
    return RewriteJournaled();
}

// The rows read since the last batch, their entry written and its sync asked for; nothing when
// there are none.
std::optional<DataPass::JournaledBatch> DataPass::JournalGathered() {
    if (m_batch.empty()) return std::nullopt;
    JournaledBatch journaled;
    journaled.rows = std::exchange(m_batch, {});
    m_nBatchRewrites = 0;
    m_nBatchBytes = 0;
    JournalBatch(journaled);
    return journaled;
}

// A batch journaled and never to be rewritten: its records are marked untouched and its entry goes.
void DataPass::DropJournaled(JournaledBatch& journaled) {
    m_entry = std::move(journaled.entry);
    m_bEntryLeft = false;
    for (BatchRow& row : journaled.rows) row.rewritten = false;
    (void)FinishEntries(journaled.rows);
}

// Once its entry is on the disk, rewrites the files of the batch journaled and reports every row in
// order; then leaves its entry to be marked complete once its files are on the disk. A file that
// could not be journaled or written ends the batch at its row.
Turn DataPass::RewriteJournaled() {
    if (!m_journaled) return Turn::GoOn;
    JournaledBatch journaled = std::move(*m_journaled);
    m_journaled.reset();
    std::vector<BatchRow>& batch = journaled.rows;
    std::size_t goOn = batch.size();
    m_entry = std::move(journaled.entry);
    m_bEntryLeft = false;
    if (journaled.journalError != 0) {
        // Nothing was touched: the batch stops at its first file to rewrite.
        goOn = journaled.firstRewrite;
        (void)Stop(m_texts.journalFailed, batch[goOn].row->path, journaled.journalError);
    } else if (!m_entry.Path().empty()) {
        // The entry and its name reach the disk before any file of the batch is touched.
        if (const platform::Result<void> synced = m_journal.WaitForSync(journaled.syncTicket);
            !synced) {
            goOn = journaled.firstRewrite;
            (void)Stop(m_texts.journalFailed, batch[goOn].row->path, synced.Code());
        } else if (SettleDone() != Turn::GoOn) {
            // The batches before end first; when they cannot, nothing of this one is touched or
            // reported.
            goOn = 0;
        }
    }
    Turn turn = goOn < batch.size() ? Turn::Stop : Turn::GoOn;
    for (std::size_t i = 0; i < goOn; ++i) {
        BatchRow& pending = batch[i];
        if (!pending.ToRewrite()) {
            Report(pending);
            continue;
        }
        // As before each file's read: a stop asked for meanwhile ends the pass before this one.
        if (m_host.StopRequested()) {
            turn = Turn::Cancel;
            break;
        }
        pending.rewritten = true;
        pending.rewrite =
            m_context.changer.Rewrite(pending.row->path, pending.read.identity, pending.read.bytes,
                                      pending.scan.text, pending.read.file, m_options);
        pending.read.file = platform::File();  // the lock goes with the rewrite
        pending.read.held.Release();
        if (ReportRewrite(pending) == Turn::Stop) {
            turn = Turn::Stop;
            break;
        }
    }
    const Turn finished = FinishEntries(batch);
    if (m_ahead) {
        for (BatchRow& done : batch) m_ahead->Recycle(done);
    }
    return turn == Turn::GoOn ? finished : turn;
}

// Writes the entry of the batch's files to rewrite and asks for the sync that puts it on the disk;
// an entry that fails is noted, for the batch's rewrite to stop at its first file to rewrite.
void DataPass::JournalBatch(JournaledBatch& journaled) {
    std::vector<BatchRow>& batch = journaled.rows;
    std::vector<RecordSource> sources;
    std::size_t first = batch.size();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        BatchRow& row = batch[i];
        if (!row.ToRewrite()) continue;
        first = std::min(first, i);
        row.record = sources.size();
        sources.push_back({&row.row->path, &row.read.identity, row.read.bytes, row.scan.text});
    }
    journaled.firstRewrite = first;
    if (sources.empty()) return;
    platform::Result<JournalEntry> entry = RecordMakingRoom(sources);
    if (!entry) {
        for (BatchRow& row : batch) row.record = kNoRecord;
        journaled.journalError = entry.Code();
        return;
    }
    journaled.entry = std::move(*entry);
    // Also takes the files rewritten so far to the disk, when they share its file system: the
    // entries of their batches are complete once it ends.
    journaled.syncTicket = m_journal.RequestSync();
}

// The entry of the files; when the disk is short of room for it, the oldest undo records of
// earlier runs are dropped one by one to make it, before the files are refused.
platform::Result<JournalEntry> DataPass::RecordMakingRoom(std::span<const RecordSource> sources) {
    for (;;) {
        platform::Result<JournalEntry> entry = m_journal.RecordBatch(sources);
        if (entry || !ShortOfRoom(entry.Code())) return entry;
        if (!m_context.record.DropOldestEarlierRun()) return entry;
    }
}

void DataPass::Report(BatchRow& done) {
    m_context.report.BeginTarget(static_cast<std::size_t>(done.index), done.row->path);
    switch (done.status) {
        case TargetStatus::ReadOpenFailed:
            m_context.report.Target({done.name, TargetStatus::ReadOpenFailed});
            ++m_context.failedEntries;
            break;
        case TargetStatus::WriteOpenFailed:
            m_context.report.Target(
                {done.name, TargetStatus::WriteOpenFailed, 0, &done.scan.matched});
            ++m_context.failedEntries;
            break;
        default:
            m_context.report.Target({done.name, done.status});
            break;
    }
}

// Reports the rewrite; on a failure, sets what the run's stop message says about the file and its
// entry.
Turn DataPass::ReportRewrite(BatchRow& done) {
    const std::string& path = done.row->path;
    const ScanResult& scan = done.scan;
    const RewriteResult& rewrite = done.rewrite;
    m_context.report.BeginTarget(static_cast<std::size_t>(done.index), path);
    switch (rewrite.status) {
        case RewriteStatus::Written:
            m_context.report.Target({done.name, TargetStatus::Replaced, scan.count, &scan.matched});
            break;
        case RewriteStatus::OpenFailed:
        case RewriteStatus::ChangedSinceRead:
            m_context.report.Target({done.name, TargetStatus::WriteOpenFailed, 0, &scan.matched});
            ++m_context.failedEntries;
            break;
        case RewriteStatus::Cancelled:  // only in pieces, where it is taken before
        case RewriteStatus::FailedRestored: {
            std::string message = StopMessage(m_texts.writeFailedBefore, path, rewrite.error);
            message += m_texts.restoredNote;
            // The old bytes are on the disk before the record that holds them is let go; else the
            // entry stays for the next start.
            if (m_bDurable && !SyncFileSystemOf(path)) {
                m_bEntryLeft = true;
                if (!m_entry.Path().empty()) message += m_texts.journalKeptNote + m_entry.Path();
            } else {
                (void)MarkEntry(done, false, message);
            }
            m_context.stopMessage = std::move(message);
            return Turn::Stop;
        }
        case RewriteStatus::FailedNotRestored:
            // The entry stays: the next start puts the old bytes back.
            m_context.stopMessage = StopMessage(m_texts.writeFailedBefore, path, rewrite.error);
            m_context.stopMessage += m_texts.notRestoredNote;
            // Else the next start takes the file for someone's later work.
            (void)MarkEntry(done, true, m_context.stopMessage);
            m_bEntryLeft = true;
            return Turn::Stop;
    }
    return Turn::GoOn;
}

// Marks the file's record untouched (the file holds its old bytes) or its bytes unknown; a mark
// that fails leaves the entry to the next start, and the message says so, as it does of an entry
// left whose bytes are unknown.
bool DataPass::MarkEntry(BatchRow& done, bool bytesUnknown, std::string& message) {
    if (m_entry.Path().empty() || done.record == kNoRecord) return true;
    const std::string entryPath = m_entry.Path();
    const platform::Result<void> marked = bytesUnknown ? m_entry.MarkFileBytesUnknown(done.record)
                                                       : m_entry.MarkUntouched(done.record);
    if (marked && !bytesUnknown) return true;
    // The entry's name may have changed with the mark.
    const std::string& keptPath = m_entry.Path().empty() ? entryPath : m_entry.Path();
    message += marked ? m_texts.journalKeptNote + keptPath
                      : StopMessage(m_texts.journalKeptNote, keptPath, marked.Code());
    m_bEntryLeft = true;
    return marked.Ok();
}

// Marks the records of the files the batch left untouched; then marks the batch's entry complete
// (removed when no file was rewritten): at once without syncs, else once its files are on the disk
// (SettleDone, SettleAll). An entry left to the next start is let go as it is.
Turn DataPass::FinishEntries(std::vector<BatchRow>& batch) {
    if (m_entry.Path().empty()) return Turn::GoOn;
    // A stop of the batch's own (a file that could not be journaled or written) comes first.
    std::string earlier = std::exchange(m_context.stopMessage, {});
    Turn turn = Turn::GoOn;
    SettlingEntry settling;
    const std::string* lastPath = nullptr;
    for (BatchRow& done : batch) {
        if (m_bEntryLeft || done.record == kNoRecord) continue;
        lastPath = &done.row->path;
        const bool written = done.rewritten && done.rewrite.status == RewriteStatus::Written;
        const std::uint64_t device = done.read.identity.device;
        if (written && std::ranges::none_of(settling.syncPaths,
                                            [device](const auto& at) { return at.first == device; })) {
            settling.syncPaths.emplace_back(device, done.row->path);
        }
        // Never touched: the run keeps no record of the file.
        if (!written && !m_entry.MarkUntouched(done.record)) m_bEntryLeft = true;
    }
    if (!m_bEntryLeft && lastPath != nullptr) {
        settling.entry = std::move(m_entry);
        settling.lastPath = *lastPath;
        // The first sync asked for from now on follows the batch's rewrites.
        settling.syncTicket = m_journal.NextSyncTicket();
        if (m_bDurable && !settling.syncPaths.empty()) {
            m_settling.push_back(std::move(settling));
        } else if (!CompleteEntry(settling.entry, settling.lastPath, m_context)) {
            // Nothing of the batch waits for the disk: complete at once.
            turn = Turn::Stop;
        }
    }
    // Held no more by the run: the next start may take what is left.
    m_entry = JournalEntry();
    m_bEntryLeft = false;
    if (!earlier.empty()) {
        if (!m_context.stopMessage.empty()) {
            earlier.append(kLineBreak).append(m_context.stopMessage);
        }
        m_context.stopMessage = std::move(earlier);
    }
    return turn;
}

// Marks complete the entries waiting whose files the syncs of the journal's file system ended so
// far have put on the disk (and those of other file systems, synced now).
Turn DataPass::SettleDone() {
    std::size_t done = 0;
    while (done < m_settling.size() && m_journal.SyncDone(m_settling[done].syncTicket)) ++done;
    return CompleteSettling(done);
}

// Puts the files of every entry waiting on the disk and marks the entries complete. A sync that
// fails lets the entries go as they are: the next start finds the rewrites finished.
Turn DataPass::SettleAll() {
    if (m_settling.empty()) return Turn::GoOn;
    if (const platform::Result<void> synced = m_journal.WaitForSync(m_journal.RequestSync());
        !synced) {
        const std::string path = m_settling.back().lastPath;
        m_settling.clear();
        std::string earlier = std::exchange(m_context.stopMessage, {});
        (void)Stop(m_texts.writeFailedBefore, path, synced.Code());
        if (!earlier.empty()) {
            m_context.stopMessage = earlier.append(kLineBreak).append(m_context.stopMessage);
        }
        return Turn::Stop;
    }
    return CompleteSettling(m_settling.size());
}

// Marks the first `count` entries waiting complete, their files on the journal's file system on the
// disk already; those on another file system are synced first, each file system once per entry.
Turn DataPass::CompleteSettling(std::size_t count) {
    std::string earlier = std::exchange(m_context.stopMessage, {});
    Turn turn = Turn::GoOn;
    for (; count > 0 && turn == Turn::GoOn; --count) {
        SettlingEntry settling = std::move(m_settling.front());
        m_settling.pop_front();
        for (const auto& [device, path] : settling.syncPaths) {
            if (!m_bDurable || device == m_journal.FolderDevice()) continue;
            if (const platform::Result<void> synced = SyncFileSystemOf(path); !synced) {
                turn = Stop(m_texts.writeFailedBefore, path, synced.Code());
                break;
            }
        }
        if (turn == Turn::GoOn && !CompleteEntry(settling.entry, settling.lastPath, m_context)) {
            turn = Turn::Stop;
        }
    }
    // A stop lets the entries still waiting go as they are, for the next start.
    if (turn != Turn::GoOn) m_settling.clear();
    if (!earlier.empty()) {
        if (!m_context.stopMessage.empty()) {
            earlier.append(kLineBreak).append(m_context.stopMessage);
        }
        m_context.stopMessage = std::move(earlier);
    }
    return turn;
}

platform::Result<void> DataPass::SyncFileSystemOf(const std::string& path) {
    const std::string folderPath = DirectoryPart(path);
    const platform::Result<platform::Folder> folder =
        platform::Folder::Open(folderPath.empty() ? "." : folderPath);
    if (!folder) return folder.Failure();
    return folder->SyncFileSystem();
}

Turn DataPass::Stop(std::string_view before, std::string_view path, int error) {
    m_context.stopMessage = StopMessage(before, path, error);
    return Turn::Stop;
}

void DataPass::ShowStatus(std::int64_t index) {
    m_host.SetProgressStatus(m_texts.DataStatus(index, m_nCount, m_nDone, m_nTotal));
}

void DataPass::AddDone(std::int64_t bytes) {
    m_nDone += bytes;
    m_host.SetProgressPosition(ProgressPosition(m_nDone, m_nTotal));
}

}  // namespace

PassOutcome RunDataPass(RunContext& context) {
    context.report.BeginPass(PassKind::Data);
    DataPass pass(context);
    return pass.Run();
}

}  // namespace kavex
