#include "engine/FileChanger.h"

#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/PathHelpers.h"
#include "platform/Environment.h"

namespace kavex {
namespace {

// The process may change the file's permission bits: it owns the file, or it is root.
bool MayChangeMode(const std::string& path) {
    const platform::Result<platform::FileStatus> status = platform::StatusOf(path);
    const std::uint32_t user = platform::RunningUserId();
    return status && (user == 0 || user == status->owner);
}

// The file that was read is unchanged: no other program has put another in its place or written
// to it since.
bool UnchangedSinceRead(const std::string& path, const FileIdentity& identity) {
    const platform::Result<FileIdentity> now = kavex::IdentityOf(path);
    return now && Unchanged(identity, *now);
}

// Clears the read-only attribute of the file that was read, never of a file put in its place or
// changed since; the identity then takes the change time of this change, the pass's own.
bool ClearReadOnlyOfFileRead(const FileOpener& open, FileIdentity& identity) {
    platform::Result<platform::File> file = open(platform::File::Mode::Read);
    if (!file) return false;
    const platform::Result<FileIdentity> opened = IdentityAtOpen(*file);
    if (!opened || !Unchanged(identity, *opened)) return false;
    (void)file->SetPermissions(opened->mode | platform::kOwnerWrite);
    if (const platform::Result<FileIdentity> now = IdentityOf(*file)) {
        identity.changedNs = now->changedNs;
    }
    return true;
}

// Takes every write bit away again from the file that was rewritten.
void SetReadOnlyAgain(const FileOpener& open, const FileIdentity& identity) {
    platform::Result<platform::File> file = open(platform::File::Mode::Read);
    if (!file) return;
    const platform::Result<FileIdentity> now = IdentityAtOpen(*file);
    if (!now || now->device != identity.device || now->inode != identity.inode) return;
    (void)file->SetPermissions(now->mode & ~platform::kAnyWrite);
}

// Opens the target at `path` through the run's access. The file the read left open, when there
// is one, is handed out first while the path still names it (its status then taken anew by the
// name, so that the rewrite checks the file as it is now); else it is let go and the path opened.
FileOpener OpenerOf(TargetAccess& access, const std::string& path,
                    platform::File* opened = nullptr) {
    return [&access, &path, opened](platform::File::Mode mode) -> platform::Result<platform::File> {
        if (opened != nullptr && opened->IsOpen()) {
            platform::File file = std::move(*opened);
            const std::optional<platform::FileStatus>& before = file.OpenedStatus();
            const platform::Result<platform::FileStatus> now = access.StatusOf(path);
            if (before && now && now->device == before->device && now->inode == before->inode) {
                file.StatusTakenAgain(*now);
                return file;
            }
        }
        return access.Open(path, mode);
    };
}

// Runs a rewrite with the read-only attribute of the file cleared for it, where the process may.
template <typename Write>
RewriteResult WithWriteBit(const FileOpener& open, FileIdentity& identity,
                           const RewriteOptions& options, const Write& write) {
    bool clearsReadOnly = false;
    if (identity.ReadOnly()) {
        RunWriteStepHook(options.beforeEachWrite);
        clearsReadOnly = ClearReadOnlyOfFileRead(open, identity);
    }
    const RewriteResult rewrite = write();
    if (clearsReadOnly) {
        RunWriteStepHook(options.beforeEachWrite);
        SetReadOnlyAgain(open, identity);
    }
    return rewrite;
}

class DiskChanger final : public FileChanger {
public:
    explicit DiskChanger(TargetAccess& access) : m_access(access) {}

    RewriteResult Rewrite(const std::string& path, FileIdentity& identity,
                          std::string_view oldBytes, std::string_view newBytes,
                          platform::File& opened, const RewriteOptions& options) override {
        const FileOpener open = OpenerOf(m_access, path, &opened);
        return WithWriteBit(open, identity, options, [&] {
            return RewriteInPlace(open, identity, oldBytes, newBytes, options);
        });
    }

    RewriteResult RewriteInPieces(const std::string& path, FileIdentity& identity,
                                  const PieceRewrite& rewrite,
                                  const RewriteOptions& options) override {
        const FileOpener open = OpenerOf(m_access, path);
        return WithWriteBit(open, identity, options, [&] {
            return RewriteInPlaceInPieces(open, identity, rewrite, options);
        });
    }

