// Shared test helpers: a temporary folder, file fixtures and a RunHost that records every call.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MatchRuns.h"
#include "engine/RunHost.h"

namespace kavex::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_sPath; }
    // Path() + "/" + relative.
    [[nodiscard]] std::string operator/(std::string_view relative) const;

private:
    std::string m_sPath;
};

void WriteFile(const std::string& path, std::string_view bytes);
[[nodiscard]] std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
// Special files, made for real: a FIFO, a listening local socket (kept open while the returned
// descriptor is) and a character device with /dev/zero's numbers (root only).
void MakeFifo(const std::string& path);
[[nodiscard]] int MakeSocket(const std::string& path);
void MakeZeroDevice(const std::string& path);

// Sets (or with nullptr unsets) an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_sName;
    std::optional<std::string> m_saved;
};

// A chain of folders, each named `name`, below `root`, with a file at the bottom. Made, read and
// removed relative to each parent, as the deepest paths may be longer than the system's limit.
class DeepTree {
public:
    DeepTree(const std::string& root, int levels, const std::string& name, const std::string& leaf,
             std::string_view content);
    ~DeepTree();
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    // The path of the bottom file, as a walk from `root` names it.
    [[nodiscard]] const std::string& LeafPath() const { return m_sLeafPath; }
    [[nodiscard]] std::string ReadLeaf() const;

private:
    std::vector<int> m_folders;  // root first
    std::string m_sName;
    std::string m_sLeaf;
    std::string m_sLeafPath;
};

// Lowers this process's file-size limit while it lives; with SIGXFSZ ignored a write past the
// limit fails with EFBIG instead of killing the process. Holds for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// Holds an exclusive flock on a file, as another program holding it without sharing would; our
// opens then fail, for root too.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path);
    ~ForeignLock();
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

private:
    int m_nFd;
};

// Runs `work` in a forked child that has become the unprivileged user "nobody" (user, group and no
// other groups), as root must to see what permission bits keep from another user. True when the
// switch worked and `work` returned true; the child's gtest checks do not reach the parent.
[[nodiscard]] bool AsNobody(const std::function<bool()>& work);
// The user and group ids of "nobody".
[[nodiscard]] uid_t NobodyUid();
[[nodiscard]] gid_t NobodyGid();
// Switches this process (a forked child: there is no way back) to the user nobody, for whom
// permission bits hold as they do not for root. Ends the process when it cannot.
void BecomeNobody();

// One entry of a tree a test makes: a file with its bytes, a folder, or a symbolic link.
struct TreeEntry {
    std::string path{};        // relative to the tree's root; folders on the way are made
    std::string content{};     // a file's bytes; kTreeFolder makes a folder
    std::string linkTarget{};  // when not empty the entry is a symbolic link to this
    mode_t mode = 0;           // when not 0, the mode given after the entry is made
};
inline constexpr const char* kTreeFolder = "<folder>";
// Makes the entries below `root` in their order.
void BuildTree(const std::string& root, const std::vector<TreeEntry>& entries);

// What a run could change of an entry: kind, bytes or link target, mode, owner, modification
// time and inode. Folders have no bytes, but their modification time shows a rename inside them.
struct EntrySnapshot {
    char kind = '?';  // 'd' folder, 'f' file, 'l' link, 'o' other
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    std::int64_t modifiedNs = 0;
    ino_t inode = 0;

    bool operator==(const EntrySnapshot&) const = default;
};
void PrintTo(const EntrySnapshot& entry, std::ostream* os);
// Every entry below `root` (not following links), by path relative to it.
using TreeSnapshot = std::map<std::string, EntrySnapshot>;
[[nodiscard]] TreeSnapshot SnapshotTree(const std::string& root);

// UTF-8 text as Shift_JIS bytes.
[[nodiscard]] std::string Sjis(std::string_view utf8);

// Records every host call as a line in `calls`, e.g. "position 50", "status <bytes>",
// "message <text>|<caption>", "open", "close", "cancel? 0", "to-controls", "from-controls".
class RecordingHost : public RunHost {
public:
    RunSettings settings;
    std::vector<std::string> targets;
    std::string log;
    std::vector<std::string> calls;
    std::vector<std::string> messages;  // "<text>|<caption>"
    // Called at each TakeCancelRequest with its 0-based number; true requests a cancel.
    std::function<bool(int)> cancelWhen = [](int) { return false; };
    // What ShowsReplacementDetail answers, and the runs of each Replaced target, in order.
    bool showsDetail = true;
    std::vector<std::vector<MatchRun>> replacedRuns;
    std::size_t longestAppend = 0;  // the most bytes one AppendLog call brought

    void ExchangeFromControls() override;
    void ExchangeToControls() override;
    [[nodiscard]] const RunSettings& Settings() const override { return settings; }
    [[nodiscard]] std::size_t TargetCount() const override { return targets.size(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return targets.at(index);
    }
    void AssignLog(std::string_view text) override;
    void AppendLog(std::string_view text) override;
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void OpenProgress() override;
    void SetProgressRange(std::int32_t low, std::int32_t high) override;
    std::int32_t SetProgressPosition(std::int32_t position) override;
    void SetProgressStatus(std::string_view text) override;
    [[nodiscard]] bool TakeCancelRequest() override;
    [[nodiscard]] bool ShowsReplacementDetail() const override { return showsDetail; }
    void TargetDone(const TargetResult& result) override {
        if (result.status == TargetStatus::Replaced) {
            replacedRuns.push_back(result.matched != nullptr ? result.matched->ToVector()
                                                             : std::vector<MatchRun>{});
        }
    }
    void CloseProgress() override;

    // The calls that start with `prefix`, prefix removed.
    [[nodiscard]] std::vector<std::string> CallsStartingWith(std::string_view prefix) const;
    // The log split at its CR LF line breaks.
    [[nodiscard]] std::vector<std::string> LogLines() const;

private:
    std::int32_t m_nPosition = 0;
    int m_nCancelChecks = 0;
};

}  // namespace kavex::test
