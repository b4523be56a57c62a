#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "engine/InPlaceRewrite.h"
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

bool Selected(const RunContext& context, const std::string& path) {
    if (context.settings.Kinds() == TargetKinds::FoldersOnly) return false;
    if (platform::GetPathKind(path) != platform::PathKind::NotFolder) return false;
    return ExtensionFilterIncludes(path, context.extensions, context.settings.Filter());
}

void RunHook(const RewriteOptions& options) {
    if (*options.beforeEachWrite) (*options.beforeEachWrite)();
}

// Clears the read-only attribute of the file that was read, never of a file put in its place or
// changed since; the identity then takes the change time of this change, the pass's own.
bool ClearReadOnlyOfFileRead(const std::string& path, FileIdentity& identity) {
    FileIdentity now;
    if (!IdentityOf(path, now) || !Unchanged(identity, now)) return false;
    platform::SetReadOnly(path, false);
    if (IdentityOf(path, now) && now.device == identity.device && now.inode == identity.inode) {
        identity.changedNs = now.changedNs;
    }
    return true;
}

// Removes the entry of a file that needs it no more. A removal that fails stops the run at once and
// names the entry: recovery would leave the file as it is, but the entry must not pile up unseen.
bool RemoveEntry(JournalEntry& entry, const std::string& path, RunContext& context) {
    const std::string entryPath = entry.Path();
    const int error = entry.Remove();
    if (error == 0) return true;
    context.stopMessage = context.texts.journalRemoveFailed + path + std::string(kLineBreak) +
                          context.texts.recoveryEntry + entryPath + " (" + std::strerror(error) +
                          ")";
    return false;
}

}  // namespace

