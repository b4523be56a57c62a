#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "engine/FileChanger.h"
#include "engine/Passes.h"
#include "engine/PathHelpers.h"
#include "engine/StreamReplace.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

constexpr std::size_t kChunkSize = 10240;

std::int32_t ProgressPosition(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 0;
    // done * 100 cannot overflow 64 bits for any file a disk holds.
    const std::int64_t position = done / total * 100 + done % total * 100 / total;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(position, std::numeric_limits<std::int32_t>::max()));
}

bool Selected(RunContext& context, const std::string& path) {
    if (context.settings.Kinds() == TargetKinds::FoldersOnly) return false;
    // An entry below a dropped folder is of the kind the listing saw: a folder put in a file's
    // place since is not taken for a folder, and it is not asked by its path.
    const ListedEntry* listed = context.access.Listed(path);
    if (listed != nullptr ? listed->kind == platform::FileKind::Folder
                          : context.changer.KindOf(path) != platform::PathKind::NotFolder) {
        return false;
    }
    return ExtensionFilterIncludes(path, context.extensions, context.settings.Filter());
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

// A file's bytes as read, and what was known about it before the read.
struct FileRead {
    std::string bytes;
    FileIdentity identity;  // from before the read, before the pass changed anything
    bool changedDuringRead = false;
    // A file too big to hold, open and not read yet: it goes in pieces (StreamFile).
    bool inPieces = false;
    platform::File file;
};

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

// How one step of a file's turn ends.
enum class Turn {
    GoOn,      // to the file's next step, or to the next file after its last
    NextFile,  // the file is done, its progress counted
    Cancel,
    Stop,  // the run's stop message is set
};

// Reads each selected file, scans it, keeps its old bytes in the journal, rewrites it and reports
// it, first row first.
class DataPass {
public:
    explicit DataPass(RunContext& context)
        : m_context(context),
          m_host(context.host),
          m_texts(context.texts),
          m_journal(context.journal),
          m_options{m_journal.Policy() == JournalPolicy::Durable, &m_journal.Hook()},
          m_nCount(static_cast<std::int64_t>(context.targets.rows.size())),
          m_nTotal(context.targets.byteTotal),
          m_nPieceSize(context.journal.pieceSize) {}

    [[nodiscard]] PassOutcome Run();

private:
    [[nodiscard]] Turn ProcessFile(std::int64_t index, const TargetRow& row);
    [[nodiscard]] Turn ReadAndScan(std::int64_t index, const TargetRow& row, std::string_view name,
                                   FileRead& read, ScanResult& scan);
    [[nodiscard]] Turn Read(std::int64_t index, const TargetRow& row, std::string_view name,
                            FileRead& read);
    [[nodiscard]] Turn ReadChunks(std::int64_t index, const std::string& path, platform::File& file,
                                  std::string& bytes);
    [[nodiscard]] Turn JournalAndRewrite(const std::string& path, std::string_view name,
                                         FileRead& read, const ScanResult& scan);
    [[nodiscard]] Turn StreamFile(std::int64_t index, const std::string& path,
                                  std::string_view name, FileRead& read);
    [[nodiscard]] bool InPieces(const FileIdentity& identity) const;
    [[nodiscard]] bool StopAsked(std::uint64_t before, std::uint64_t after);
    [[nodiscard]] RewriteResult WriteInPlace(const std::string& path, FileRead& read,
                                             std::string_view newBytes);
    [[nodiscard]] Turn ReportRewrite(const std::string& path, std::string_view name,
                                     const ScanResult& scan, const RewriteResult& rewrite,
                                     JournalEntry& entry);
    [[nodiscard]] Turn Stop(std::string_view before, std::string_view path, int error);
    void ShowStatus(std::int64_t index);
    void AddDone(std::int64_t bytes);

    RunContext& m_context;
    RunHost& m_host;
    const SystemTexts& m_texts;
    Journal m_journal;
    const RewriteOptions m_options;
    const std::int64_t m_nCount;
    const std::int64_t m_nTotal;
    const std::size_t m_nPieceSize;
    std::int64_t m_nDone = 0;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_filesVisited;  // device and inode
};

PassOutcome DataPass::Run() {
    const auto& rows = m_context.targets.rows;
    for (std::int64_t i = 0; i < m_nCount; ++i) {
        const TargetRow& row = rows[static_cast<std::size_t>(i)];
        if (m_host.StopRequested()) return PassOutcome::Cancelled;
        ShowStatus(i);
        m_context.report.BeginTarget(static_cast<std::size_t>(i), row.path);
        if (row.linkBelowDroppedFolder || !Selected(m_context, row.path)) {
            m_context.report.Target({{}, TargetStatus::Skipped});
            continue;
        }
        switch (ProcessFile(i, row)) {
            case Turn::GoOn:
            case Turn::NextFile:
                break;
            case Turn::Cancel:
                return PassOutcome::Cancelled;
            case Turn::Stop:
                return PassOutcome::StoppedOnFileError;
        }
    }
    return PassOutcome::Completed;
}

Turn DataPass::ProcessFile(std::int64_t index, const TargetRow& row) {
    const std::string name = LastPathComponent(row.path);
    FileRead read;
    ScanResult scan;
    // Running out of memory while the file is read or its new bytes made (a long replacement
    // that matches many times) stops the run before anything about the file has changed.
    try {
        if (const Turn turn = ReadAndScan(index, row, name, read, scan); turn != Turn::GoOn) {
            return turn;
        }
        if (read.inPieces) {
            if (const Turn turn = StreamFile(index, row.path, name, read); turn != Turn::GoOn) {
                return turn;
            }
            AddDone(row.size);
            return Turn::NextFile;
        }
    } catch (const std::bad_alloc&) {
        read = FileRead{};
        scan = ScanResult{};
        return Stop(m_texts.writeFailedBefore, row.path, ENOMEM);
    }
    if (!scan.replaced) {
        m_context.report.Target({name, TargetStatus::NoMatch});
    } else if (read.changedDuringRead) {
        m_context.report.Target({name, TargetStatus::WriteOpenFailed, 0, scan.matched});
        ++m_context.failedEntries;
    } else {
        const Turn turn = JournalAndRewrite(row.path, name, read, scan);
        if (turn != Turn::GoOn) return turn;
    }
    AddDone(row.size);
    return Turn::NextFile;
}

// Reads the file and makes its new bytes (when something was replaced and the file did not change
// during the read).
Turn DataPass::ReadAndScan(std::int64_t index, const TargetRow& row, std::string_view name,
                           FileRead& read, ScanResult& scan) {
    if (const Turn turn = Read(index, row, name, read); turn != Turn::GoOn) return turn;
    if (read.inPieces) return Turn::GoOn;
    // The scanner sees the bytes before the first NUL; the rest is written back unchanged.
    const std::size_t nul = std::min(read.bytes.find('\0'), read.bytes.size());
    scan = m_context.scanner.ScanAndReplace(std::string_view(read.bytes).substr(0, nul),
                                            UnchangedText::Omit,
                                            [this] { return m_host.StopRequested(); });
    if (scan.stopped) return Turn::Cancel;
    if (scan.replaced && !read.changedDuringRead)
        scan.text.append(read.bytes, nul, std::string::npos);
    return Turn::GoOn;
}

// Reads the whole file. The buffer grows if the file has grown since its size was taken, so no
// byte of it is dropped when it is written back.
Turn DataPass::Read(std::int64_t index, const TargetRow& row, std::string_view name,
                    FileRead& read) {
    platform::Result<platform::File> file =
        m_context.access.Open(row.path, platform::File::Mode::Read);
    if (!file) {
        m_context.report.Target({name, TargetStatus::ReadOpenFailed});
        ++m_context.failedEntries;
        return Turn::NextFile;
    }
    // Taken before the first byte is read: a change another program makes while the file is read
    // is seen, and the stale copy never written over it.
    const platform::Result<FileIdentity> opened = IdentityAtOpen(*file);
    if (!opened) return Stop(m_texts.writeFailedBefore, row.path, opened.Code());
    read.identity = *opened;
    // A file reached again (listed twice, or through a hard or symbolic link) was done at its
    // first visit; a second rewrite would apply the definitions twice.
    if (!m_filesVisited.emplace(read.identity.device, read.identity.inode).second) {
        m_context.report.Target({name, TargetStatus::VisitedBefore});
        AddDone(2 * row.size);
        return Turn::NextFile;
    }
    if (InPieces(read.identity)) {
        read.inPieces = true;
        read.file = std::move(*file);
        return Turn::GoOn;
    }
    if (const Turn turn = ReadChunks(index, row.path, *file, read.bytes); turn != Turn::GoOn) {
        return turn;
    }
    const platform::Result<FileIdentity> afterRead = IdentityOf(*file);
    read.changedDuringRead = !afterRead || !Unchanged(read.identity, *afterRead);
    return Turn::GoOn;
}

Turn DataPass::ReadChunks(std::int64_t index, const std::string& path, platform::File& file,
                          std::string& bytes) {
    const std::optional<platform::FileStatus>& opened = file.OpenedStatus();
    bytes.reserve(static_cast<std::size_t>(opened ? opened->size : file.Size().ValueOr(0)) + 1);
    char chunk[kChunkSize];
    for (;;) {
        const platform::Result<std::size_t> got = file.Read(chunk, kChunkSize);
        if (!got) return Stop(m_texts.writeFailedBefore, path, got.Code());
        if (*got == 0) return Turn::GoOn;
        bytes.append(chunk, *got);
        m_nDone += static_cast<std::int64_t>(*got);
        ShowStatus(index);
        m_host.SetProgressPosition(ProgressPosition(m_nDone, m_nTotal));
        if (m_host.TakeCancelRequest()) return Turn::Cancel;
    }
}

Turn DataPass::JournalAndRewrite(const std::string& path, std::string_view name, FileRead& read,
                                 const ScanResult& scan) {
    // The old bytes are safe in the journal before anything about the file changes, its
    // read-only attribute included.
    platform::Result<JournalEntry> journaled =
        m_journal.Record(path, read.identity, read.bytes, scan.text);
    if (!journaled) return Stop(m_texts.journalFailed, path, journaled.Code());
    const RewriteResult rewrite = WriteInPlace(path, read, scan.text);
    return ReportRewrite(path, name, scan, rewrite, *journaled);
}

RewriteResult DataPass::WriteInPlace(const std::string& path, FileRead& read,
                                     std::string_view newBytes) {
    return m_context.changer.Rewrite(path, read.identity, read.bytes, newBytes, m_options);
}

// Reports the rewrite and removes the journal entry the file needs no more.
// Files bigger than a few pieces go in pieces, when the journal keeps the old bytes to read back
// and the run writes (a dry run hands its host both texts whole).
bool DataPass::InPieces(const FileIdentity& identity) const {
    return !m_context.settings.m_bDryRun && m_journal.Policy() != JournalPolicy::Off &&
           static_cast<std::uint64_t>(identity.size) > kPiecesHeldWhole * m_nPieceSize;
}

// Reads a file piece by piece and scans it; nothing is written before the first replacement. From
// there the old bytes and what recognises the new ones go to a journal draft; once the file is read
// whole and unchanged, the entry is completed and the file rewritten in pieces.
Turn DataPass::StreamFile(std::int64_t index, const std::string& path, std::string_view name,
                          FileRead& read) {
    ScanResult scan;
    StreamReplace replace(m_context.scanner, m_nPieceSize, &scan);
    DraftedText drafted(m_journal, path, read, m_nPieceSize);
    std::string piece(m_nPieceSize, '\0');
    std::uint64_t offset = 0;
    for (;;) {
        const platform::Result<std::size_t> got = read.file.Read(piece.data(), piece.size());
        if (!got) return Stop(m_texts.writeFailedBefore, path, got.Code());
        if (*got == 0) break;
        const std::string_view bytes = std::string_view(piece).substr(0, *got);
        replace.Feed(bytes, drafted);
        offset += *got;
        drafted.AddOldBytes(offset, bytes);
        if (drafted.Error() != 0) return Stop(m_texts.journalFailed, path, drafted.Error());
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
    if (!scan.replaced) {
        m_context.report.Target({name, TargetStatus::NoMatch});
        return Turn::GoOn;
    }
    const platform::Result<FileIdentity> afterRead = IdentityOf(read.file);
    if (!afterRead || !Unchanged(read.identity, *afterRead) ||
        offset != static_cast<std::uint64_t>(read.identity.size)) {
        m_context.report.Target({name, TargetStatus::WriteOpenFailed, 0, scan.matched});
        ++m_context.failedEntries;
        return Turn::GoOn;
    }
    read.file = platform::File();
    JournalDraft& draft = *drafted.Draft();
    const std::uint64_t newSize = draft.NewSize();
    platform::Result<JournalEntry> entry = draft.Finish();
    if (!entry) return Stop(m_texts.journalFailed, path, entry.Code());
    const std::uint64_t firstChange = drafted.FirstChange();
    const std::uint64_t oldSize = static_cast<std::uint64_t>(read.identity.size);
    const std::int64_t doneBefore = m_nDone;
    PieceRewrite pieces;
    pieces.firstChange = firstChange;
    pieces.newSize = newSize;
    pieces.pieceSize = m_nPieceSize;
    pieces.readOld = [&entry](std::uint64_t at, std::size_t size, char* buffer) {
        return entry->ReadOldBytes(at, size, buffer).Ok();
    };
    // The new bytes are made again from the journal's copy of the old ones, so the file's own are
    // never needed once they may have been written over.
    pieces.make = [&](NewBytesSink& sink) {
        StreamReplace again(m_context.scanner, m_nPieceSize, nullptr);
        RewrittenText text(sink);
        for (std::uint64_t at = firstChange; at < oldSize; at += piece.size()) {
            piece.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(m_nPieceSize, oldSize - at)));
            if (const platform::Result<void> got =
                    entry->ReadOldBytes(at, piece.size(), piece.data());
                !got) {
                return MadeNewBytes{false, got.Code()};
            }
            again.Feed(piece, text);
            if (text.Failed()) return MadeNewBytes{};
            m_nDone += static_cast<std::int64_t>(piece.size());
            m_host.SetProgressPosition(ProgressPosition(m_nDone, m_nTotal));
            if (m_host.TakeCancelRequest() ||
                StopAsked(at - firstChange, at + piece.size() - firstChange)) {
                return MadeNewBytes{true, 0};
            }
        }
        again.Finish(text);
        return MadeNewBytes{};
    };
    const RewriteResult rewrite =
        m_context.changer.RewriteInPieces(path, read.identity, pieces, m_options);
    m_nDone = doneBefore;
    if (rewrite.status == RewriteStatus::Cancelled) {
        return RemoveEntry(*entry, path, m_context) ? Turn::Cancel : Turn::Stop;
    }
    return ReportRewrite(path, name, scan, rewrite, *entry);
}