    platform::Result<void> Rename(const std::string& oldPath, const ListedEntry* listed,
                                  const std::string& newPath) override {
        return m_access.Rename(oldPath, listed, LastPathComponent(newPath));
    }

    platform::PathKind KindOf(const std::string& path) override {
        return platform::GetPathKind(path);
    }

    platform::Result<FileIdentity> IdentityOf(const std::string& path) override {
        return kavex::IdentityOf(path);
    }

private:
    TargetAccess& m_access;
};

// The names a dry run's renames have taken and freed, kept per folder (by device and inode, so
// every spelling of a path finds them). A path is read through them one name at a time: a freed
// name leads nowhere, a taken one to the entry that would be there, where it still is on disk.
class DryRunChanger final : public FileChanger {
    static constexpr int kMaxLinksFollowed = 40;  // the system's own limit

public:
    DryRunChanger(RunHost& host, TargetAccess& access) : m_host(host), m_access(access) {}

    RewriteResult Rewrite(const std::string& path, FileIdentity& identity,
                          std::string_view oldBytes, std::string_view newBytes,
                          platform::File& opened, const RewriteOptions& /*options*/) override {
        opened = platform::File();  // the probe opens the file as the real run would
        const RewriteResult probe = ProbeRewriteInPlace(
            OpenerOf(m_access, path), identity, oldBytes.size(), WriteBitGiven(path, identity));
        if (probe.status == RewriteStatus::Written) m_host.PlannedRewrite(path, oldBytes, newBytes);
        return probe;
    }

    RewriteResult RewriteInPieces(const std::string& path, FileIdentity& identity,
                                  const PieceRewrite& /*rewrite*/,
                                  const RewriteOptions& /*options*/) override {
        return ProbeRewriteInPlace(OpenerOf(m_access, path), identity,
                                   static_cast<std::uint64_t>(identity.size),
                                   WriteBitGiven(path, identity));
    }

    platform::Result<void> Rename(const std::string& oldPath, const ListedEntry* listed,
                                  const std::string& newPath) override {
        // The real run renames an entry below a dropped folder only while it is the one listed.
        if (platform::Result<void> asListed = m_access.CheckListed(oldPath, listed); !asListed) {
            return asListed;
        }
        const std::optional<std::string> realOld = Resolve(oldPath, false);
        const std::optional<Slot> oldSlot = SlotOf(oldPath);
        const std::optional<Slot> newSlot = SlotOf(newPath);
        if (!realOld || !oldSlot || !newSlot) return platform::Error{ENOENT, "rename"};
        const auto held = m_names.find(newSlot->key);
        if (held != m_names.end() && held->second) return platform::Error{EEXIST, "rename"};
        const bool newNameFree = held != m_names.end();
        platform::Result<void> probe = platform::ProbeRenameNoReplace(
            *realOld, JoinPath(newSlot->realFolder, std::get<2>(newSlot->key)), newNameFree);
        if (!probe) return probe;
        m_names[oldSlot->key] = std::nullopt;
        m_names[newSlot->key] = *realOld;
        m_host.PlannedRename(oldPath, newPath);
        return platform::Success();
    }

    platform::PathKind KindOf(const std::string& path) override {
        const std::optional<std::string> real = Resolve(path);
        return real ? platform::GetPathKind(*real) : platform::PathKind::Unreadable;
    }

    platform::Result<FileIdentity> IdentityOf(const std::string& path) override {
        const std::optional<std::string> real = Resolve(path);
        if (!real) return platform::Error{ENOENT, "stat"};
        return kavex::IdentityOf(*real);
    }

private:
    // The real run gives a read-only file its owner's write bit first, where it may.
    static bool WriteBitGiven(const std::string& path, const FileIdentity& identity) {
        return identity.ReadOnly() && UnchangedSinceRead(path, identity) && MayChangeMode(path);
    }

    // A name in a folder: the folder's device and inode, and the name.
    using NameKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;

    struct Slot {
        NameKey key;
        std::string realFolder;  // where the folder is on disk
    };

    static std::string JoinPath(const std::string& folder, const std::string& name) {
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
        return path;
    }