PassOutcome RunDataPass(RunContext& context) {
    RunHost& host = context.host;
    const SystemTexts& texts = context.texts;
    const auto& rows = context.targets.rows;
    const auto count = static_cast<std::int64_t>(rows.size());
    const std::int64_t total = context.targets.byteTotal;
    std::int64_t done = 0;
    context.report.BeginPass(PassKind::Data);
    Journal journal(context.journal);
    const RewriteOptions rewriteOptions{journal.Policy() == JournalPolicy::Durable,
                                        &journal.Hook()};

    std::set<std::pair<std::uint64_t, std::uint64_t>> filesVisited;  // device and inode
    for (std::int64_t i = 0; i < count; ++i) {
        const TargetRow& row = rows[static_cast<std::size_t>(i)];
        host.SetProgressStatus(texts.DataStatus(i, count, done, total));
        if (!Selected(context, row.path)) continue;
        const std::string name = LastPathComponent(row.path);

        // Read the whole file; the buffer grows if the file has grown since its size was taken, so
        // no byte of it is dropped when it is written back.
        std::string bytes;
        FileIdentity identity;  // from before the read, before the pass changed anything
        bool changedDuringRead = false;
        {
            platform::File file = platform::File::Open(row.path, platform::File::Mode::Read);
            if (!file.IsOpen()) {
                context.report.Target({name, TargetStatus::ReadOpenFailed});
                ++context.failedEntries;
                continue;
            }
            // Taken before the first byte is read: a change another program makes while the file
            // is read is seen, and the stale copy never written over it.
            if (!IdentityOf(file.Descriptor(), identity)) {
                context.stopMessage =
                    texts.writeFailedBefore + row.path + " (" + std::strerror(errno) + ")";
                return PassOutcome::StoppedOnFileError;
            }
            // A file reached again (listed twice, or through a hard or symbolic link) was done at
            // its first visit; a second rewrite would apply the definitions twice.
            if (!filesVisited.emplace(identity.device, identity.inode).second) {
                done += 2 * row.size;
                host.SetProgressPosition(ProgressPosition(done, total));
                continue;
            }
            bytes.reserve(static_cast<std::size_t>(file.Size().value_or(0)) + 1);
            char chunk[kChunkSize];
            for (;;) {
                const std::int64_t got = file.Read(chunk, kChunkSize);
                if (got < 0) {
                    context.stopMessage = texts.writeFailedBefore + row.path + " (" +
                                          std::strerror(file.Error()) + ")";
                    return PassOutcome::StoppedOnFileError;
                }
                if (got == 0) break;
                bytes.append(chunk, static_cast<std::size_t>(got));
                done += got;
                host.SetProgressStatus(texts.DataStatus(i, count, done, total));
                host.SetProgressPosition(ProgressPosition(done, total));
                if (host.TakeCancelRequest()) return PassOutcome::Cancelled;
            }
            FileIdentity afterRead;
            changedDuringRead =
                !IdentityOf(file.Descriptor(), afterRead) || !Unchanged(identity, afterRead);
        }

        // The scanner sees the bytes before the first NUL; the rest is written back unchanged.
        const std::size_t nul = std::min(bytes.find('\0'), bytes.size());
        ScanResult scan = context.scanner.ScanAndReplace(std::string_view(bytes).substr(0, nul),
                                                         UnchangedText::Omit);
        if (!scan.replaced) {
            context.report.Target({name, TargetStatus::NoMatch});
        } else if (changedDuringRead) {
            context.report.Target({name, TargetStatus::WriteOpenFailed, 0, scan.detail});
            ++context.failedEntries;
        } else {
            scan.text.append(bytes, nul, std::string::npos);
            // The old bytes are safe in the journal before anything about the file changes, its
            // read-only attribute included.
            JournalWrite journaled = journal.Record(row.path, identity, bytes, scan.text);
            if (journaled.error != 0) {
                context.stopMessage =
                    texts.journalFailed + row.path + " (" + std::strerror(journaled.error) + ")";
                return PassOutcome::StoppedOnFileError;
            }
            bool clearsReadOnly = false;
            if (identity.ReadOnly()) {
                RunHook(rewriteOptions);
                clearsReadOnly = ClearReadOnlyOfFileRead(row.path, identity);
            }
            const RewriteResult rewrite =
                RewriteInPlace(row.path, identity, bytes, scan.text, rewriteOptions);
            if (clearsReadOnly) {
                RunHook(rewriteOptions);
                platform::SetReadOnly(row.path, true);
            }
            switch (rewrite.status) {
                case RewriteStatus::Written:
                    context.report.Target({name, TargetStatus::Replaced, scan.count, scan.detail});
                    if (!RemoveEntry(journaled.entry, row.path, context)) {
                        return PassOutcome::StoppedOnFileError;
                    }
                    break;
                case RewriteStatus::OpenFailed:
                case RewriteStatus::ChangedSinceRead:
                    context.report.Target({name, TargetStatus::WriteOpenFailed, 0, scan.detail});
                    ++context.failedEntries;
                    if (!RemoveEntry(journaled.entry, row.path, context)) {
                        return PassOutcome::StoppedOnFileError;
                    }
                    break;
                case RewriteStatus::FailedRestored: {
                    std::string message = texts.writeFailedBefore + row.path + " (" +
                                          std::strerror(rewrite.error) + ")" + texts.restoredNote;
                    if (!RemoveEntry(journaled.entry, row.path, context)) {
                        message.append(kLineBreak).append(context.stopMessage);
                    }
                    context.stopMessage = std::move(message);
                    return PassOutcome::StoppedOnFileError;
                }
                case RewriteStatus::FailedNotRestored:
                    // The entry stays: the next start puts the old bytes back.
                    context.stopMessage = texts.writeFailedBefore + row.path + " (" +
                                          std::strerror(rewrite.error) + ")" +
                                          texts.notRestoredNote;
                    if (!journaled.entry.Path().empty()) {
                        // Else the next start takes the file for someone's later work.
                        const int error = journaled.entry.MarkFileBytesUnknown();
                        context.stopMessage += texts.journalKeptNote + journaled.entry.Path();
                        if (error != 0) {
                            context.stopMessage += " (" + std::string(std::strerror(error)) + ")";
                        }
                    }
                    return PassOutcome::StoppedOnFileError;
            }
        }
        done += row.size;
        host.SetProgressPosition(ProgressPosition(done, total));
    }
    return PassOutcome::Completed;
}

}  // namespace kavex
