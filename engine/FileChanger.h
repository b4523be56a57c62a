// What the two passes do to the file system, behind one interface: the real run's changer rewrites
// and renames; a dry run's changes nothing. It opens each file for writing without writing, and
// keeps the names its renames would take and free, folder by folder, so that every later question
// of the pass (what a path names, whether a name is free) gets the answer the real run's file
// system would give. Internal to the engine.
//
//   std::unique_ptr<kavex::FileChanger> changer = kavex::MakeFileChanger(settings, host);
//   if (changer->Rename(path, DirectoryPart(path) + newName)) { ... }
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/InPlaceRewrite.h"
#include "engine/Journal.h"
#include "engine/RunHost.h"
#include "engine/RunSettings.h"
#include "engine/TargetAccess.h"
#include "platform/FileSystem.h"

namespace kavex {

class FileChanger {
public:
    virtual ~FileChanger() = default;

    // Rewrites a file the pass has read (RewriteInPlace), clearing its read-only attribute for the
    // write where the process may; `identity` then takes the change time of that change. `opened`
    // is the file as its read left it open for reading and writing (else closed): the rewrite
    // takes it rather than open the file again, while the path still names it.
    [[nodiscard]] virtual RewriteResult Rewrite(const std::string& path, FileIdentity& identity,
                                                std::string_view oldBytes,
                                                std::string_view newBytes, platform::File& opened,
                                                const RewriteOptions& options) = 0;
    // The same for a file too big to hold (RewriteInPlaceInPieces). A dry run never takes this
    // way, as its host is handed both texts whole: it only probes here.
    [[nodiscard]] virtual RewriteResult RewriteInPieces(const std::string& path,
                                                        FileIdentity& identity,
                                                        const PieceRewrite& rewrite,
                                                        const RewriteOptions& options) = 0;
    // As platform::RenameNoReplace, within the entry's folder (TargetAccess::Rename); `listed` is
    // what the listing saw at oldPath (TargetAccess::Listed).
    [[nodiscard]] virtual platform::Result<void> Rename(const std::string& oldPath,
                                                        const ListedEntry* listed,
                                                        const std::string& newPath) = 0;

    // What the path names now, after the renames made so far. Asked by the data pass's reader on
    // its own thread while the pass rewrites: it reads no state a rewrite changes.
    [[nodiscard]] virtual platform::PathKind KindOf(const std::string& path) = 0;
    [[nodiscard]] virtual platform::Result<FileIdentity> IdentityOf(const std::string& path) = 0;
};

// The dry run's changer when settings.m_bDryRun: it tells the host each change it finds
// (RunHost::PlannedRewrite, PlannedRename). Both reach the targets through `access`.
[[nodiscard]] std::unique_ptr<FileChanger> MakeFileChanger(const RunSettings& settings,
                                                           RunHost& host, TargetAccess& access);

}  // namespace kavex
