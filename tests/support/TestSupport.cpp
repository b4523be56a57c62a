/*
 * Implements the test helpers the header declares. Scoped objects change process state: an
 * environment variable, a temporary folder, the file-size limit, a file lock, a deep folder chain.
 * Their destructors restore or remove that state without checking for failure, so cleanup does not
 * throw while a test unwinds. Plain functions make files, special files and whole trees, and
 * SnapshotTree records a tree so its state before and after a run can be compared. AsNobody and
 * BecomeNobody drop root to the user nobody. RecordingHost turns RunHost calls into text lines
 * that a test can check.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/CodePage.h"

namespace kavex::test {

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_sName(name) {
    // The old value is kept only if the variable existed, so the destructor can tell unset from
    // set-to-empty: an empty saved string is restored as empty rather than removed.
    if (const char* saved = std::getenv(name)) m_saved = saved;
    // A null value unsets the variable; the third setenv argument 1 overwrites any existing value.
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_saved) {
        ::setenv(m_sName.c_str(), m_saved->c_str(), 1);
    } else {
        ::unsetenv(m_sName.c_str());
    }
}

TempDir::TempDir() {
    // mkdtemp replaces the trailing six X characters in place and creates the folder with mode
    // 0700, so the pattern's buffer must be writable and becomes the final path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kavex-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_sPath = pattern;
}

TempDir::~TempDir() {
    // Only error_code overloads are used, so nothing here throws while a failing test unwinds.
    std::error_code ignored;
    // Folders made read-only by a test still go: root ignores permission bits, others need them.
    for (auto it = std::filesystem::recursive_directory_iterator(m_sPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The loop body runs before increment descends into a folder, so a folder without read or
        // execute bits gets them in time to be listed; nofollow keeps link targets outside the
        // tree from being changed.
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
    }
    std::filesystem::remove_all(m_sPath, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
    // Joined as plain text without normalising, so an empty relative part gives a trailing slash
    // and one starting with '/' gives a double slash.
    return m_sPath + "/" + std::string(relative);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    // trunc empties an existing file; a missing file is created, but its parent folder must
    // already exist.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open and a short write both leave the stream failed, so this one check covers both.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // Binary mode plus streaming rdbuf copies every byte unchanged, NULs and CR LF pairs included.
    content << in.rdbuf();
    return content.str();
}

DeepTree::DeepTree(const std::string& root, int levels, const std::string& name,
                   const std::string& leaf, std::string_view content)
    : m_sName(name), m_sLeaf(leaf), m_sLeafPath(root) {
    // m_folders[0] is the root's descriptor and each later entry is the folder made inside the
    // previous one, so every call below names one component relative to an open descriptor and no
    // long path reaches the system.
    m_folders.push_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < levels; ++level) {
        // mkdirat fails when the folder already exists, so the root must not already hold `name`.
        if (::mkdirat(m_folders.back(), name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat");
        m_folders.push_back(
            ::openat(m_folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_folders.back() < 0) throw std::runtime_error("openat");
        m_sLeafPath += "/" + name;
    }
    m_sLeafPath += "/" + leaf;
    const int fd = ::openat(m_folders.back(), leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Only a full write counts. The descriptor is closed before any throw, so it does not leak.
    const bool written =
        fd >= 0 && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (fd >= 0) ::close(fd);
    if (!written) throw std::runtime_error("write leaf");
}

DeepTree::~DeepTree() {
    // Whatever the bottom folder holds now (the leaf, renamed or not), then each folder upward.
    if (DIR* dir = ::fdopendir(::dup(m_folders.back()))) {
        // Every name except . and .. is unlinked; the first-character test skips the string
        // comparisons for names not starting with a dot.
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.' || (std::string_view(entry->d_name) != "." &&
                                            std::string_view(entry->d_name) != "..")) {
                ::unlinkat(m_folders.back(), entry->d_name, 0);
            }
        }
        ::closedir(dir);
    }
    // Runs from the deepest descriptor upward: each folder's descriptor is closed, then its parent
    // removes it by name. Removal works only on an empty folder, so the bottom-up order is
    // required. Index 0, the root, is closed but never removed; with zero levels the loop does not
    // run.
    for (std::size_t i = m_folders.size() - 1; i > 0; --i) {
        ::close(m_folders[i]);
        ::unlinkat(m_folders[i - 1], m_sName.c_str(), AT_REMOVEDIR);
    }
    ::close(m_folders.front());
}

std::string DeepTree::ReadLeaf() const {
    // Opening relative to the bottom folder works however long LeafPath is.
    const int fd = ::openat(m_folders.back(), m_sLeaf.c_str(), O_RDONLY | O_CLOEXEC);
    // Returned as text rather than thrown, so a comparison with the expected bytes fails instead
    // of ending the test.
    if (fd < 0) return "(cannot open)";
    std::string bytes;
    char buffer[4096];
    // Stops when read returns 0 at end of file or a negative value on error; after an error, the
    // bytes read so far are returned.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

void BecomeNobody() {
    constexpr uid_t kNobody = 65534;
    // The order matters: once setresuid gives up root, setgroups and setresgid would no longer be
    // permitted, so groups go first, then the group, then the user.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
        std::perror("becoming nobody");
        // _Exit skips atexit handlers and stream flushing, which in a forked child would repeat
        // the parent's; perror writes to unbuffered stderr, so the message is not lost.
        std::_Exit(125);
    }
}

void MakeFifo(const std::string& path) {
    // mkfifo fails when the path already exists.
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
}

int MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for a terminating NUL, which the zero-initialised address supplies, so
    // the longest path accepted is one byte shorter than sun_path.
    if (fd < 0 || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket " + path);
    path.copy(address.sun_path, path.size());
    // bind creates the socket file at the path. On failure the descriptor is closed before the
    // throw; on success the caller owns it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        throw std::runtime_error("bind " + path);
    }
    return fd;
}

void MakeZeroDevice(const std::string& path) {
    // Making a character device needs privilege, so this throws when not run as root.
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
        throw std::runtime_error("mknod " + path);
    }
}

// Does nothing when the folder already exists and throws on other failures.
void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    // EXPECT rather than a throw: a failure marks the test failed, but the object still exists and
    // its destructor still restores.
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_oldHandler);
}

ForeignLock::ForeignLock(const std::string& path) : m_nFd(::open(path.c_str(), O_RDONLY)) {
    // LOCK_EX without LOCK_NB waits until the lock is granted; the lock lasts until the destructor
    // closes the descriptor.
    EXPECT_EQ(::flock(m_nFd, LOCK_EX), 0) << path;
}

ForeignLock::~ForeignLock() { ::close(m_nFd); }

uid_t NobodyUid() {
    // getpwnam returns static storage, so only the id is copied out; 65534 is used when no entry
    // named nobody exists.
    const passwd* user = ::getpwnam("nobody");
    return user != nullptr ? user->pw_uid : 65534;
}

gid_t NobodyGid() {
    const passwd* user = ::getpwnam("nobody");
    return user != nullptr ? user->pw_gid : 65534;
}

bool AsNobody(const std::function<bool()>& work) {
    // Looked up before fork, so the child does no user-database lookup.
    const uid_t uid = NobodyUid();
    const gid_t gid = NobodyGid();
    const pid_t child = ::fork();
    // In the child, groups, group and user are dropped in the same order as in BecomeNobody.
    // `work` runs only if every switch succeeded, and _exit skips the parent's atexit handlers.
    if (child == 0) {
        const bool switched = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                              ::setresuid(uid, uid, uid) == 0;
        ::_exit(switched && work() ? 0 : 1);
    }
    int status = 0;
    // True only if fork succeeded, the child was reaped and it exited normally with 0. A child
    // ended by a signal, for example a crash inside `work`, gives false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BuildTree(const std::string& root, const std::vector<TreeEntry>& entries) {
    for (const TreeEntry& entry : entries) {
        const std::filesystem::path path = std::filesystem::path(root) / entry.path;
        // Parent folders are made for every entry, and existing ones are left alone; a read-only
        // mode given to an earlier folder entry can still block later entries inside it.
        std::filesystem::create_directories(path.parent_path());
        // A non-empty linkTarget wins over content; create_symlink does not need the target to
        // exist.
        if (!entry.linkTarget.empty()) {
            std::filesystem::create_symlink(entry.linkTarget, path);
        } else if (entry.content == kTreeFolder) {
            std::filesystem::create_directory(path);
        } else {
            WriteFile(path.string(), entry.content);
        }
        // The mode is set after creation so the umask cannot reduce it. chmod follows links, so
        // for a link entry it changes the target.
        if (entry.mode != 0 && ::chmod(path.c_str(), entry.mode) != 0) {
            throw std::runtime_error("chmod failed: " + path.string());
        }
    }
}

// gtest calls PrintTo to show an EntrySnapshot in a failed comparison; the mode is printed in
// octal, then the stream is reset to decimal for the numbers after it.
void PrintTo(const EntrySnapshot& entry, std::ostream* os) {
    *os << entry.kind << " mode " << std::oct << entry.mode << std::dec << " owner " << entry.owner
        << " mtime " << entry.modifiedNs << " inode " << entry.inode << " bytes \"" << entry.bytes
        << "\"";
}

TreeSnapshot SnapshotTree(const std::string& root) {
    TreeSnapshot snapshot;
    std::error_code error;
    // Entries arrive in directory order; the map keys them by relative path, so two snapshots
    // compare regardless of that order.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        struct stat status {};
        // lstat, not stat, so a link is described as itself; an entry that vanished since it was
        // listed is skipped.
        if (::lstat(path.c_str(), &status) != 0) continue;
        EntrySnapshot entry;
        // Only the permission, setuid, setgid and sticky bits are kept; the file type goes into
        // kind.
        entry.mode = status.st_mode & 07777;
        entry.owner = status.st_uid;
        // Seconds and nanoseconds are combined, e.g. 2 s and 5 ns give 2000000005, so a change
        // within one second still shows.
        entry.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                           status.st_mtim.tv_nsec;
        entry.inode = status.st_ino;
        if (S_ISDIR(status.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISLNK(status.st_mode)) {
            entry.kind = 'l';
            // A link's bytes are its target text; the iterator does not descend through links to
            // folders, because follow_directory_symlink is not set.
            entry.bytes = std::filesystem::read_symlink(it->path(), error).string();
        } else if (S_ISREG(status.st_mode)) {
            entry.kind = 'f';
            // ReadFile throws when the file cannot be opened, for example a file without read
            // permission when not running as root.
            entry.bytes = ReadFile(path);
        } else {
            // FIFOs, sockets and devices are compared by metadata only; their contents are never
            // opened, which for a FIFO would block.
            entry.kind = 'o';
        }
        snapshot.emplace(std::filesystem::relative(it->path(), root).string(), std::move(entry));
    }
    return snapshot;
}

std::string Sjis(std::string_view utf8) {
    return platform::FromUtf8(utf8, platform::CodePage::ShiftJis());
}

void RecordingHost::ExchangeFromControls() { calls.push_back("from-controls"); }
void RecordingHost::ExchangeToControls() { calls.push_back("to-controls"); }
void RecordingHost::AssignLog(std::string_view text) {
    log = std::string(text);
    // AssignLog replaces the log and is recorded in calls; AppendLog is not recorded and only
    // tracks the longest single append.
    calls.push_back("assign " + log);
}
void RecordingHost::AppendLog(std::string_view text) {
    log += text;
    longestAppend = std::max(longestAppend, text.size());
}
void RecordingHost::ShowMessageBox(std::string_view text, std::string_view caption) {
    messages.push_back(std::string(text) + "|" + std::string(caption));
    calls.push_back("message " + messages.back());
}
void RecordingHost::OpenProgress() { calls.push_back("open"); }
void RecordingHost::SetProgressRange(std::int32_t low, std::int32_t high) {
    calls.push_back("range " + std::to_string(low) + " " + std::to_string(high));
}
std::int32_t RecordingHost::SetProgressPosition(std::int32_t position) {
    calls.push_back("position " + std::to_string(position));
    // Returns the previous position, which starts at 0, and stores the new one.
    return std::exchange(m_nPosition, position);
}
void RecordingHost::SetProgressStatus(std::string_view text) {
    calls.push_back("status " + std::string(text));
}
bool RecordingHost::TakeCancelRequest() {
    // The count starts at 0, so returning true for 2 from cancelWhen cancels at the third check.
    const bool cancel = cancelWhen(m_nCancelChecks++);
    calls.push_back(std::string("cancel? ") + (cancel ? "1" : "0"));
    return cancel;
}
void RecordingHost::CloseProgress() { calls.push_back("close"); }

std::vector<std::string> RecordingHost::CallsStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        // With prefix "range ", a recorded "range 0 100" gives "0 100".
        if (call.starts_with(prefix)) found.push_back(call.substr(prefix.size()));
    }
    return found;
}

std::vector<std::string> RecordingHost::LogLines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        // Splits only at CR LF: "a\r\nb" gives "a" and "b", a log ending in CR LF ends with an
        // empty line, and an empty log gives one empty line.
        const std::size_t end = log.find("\r\n", start);
        lines.push_back(log.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

}  // namespace kavex::test
