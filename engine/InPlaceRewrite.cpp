#include "engine/InPlaceRewrite.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/File.h"
#include "platform/FilePrivileges.h"

namespace kavex {
namespace {

// Writes and cuts to the bytes' length (when the file may be longer: `lengthBefore` is its length
// before the writes, when known); then puts back the setuid/setgid bits and capabilities the
// writes took (where the process may: a failure there is no failure of the write) before the sync.
platform::Result<void> WriteWhole(platform::File& file, std::string_view bytes,
                                  const platform::FilePrivileges& privileges,
                                  const RewriteOptions& options,
                                  std::optional<std::uint64_t> lengthBefore = std::nullopt) {
    for (std::size_t done = 0; done < bytes.size(); done += kWritePieceSize) {
        RunWriteStepHook(options.beforeEachWrite);
        platform::Result<void> written =
            file.WriteAt(static_cast<std::int64_t>(done), bytes.substr(done, kWritePieceSize));
        if (!written) return written;
    }
    if (!lengthBefore || *lengthBefore > bytes.size()) {
        RunWriteStepHook(options.beforeEachWrite);
        const platform::Result<void> cut = file.Truncate(static_cast<std::int64_t>(bytes.size()));
        if (!cut) return cut;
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

bool SameAsRead(const platform::File& file, const FileIdentity& read, std::uint64_t oldSize) {
    const platform::Result<FileIdentity> now = IdentityAtOpen(file);
    return now && Unchanged(read, *now) && now->size == static_cast<std::int64_t>(oldSize);
}

// Writes bytes at a position that grows, in pieces that end on multiples of the piece size.
class PieceWriter final : public NewBytesSink {
public:
    PieceWriter(platform::File& file, std::uint64_t at, std::size_t pieceSize,
                const WriteStepHook* hook)
        : m_file(file), m_nAt(at), m_nPieceSize(pieceSize), m_pHook(hook) {}

    bool Write(std::string_view bytes) override {
        while (m_nError == 0 && !bytes.empty()) {
            const std::size_t room = PieceEnd() - (m_nAt + m_buffer.size());
            const std::size_t take = std::min(room, bytes.size());
            if (m_buffer.empty() && take == room) {
                WritePiece(bytes.substr(0, take));  // a whole piece: written where it lies
            } else {
                m_buffer.append(bytes.substr(0, take));
                if (take == room) Flush();
            }
            bytes.remove_prefix(take);
        }
        return m_nError == 0;
    }

    bool Flush() {
        if (m_nError == 0 && !m_buffer.empty()) WritePiece(m_buffer);
        m_buffer.clear();
        return m_nError == 0;
    }

    [[nodiscard]] int Error() const { return m_nError; }
    [[nodiscard]] std::uint64_t End() const { return m_nAt + m_buffer.size(); }

private:
    [[nodiscard]] std::size_t PieceEnd() const { return (m_nAt / m_nPieceSize + 1) * m_nPieceSize; }

    void WritePiece(std::string_view piece) {
        RunWriteStepHook(m_pHook);
        const platform::Result<void> written =
            m_file.WriteAt(static_cast<std::int64_t>(m_nAt), piece);
        if (!written) {
            m_nError = written.Code();
            return;
        }
        m_nAt += piece.size();
    }

    platform::File& m_file;
    std::uint64_t m_nAt;
    std::size_t m_nPieceSize;
    const WriteStepHook* m_pHook;
    std::string m_buffer;
    int m_nError = 0;
};

// Puts the old bytes from `firstChange` on back from their copy and cuts the file to the old
// length; whether the file is whole again.
bool RestoreFromCopy(platform::File& file, const PieceRewrite& rewrite, std::uint64_t oldSize,
                     const platform::FilePrivileges& privileges, const RewriteOptions& options) {
    PieceWriter writer(file, rewrite.firstChange, rewrite.pieceSize, options.beforeEachWrite);
    std::string piece;
    for (std::uint64_t at = rewrite.firstChange; at < oldSize;) {
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(oldSize - at, rewrite.pieceSize - at % rewrite.pieceSize));
        piece.resize(size);
        if (!rewrite.readOld(at, size, piece.data()) || !writer.Write(piece)) return false;
        at += size;
    }
    if (!writer.Flush()) return false;
    RunWriteStepHook(options.beforeEachWrite);
    if (!file.Truncate(static_cast<std::int64_t>(oldSize))) return false;
    (void)platform::RestorePrivileges(file, privileges);
    if (options.sync && !file.Sync()) return false;
    return file.Close().Ok();
}

}  // namespace

RewriteResult ProbeRewriteInPlace(const FileOpener& open, const FileIdentity& read,
                                  std::uint64_t oldSize, bool writeBitGiven) {
    platform::Result<platform::File> file = open(platform::File::Mode::ReadWrite);
    if (!file && file.Code() == EACCES && writeBitGiven) file = open(platform::File::Mode::Read);
    if (!file) return {RewriteStatus::OpenFailed, file.Code()};
    if (!SameAsRead(*file, read, oldSize)) return {RewriteStatus::ChangedSinceRead, 0};
    return {RewriteStatus::Written, 0};
}

RewriteResult RewriteInPlace(const FileOpener& open, const FileIdentity& read,
                             std::string_view oldBytes, std::string_view newBytes,
                             const RewriteOptions& options) {
    platform::Result<platform::File> file = open(platform::File::Mode::ReadWrite);
    if (!file) return {RewriteStatus::OpenFailed, file.Code()};
    // Between the read and this open the file was not held: whatever happened meanwhile wins.
    if (!SameAsRead(*file, read, oldBytes.size())) return {RewriteStatus::ChangedSinceRead, 0};
    const platform::FilePrivileges privileges = platform::TakePrivileges(*file);
    // The file is as long as the old bytes: new bytes as long or longer leave nothing to cut.
    platform::Result<void> written =
        WriteWhole(*file, newBytes, privileges, options, oldBytes.size());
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

RewriteResult RewriteInPlaceInPieces(const FileOpener& open, const FileIdentity& read,
                                     const PieceRewrite& rewrite, const RewriteOptions& options) {
    const auto oldSize = static_cast<std::uint64_t>(read.size);
    platform::Result<platform::File> file = open(platform::File::Mode::ReadWrite);
    if (!file) return {RewriteStatus::OpenFailed, file.Code()};
    if (!SameAsRead(*file, read, oldSize)) return {RewriteStatus::ChangedSinceRead, 0};
    const platform::FilePrivileges privileges = platform::TakePrivileges(*file);
    const auto putBack = [&](platform::File& target, RewriteStatus restoredStatus, int error) {
        const bool restored = RestoreFromCopy(target, rewrite, oldSize, privileges, options);
        return RewriteResult{restored ? restoredStatus : RewriteStatus::FailedNotRestored, error};
    };

    PieceWriter writer(*file, rewrite.firstChange, rewrite.pieceSize, options.beforeEachWrite);
    const MadeNewBytes made = rewrite.make(writer);
    if (made.cancelled && writer.Error() == 0) return putBack(*file, RewriteStatus::Cancelled, 0);
    int error = made.error != 0 ? made.error : writer.Error();
    if (error == 0 && (!writer.Flush() || writer.End() != rewrite.newSize)) {
        error = writer.Error() != 0 ? writer.Error() : EIO;
    }
    if (error == 0) {
        RunWriteStepHook(options.beforeEachWrite);
        platform::Result<void> done = file->Truncate(static_cast<std::int64_t>(rewrite.newSize));
        if (done) {
            (void)platform::RestorePrivileges(*file, privileges);
            if (options.sync) done = file->Sync();
        }
        if (!done) return putBack(*file, RewriteStatus::FailedRestored, done.Code());
        RunWriteStepHook(options.beforeEachWrite);
        const platform::Result<void> closed = file->Close();
        if (closed) return {RewriteStatus::Written, 0};
        // A failed close may mean lost data (a deferred write error): put the old bytes back.
        platform::Result<platform::File> again = open(platform::File::Mode::ReadWrite);
        if (!again) return {RewriteStatus::FailedNotRestored, closed.Code()};
        return putBack(*again, RewriteStatus::FailedRestored, closed.Code());
    }
    return putBack(*file, RewriteStatus::FailedRestored, error);
}

}  // namespace kavex