// The stop request is asked as the scan of a whole file asks it: each time kStopInterval more bytes
// are done.
bool DataPass::StopAsked(std::uint64_t before, std::uint64_t after) {
    return after / kStopInterval != before / kStopInterval && m_host.StopRequested();
}

Turn DataPass::ReportRewrite(const std::string& path, std::string_view name, const ScanResult& scan,
                             const RewriteResult& rewrite, JournalEntry& entry) {
    switch (rewrite.status) {
        case RewriteStatus::Written:
            m_context.report.Target({name, TargetStatus::Replaced, scan.count, scan.matched});
            break;
        case RewriteStatus::OpenFailed:
        case RewriteStatus::ChangedSinceRead:
            m_context.report.Target({name, TargetStatus::WriteOpenFailed, 0, scan.matched});
            ++m_context.failedEntries;
            break;
        case RewriteStatus::Cancelled:  // only in pieces, where it is taken before
        case RewriteStatus::FailedRestored: {
            std::string message = StopMessage(m_texts.writeFailedBefore, path, rewrite.error);
            message += m_texts.restoredNote;
            if (!RemoveEntry(entry, path, m_context)) {
                message.append(kLineBreak).append(m_context.stopMessage);
            }
            m_context.stopMessage = std::move(message);
            return Turn::Stop;
        }
        case RewriteStatus::FailedNotRestored:
            // The entry stays: the next start puts the old bytes back.
            m_context.stopMessage = StopMessage(m_texts.writeFailedBefore, path, rewrite.error);
            m_context.stopMessage += m_texts.notRestoredNote;
            if (!entry.Path().empty()) {
                // Else the next start takes the file for someone's later work.
                const platform::Result<void> marked = entry.MarkFileBytesUnknown();
                m_context.stopMessage +=
                    marked ? m_texts.journalKeptNote + entry.Path()
                           : StopMessage(m_texts.journalKeptNote, entry.Path(), marked.Code());
            }
            return Turn::Stop;
    }
    return CompleteEntry(entry, path, m_context) ? Turn::GoOn : Turn::Stop;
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