    std::optional<std::pair<std::uint64_t, std::uint64_t>> FolderKey(
        const std::string& realFolder) {
        const std::string folder = realFolder.empty() ? std::string(".") : realFolder;
        const auto cached = m_folderKeys.find(folder);
        if (cached != m_folderKeys.end()) return cached->second;
        const platform::Result<FileIdentity> identity = kavex::IdentityOf(folder);
        if (!identity) return std::nullopt;
        const std::pair<std::uint64_t, std::uint64_t> key{identity->device, identity->inode};
        m_folderKeys.emplace(folder, key);
        return key;
    }

    // Where the entry the path names would be found on disk; nothing when a name on the way was
    // freed. Symbolic links are followed here, their targets read through the names too (the last
    // one only with `followLast`), so the path found holds none but the last; ".." then simply
    // drops a name. Names in folders that cannot be examined are taken as they are: the system
    // answers for them as it would in the real run.
    std::optional<std::string> Resolve(const std::string& path, bool followLast = true) {
        if (m_names.empty() && followLast) return path;  // the system follows them alike
        std::deque<std::string> names = SplitPath(path);
        std::string real = path.starts_with('/') ? "/" : "";
        int linksFollowed = 0;
        while (!names.empty()) {
            const std::string name = std::move(names.front());
            names.pop_front();
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                real = ParentPath(real);
                continue;
            }
            const auto folder = FolderKey(real);
            const auto held =
                folder ? m_names.find({folder->first, folder->second, name}) : m_names.end();
            if (held != m_names.end() && !held->second) return std::nullopt;
            std::string entry = held != m_names.end() ? *held->second : JoinPath(real, name);
            const std::optional<std::string> target =
                names.empty() && !followLast ? std::nullopt : LinkTarget(entry);
            if (!target || ++linksFollowed > kMaxLinksFollowed) {
                real = std::move(entry);
                continue;
            }
            std::deque<std::string> targetNames = SplitPath(*target);
            names.insert(names.begin(), targetNames.begin(), targetNames.end());
            if (target->starts_with('/')) real.assign(1, '/');
        }
        return real;
    }

    static std::deque<std::string> SplitPath(const std::string& path) {
        std::deque<std::string> names;
        std::size_t begin = 0;
        for (std::size_t end; (end = path.find('/', begin)) != std::string::npos; begin = end + 1) {
            names.push_back(path.substr(begin, end - begin));
        }
        names.push_back(path.substr(begin));
        return names;
    }

    // A path without links: its folder, or ".." of it where it has no name left to drop.
    static std::string ParentPath(const std::string& real) {
        if (real == "/") return real;
        const std::size_t slash = real.rfind('/');
        const std::string name = real.substr(slash == std::string::npos ? 0 : slash + 1);
        if (real.empty() || name == "..") return JoinPath(real, "..");
        if (slash == std::string::npos) return "";  // a name in the current folder
        return slash == 0 ? "/" : real.substr(0, slash);
    }

    std::optional<std::string> LinkTarget(const std::string& real) {
        const auto cached = m_linkTargets.find(real);
        if (cached != m_linkTargets.end()) return cached->second;
        platform::Result<std::string> link = platform::ReadLinkTarget(real);
        std::optional<std::string> target;
        if (link) target = std::move(*link);
        m_linkTargets.emplace(real, target);
        return target;
    }

    std::optional<Slot> SlotOf(const std::string& path) {
        const std::optional<std::string> realFolder = Resolve(DirectoryPart(path));
        if (!realFolder) return std::nullopt;
        const auto folder = FolderKey(*realFolder);
        if (!folder) return std::nullopt;
        return Slot{{folder->first, folder->second, LastPathComponent(path)}, *realFolder};
    }

    RunHost& m_host;
    TargetAccess& m_access;
    // Each name a rename took (with the entry's path on disk) or freed (nothing).
    std::map<NameKey, std::optional<std::string>> m_names;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_folderKeys;
    std::map<std::string, std::optional<std::string>> m_linkTargets;
};

}  // namespace

std::unique_ptr<FileChanger> MakeFileChanger(const RunSettings& settings, RunHost& host,
                                             TargetAccess& access) {
    if (settings.m_bDryRun) return std::make_unique<DryRunChanger>(host, access);
    return std::make_unique<DiskChanger>(access);
}

}  // namespace kavex
