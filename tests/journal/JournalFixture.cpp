/*
 * Test helpers for the journal tests. StateOf captures a file's content, inode, link count, mode
 * and user.kavex attribute, so two snapshots can be compared. SupportsUserXattrs probes a folder
 * with a throwaway file. OnSmallFileSystemInChild forks a child that mounts a tmpfs over a folder
 * in its own mount namespace, so `body` sees a small disk. JournalFixture::SetUp switches the
 * process to Shift_JIS and points the definitions file and the journal into the test's temporary
 * folder; TearDown puts the saved code page back.
 */
#include "JournalFixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/FileSystem.h"

namespace kavex::test {

// The content is read before stat. A missing attribute makes getxattr return -1, and so does a
// value longer than the 256-byte buffer (ERANGE); both leave xattr empty, so they compare equal to
// an empty value.
FileState StateOf(const std::string& path) {
    FileState state;
    state.content = ReadFile(path);
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    state.inode = status.st_ino;
    state.links = status.st_nlink;
    state.mode = status.st_mode;
    char value[256];
    const ssize_t length = ::getxattr(path.c_str(), "user.kavex", value, sizeof value);
    if (length > 0) state.xattr.assign(value, static_cast<std::size_t>(length));
    return state;
}

bool SupportsUserXattrs(const std::string& folder) {
    const std::string probe = folder + "/xattr-probe";
    WriteFile(probe, "");
    // The probe file is unlinked whether or not setxattr succeeded, so no probe is left behind.
    const bool supported = ::setxattr(probe.c_str(), "user.kavex", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return supported;
}

void SetXattr(const std::string& path, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), "user.kavex", value.data(), value.size(), 0), 0) << path;
}

int OnSmallFileSystemInChild(const std::string& folder, const char* options,
                             const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        // Remounting / recursively as private keeps the tmpfs mount inside the child's namespace
        // even where / is shared; without it the mount could show up in the parent.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0) {
            ::_exit(kNoSmallFileSystem);
        }
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal all return 1, the same as a failed
    // check.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

void JournalFixture::SetUp() {
    m_savedCodePage = platform::ProcessCodePage();
    platform::SetProcessCodePage(platform::CodePage::ShiftJis());
    host.settings.m_sPath = dir / "definitions.txt";
    // The journal goes under dir/state. NoSync is the default, so tests that do not set a policy
    // skip the file system's syncs.
    host.settings.m_nES2 = 2;  // data only
    journal.stateHome = dir / "state";
    journal.folder = dir / "state/kavex/journal";
    journal.policy = JournalPolicy::NoSync;
}

void JournalFixture::TearDown() { platform::SetProcessCodePage(m_savedCodePage); }

std::vector<std::string> JournalFixture::JournalNames() const {
    std::vector<std::string> names;
    if (const auto listing = platform::ListDirectory(journal.folder)) {
        for (const auto& entry : *listing) names.push_back(entry.name);
    }
    // The names are sorted so that tests can compare whole lists without depending on directory
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kavex::test
