#include "engine/InPlaceRewrite.h"

#include <cerrno>

#include "platform/File.h"
#include "platform/FilePrivileges.h"

namespace kavex {
namespace {

// Writes and cuts; then puts back the setuid/setgid bits and capabilities the writes took (where
// the process may: a failure there is no failure of the write) before the sync.
platform::Result<void> WriteWhole(platform::File& file, std::string_view bytes,
                                  const platform::FilePrivileges& privileges,
                                  const RewriteOptions& options) {
    for (std::size_t done = 0; done < bytes.size(); done += kWritePieceSize) {
        RunWriteStepHook(options.beforeEachWrite);
        platform::Result<void> written =
            file.WriteAt(static_cast<std::int64_t>(done), bytes.substr(done, kWritePieceSize));
        if (!written) return written;
    }
    RunWriteStepHook(options.beforeEachWrite);
    if (platform::Result<void> cut = file.Truncate(static_cast<std::int64_t>(bytes.size())); !cut) {
        return cut;
    }
    (void)platform::RestorePrivileges(file, privileges);
    if (options.sync) return file.Sync();
    return platform::Success();
}

// Writes the old bytes back after a failure; whether they are whole again.
bool Restore(platform::File& file, std::string_view oldBytes,
             const platform::FilePrivileges& privileges, const RewriteOptions& options) {
    return WriteWhole(file, oldBytes, privileges, options) && file.Close();
}

bool SameAsRead(const platform::File& file, const FileIdentity& read, std::string_view oldBytes) {
    const platform::Result<FileIdentity> now = IdentityAtOpen(file);
    return now && Unchanged(read, *now) && now->size == static_cast<std::int64_t>(oldBytes.size());
}

}  // namespace

RewriteResult ProbeRewriteInPlace(const FileOpener& open, const FileIdentity& read,
                                  std::string_view oldBytes, bool writeBitGiven) {
    platform::Result<platform::File> file = open(platform::File::Mode::ReadWrite);
    if (!file && file.Code() == EACCES && writeBitGiven) file = open(platform::File::Mode::Read);
    if (!file) return {RewriteStatus::OpenFailed, file.Code()};
    if (!SameAsRead(*file, read, oldBytes)) return {RewriteStatus::ChangedSinceRead, 0};
    return {RewriteStatus::Written, 0};
}

RewriteResult RewriteInPlace(const FileOpener& open, const FileIdentity& read,
                             std::string_view oldBytes, std::string_view newBytes,
                             const RewriteOptions& options) {
    platform::Result<platform::File> file = open(platform::File::Mode::ReadWrite);
    if (!file) return {RewriteStatus::OpenFailed, file.Code()};
    // Between the read and this open the file was not held: whatever happened meanwhile wins.
    if (!SameAsRead(*file, read, oldBytes)) return {RewriteStatus::ChangedSinceRead, 0};
    const platform::FilePrivileges privileges = platform::TakePrivileges(*file);
    platform::Result<void> written = WriteWhole(*file, newBytes, privileges, options);
    if (written) {
        RunWriteStepHook(options.beforeEachWrite);
        const platform::Result<void> closed = file->Close();
        if (closed) return {RewriteStatus::Written, 0};
        // A failed close may mean lost data (a deferred write error): put the old bytes back.
        platform::Result<platform::File> again = open(platform::File::Mode::ReadWrite);
        const bool restored = again && Restore(*again, oldBytes, privileges, options);
        return {restored ? RewriteStatus::FailedRestored : RewriteStatus::FailedNotRestored,
                closed.Code()};
    }
    const bool restored = Restore(*file, oldBytes, privileges, options);
    return {restored ? RewriteStatus::FailedRestored : RewriteStatus::FailedNotRestored,
            written.Code()};
}

}  // namespace kavex
