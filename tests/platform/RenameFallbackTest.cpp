// Renames on file systems unlike the one the tests run on. This executable interposes the calls the
// platform layer makes (its own definitions win over the C library's at link time) to act, while a
// test asks for it, as a file system without RENAME_NOREPLACE (renameat2 with a flag fails with
// EINVAL, as on SMB and many FUSE mounts) and/or one that ignores letter case in names.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

bool g_noReplaceFlagMissing = false;
bool g_ignoresCase = false;

template <typename Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// The entry of the path's folder (relative to `folder`, a descriptor or AT_FDCWD) whose name equals
// the path's last name ignoring ASCII case, as a path relative to `folder` again.
std::string CaseFoldedMatch(int folder, const char* path) {
    const std::string text = path;
    const std::size_t slash = text.rfind('/');
    const std::string folderPart = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    const int listed =
        ::openat(folder, folderPart.empty() ? "." : folderPart.c_str(), O_RDONLY | O_DIRECTORY);
    if (listed < 0) return {};
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return {};
    }
    std::string match;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            match = folderPart + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return match;
}

bool TakenIgnoringCase(int folder, const char* path) {
    return g_ignoresCase && !CaseFoldedMatch(folder, path).empty();
}

}  // namespace

extern "C" int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                         unsigned int flags) noexcept {
    if (g_noReplaceFlagMissing && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    if ((flags & RENAME_NOREPLACE) != 0 && TakenIgnoringCase(newFolder, newPath)) {
        errno = EEXIST;
        return -1;
    }
    using Renameat2 = int(int, const char*, int, const char*, unsigned int);
    return Next<Renameat2>("renameat2")(oldFolder, oldPath, newFolder, newPath, flags);
}

extern "C" int linkat(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                      int flags) noexcept {
    if (TakenIgnoringCase(newFolder, newPath)) {
        errno = EEXIST;
        return -1;
    }
    using Linkat = int(int, const char*, int, const char*, int);
    return Next<Linkat>("linkat")(oldFolder, oldPath, newFolder, newPath, flags);
}

extern "C" int mkdirat(int folder, const char* path, mode_t mode) noexcept {
    if (TakenIgnoringCase(folder, path)) {
        errno = EEXIST;
        return -1;
    }
    return Next<int(int, const char*, mode_t)>("mkdirat")(folder, path, mode);
}

extern "C" int fstatat(int folder, const char* __restrict path, struct stat* __restrict status,
                       int flags) noexcept {
    using Fstatat = int(int, const char*, struct stat*, int);
    const int result = Next<Fstatat>("fstatat")(folder, path, status, flags);
    if (result != 0 && errno == ENOENT && g_ignoresCase) {
        const std::string match = CaseFoldedMatch(folder, path);
        if (!match.empty()) return Next<Fstatat>("fstatat")(folder, match.c_str(), status, flags);
    }
    return result;
}

namespace kavex::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The file system the calls act as while it lives.
class EmulatedFileSystem {
public:
    EmulatedFileSystem(bool noReplaceFlagMissing, bool ignoresCase) {
        g_noReplaceFlagMissing = noReplaceFlagMissing;
        g_ignoresCase = ignoresCase;
    }
    ~EmulatedFileSystem() { g_noReplaceFlagMissing = g_ignoresCase = false; }
    EmulatedFileSystem(const EmulatedFileSystem&) = delete;
    EmulatedFileSystem& operator=(const EmulatedFileSystem&) = delete;
};

// The names the folder lists, sorted, as "name" or "name/" for a folder.
std::string Listing(const std::string& folder) {
    auto entries = ListDirectory(folder);
    if (!entries) return "(unreadable)";
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : *entries)
        names.push_back(entry.name + (entry.isFolder ? "/" : ""));
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

struct RenameCase {
    const char* what;
    const char* from;
    const char* to;
    int error;
    const char* listing;  // the folder's names afterwards
};

// By paths, or by names within an open folder.
Result<void> Rename(const TempDir& dir, const char* from, const char* to, bool withinFolder) {
    if (!withinFolder) return RenameNoReplace(dir / from, dir / to);
    Result<Folder> folder = Folder::Open(dir.Path());
    if (!folder) return folder.Failure();
    return folder->RenameNoReplace(from, to);
}

// Each case starts from: a file "readme", a folder "docs" holding "a", a file "b", an empty folder
// "empty" and a folder "full" holding "x".
void RunCase(const RenameCase& c, bool noReplaceFlagMissing, bool ignoresCase, bool withinFolder) {
    TempDir dir;
    WriteFile(dir / "readme", "r");
    test::MakeFolder(dir / "docs");
    WriteFile(dir / "docs/a", "a");
    WriteFile(dir / "b", "b");
    test::MakeFolder(dir / "empty");
    test::MakeFolder(dir / "full");
    WriteFile(dir / "full/x", "x");
    int error = -1;
    {
        EmulatedFileSystem emulated(noReplaceFlagMissing, ignoresCase);
        error = Rename(dir, c.from, c.to, withinFolder).Code();
    }
    const std::string what = std::string(c.what) + (withinFolder ? ", within the folder" : "");
    EXPECT_EQ(error, c.error) << what;
    EXPECT_EQ(Listing(dir.Path()), c.listing) << what;
    EXPECT_EQ(ReadFile(dir / "full/x"), "x") << what;
}

// Each case renamed by paths and by names within the open folder.
void RunCases(const std::vector<RenameCase>& cases, bool noReplaceFlagMissing, bool ignoresCase) {
    for (const RenameCase& c : cases) {
        for (const bool withinFolder : {false, true}) {
            RunCase(c, noReplaceFlagMissing, ignoresCase, withinFolder);
        }
    }
}

TEST(RenameFallbackTest, WithoutNoReplaceFlagFoldersAreRenamedAndNothingIsReplaced) {
    RunCases(
        {
            {"file", "readme", "new", 0, "b docs/ empty/ full/ new "},
            {"folder", "docs", "manual", 0, "b empty/ full/ manual/ readme "},
            {"folder onto an empty folder", "docs", "empty", EEXIST,
             "b docs/ empty/ full/ readme "},
            {"folder onto a folder", "docs", "full", EEXIST, "b docs/ empty/ full/ readme "},
            {"folder onto a file", "docs", "b", EEXIST, "b docs/ empty/ full/ readme "},
            {"file onto a file", "readme", "b", EEXIST, "b docs/ empty/ full/ readme "},
            {"file onto a folder", "readme", "empty", EEXIST, "b docs/ empty/ full/ readme "},
        },
        true, false);
    TempDir dir;
    test::MakeFolder(dir / "docs");
    WriteFile(dir / "docs/a", "a");
    {
        EmulatedFileSystem emulated(true, false);
        ASSERT_TRUE(RenameNoReplace(dir / "docs", dir / "manual").Ok());
    }
    EXPECT_EQ(ReadFile(dir / "manual/a"), "a");
}

TEST(RenameFallbackTest, CaseOnlyRenameOfTheEntryItselfOnACaseInsensitiveFileSystem) {
    const std::vector<RenameCase> cases = {
        {"file, case only", "readme", "README", 0, "README b docs/ empty/ full/ "},
        {"folder, case only", "docs", "DOCS", 0, "DOCS/ b empty/ full/ readme "},
        {"another entry's name in other case", "readme", "B", EEXIST,
         "b docs/ empty/ full/ readme "},
        {"another folder's name in other case", "docs", "FULL", EEXIST,
         "b docs/ empty/ full/ readme "},
    };
    RunCases(cases, false, true);
    RunCases(cases, true, true);
}

TEST(RenameFallbackTest, AHardLinkSpelledAsTheNewNameIsAnotherEntry) {
    // Same inode, but the folder lists both spellings: the new name is taken, not the entry itself.
    TempDir dir;
    WriteFile(dir / "a", "x");
    ASSERT_EQ(::link((dir / "a").c_str(), (dir / "A").c_str()), 0);
    EXPECT_EQ(RenameNoReplace(dir / "a", dir / "A").Code(), EEXIST);
    EXPECT_EQ(Listing(dir.Path()), "A a ");
}

}  // namespace
}  // namespace kavex::platform
