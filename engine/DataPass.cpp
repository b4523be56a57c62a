#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "engine/FileChanger.h"
#include "engine/Passes.h"
#include "engine/PathHelpers.h"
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
          m_nTotal(context.targets.byteTotal) {}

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
    } catch (const std::bad_alloc&) {
        read = FileRead{};
        scan = ScanResult{};
        return Stop(m_texts.writeFailedBefore, row.path, ENOMEM);
    }
    if (!scan.replaced) {
        m_context.report.Target({name, TargetStatus::NoMatch});
    } else if (read.changedDuringRead) {
        m_context.report.Target(
            {name, TargetStatus::WriteOpenFailed, 0, scan.matched});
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
    // The scanner sees the bytes before the first NUL; the rest is written back unchanged.
    const std::size_t nul = std::min(read.bytes.find('\0'), read.bytes.size());
    scan = m_context.scanner.ScanAndReplace(std::string_view(read.bytes).substr(0, nul),
                                            UnchangedText::Omit,
                                            [this] { return m_host.StopRequested(); });
    if (scan.stopped) return Turn::Cancel;
    if (scan.replaced && !read.changedDuringRead) scan.text.append(read.bytes, nul, std::string::npos);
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
Turn DataPass::ReportRewrite(const std::string& path, std::string_view name, const ScanResult& scan,
                             const RewriteResult& rewrite, JournalEntry& entry) {
    switch (rewrite.status) {
        case RewriteStatus::Written:
            m_context.report.Target(
                {name, TargetStatus::Replaced, scan.count, scan.matched});
            break;
        case RewriteStatus::OpenFailed:
        case RewriteStatus::ChangedSinceRead:
            m_context.report.Target(
                {name, TargetStatus::WriteOpenFailed, 0, scan.matched});
            ++m_context.failedEntries;
            break;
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
