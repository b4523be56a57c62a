// Files opened without sharing, the read-only attribute, listings, renames and copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace kavex::platform {
namespace {

using test::ForeignLock;
using test::ReadFile;
using test::ScopedEnvironment;
using test::TempDir;
using test::WriteFile;

// Permission bits only, setuid, setgid and sticky included, with the file type masked off; a
// failed stat is a test failure and reads as 0.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// The write test a caller would make: the file exists and some write bit is set.
bool CanWrite(const std::string& path) {
    struct stat status {};
    // Any of the owner, group or other write bits counts, whoever the caller is.
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) != 0;
}

TEST(FileTest, OpenFailsWhileAnotherHolderHasTheFile) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    WriteFile(path, "content");
    {
        // The lock lasts to the end of this block; while it is held, every mode is refused.
        ForeignLock lock(path);
        for (File::Mode mode :
             {File::Mode::Read, File::Mode::ReadWrite, File::Mode::CreateTruncate}) {
            EXPECT_FALSE(File::Open(path, mode).Ok());
        }
    }
    // A refused CreateTruncate did not cut the file it could not lock.
    EXPECT_EQ(ReadFile(path), "content");
    // Once the other holder is gone the same open succeeds, so the refusals came from the lock
    // alone.
    EXPECT_TRUE(File::Open(path, File::Mode::Read).Ok());
}

// A FIFO without a writer, a socket and devices: no mode opens them and no open waits (a blocked
// open ends the child at the alarm).
TEST(FileTest, OnlyRegularFilesOpenAndNoOpenWaits) {
    TempDir dir;
    // The FIFO gets no writer, so a plain blocking open for reading would wait on it.
    test::MakeFifo(dir / "fifo");
    const int socket = test::MakeSocket(dir / "socket");
    test::MakeZeroDevice(dir / "zero");
    for (const std::string& path : {dir / "fifo", dir / "socket", dir / "zero",
                                    std::string("/dev/zero"), std::string("/dev/null")}) {
        for (File::Mode mode :
             {File::Mode::Read, File::Mode::ReadWrite, File::Mode::CreateTruncate}) {
            // EXPECT_EXIT runs the body in a child process: alarm(5) kills that child with SIGALRM
            // if the open blocks, and it exits 0 only when the open failed with EINVAL, so a wait,
            // a success or another error all fail.
            EXPECT_EXIT(
                {
                    ::alarm(5);
                    const Result<File> file = File::Open(path, mode);
                    std::exit(!file && file.Code() == EINVAL ? 0 : 1);
                },
                testing::ExitedWithCode(0), "")
                << path << " mode " << static_cast<int>(mode);
        }
    }
    ::close(socket);
}

TEST(FileTest, TwoOpensInOneProcessExcludeEachOther) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    Result<File> first = File::Open(dir / "a", File::Mode::Read);
    ASSERT_TRUE(first.Ok());
    // The lock holds within this very process too, so a second open of the same file gets EBUSY.
    EXPECT_EQ(File::Open(dir / "a", File::Mode::Read).Code(), EBUSY);
    // Close gives the lock back, and after it the file opens again.
    ASSERT_TRUE(first->Close());
    EXPECT_TRUE(File::Open(dir / "a", File::Mode::Read).Ok());
}

TEST(FileTest, AFolderAndAMissingPathDoNotOpen) {
    TempDir dir;
    // A folder is refused even for reading, and ReadWrite does not create a missing path.
    EXPECT_FALSE(File::Open(dir.Path(), File::Mode::Read).Ok());
    EXPECT_FALSE(File::Open(dir / "missing", File::Mode::Read).Ok());
    EXPECT_FALSE(File::Open(dir / "missing", File::Mode::ReadWrite).Ok());
}

TEST(FileSystemTest, ReadOnlyAttributeIsTheAbsenceOfEveryWriteBit) {
    TempDir dir;
    const std::string path = dir / "f";
    WriteFile(path, "x");
    // 0750 has the owner's write bit alone, so the write bits removed and restored can be told
    // from the rest.
    ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
    EXPECT_FALSE(IsReadOnly(path));
    EXPECT_TRUE(CanWrite(path));
    EXPECT_TRUE(SetReadOnly(path, true).Ok());
    EXPECT_EQ(ModeOf(path), 0550u);  // only the write bits went
    EXPECT_TRUE(IsReadOnly(path));
    EXPECT_FALSE(CanWrite(path));  // root could write, but the attribute says no
    EXPECT_TRUE(SetReadOnly(path, false).Ok());
    EXPECT_EQ(ModeOf(path), 0750u);             // the owner's write bit came back, nothing else
    ASSERT_EQ(::chmod(path.c_str(), 0020), 0);  // a group write bit alone is not read-only
    EXPECT_FALSE(IsReadOnly(path));
    // A missing path is neither writable nor read-only.
    EXPECT_FALSE(CanWrite(dir / "missing"));
    EXPECT_FALSE(IsReadOnly(dir / "missing"));
}

TEST(FileSystemTest, KindsAndLengthsFollowSymbolicLinks) {
    TempDir dir;
    WriteFile(dir / "f", "12345");
    test::MakeFolder(dir / "d");
    ASSERT_EQ(::symlink((dir / "d").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_EQ(GetPathKind(dir / "f"), PathKind::NotFolder);
    EXPECT_EQ(GetPathKind(dir / "d"), PathKind::Folder);
    // A symbolic link to a folder reports the folder's kind, so the kind follows links.
    EXPECT_EQ(GetPathKind(dir / "link"), PathKind::Folder);
    // A missing path is Unreadable rather than NotFolder.
    EXPECT_EQ(GetPathKind(dir / "missing"), PathKind::Unreadable);
    EXPECT_EQ(FileLength(dir / "f").ValueOr(-1), 5);
    // A folder's length is 0 and not a failure, since ValueOr(-1) would give -1 then.
    EXPECT_EQ(FileLength(dir / "d").ValueOr(-1), 0);
    EXPECT_EQ(FileLength(dir / "missing").Code(), ENOENT);
    // A link whose target is gone still exists as an entry, so EntryExists does not follow links;
    // the empty path never exists.
    EXPECT_TRUE(EntryExists(dir / "dangling"));
    EXPECT_FALSE(EntryExists(""));
}

TEST(FileSystemTest, ListingHasHiddenEntriesAndNoDots) {
    TempDir dir;
    WriteFile(dir / ".hidden", "");
    test::MakeFolder(dir / "sub");
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
    auto entries = ListDirectory(dir.Path());
    ASSERT_TRUE(entries.Ok());
    // The listing's order is not fixed, so names are sorted bytewise: '.' (0x2E) puts ".hidden"
    // before "link" and "sub".
    std::sort(entries->begin(), entries->end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    // Three entries mean "." and ".." are left out while the hidden file is kept.
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, ".hidden");
    EXPECT_FALSE((*entries)[0].isFolder);
    EXPECT_EQ((*entries)[1].name, "link");
    // For a link, isFolder describes its target and isSymlink the link itself.
    EXPECT_TRUE((*entries)[1].isFolder);
    EXPECT_TRUE((*entries)[1].isSymlink);
    EXPECT_EQ((*entries)[2].name, "sub");
    EXPECT_TRUE((*entries)[2].isFolder);
    EXPECT_FALSE((*entries)[2].isSymlink);
    EXPECT_EQ(ListDirectory(dir / "missing").Code(), ENOENT);
}

TEST(FileSystemTest, RenameNeverReplacesAnExistingTarget) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    WriteFile(dir / "b", "B");
    // An existing target is refused with EEXIST, and neither file changes.
    EXPECT_EQ(RenameNoReplace(dir / "a", dir / "b").Code(), EEXIST);
    EXPECT_EQ(ReadFile(dir / "a"), "A");
    EXPECT_EQ(ReadFile(dir / "b"), "B");
    EXPECT_TRUE(RenameNoReplace(dir / "a", dir / "c").Ok());
    EXPECT_EQ(ReadFile(dir / "c"), "A");
    EXPECT_EQ(RenameNoReplace(dir / "missing", dir / "d").Code(), ENOENT);
}

TEST(FileSystemTest, CopyReplacesTheDestinationButNeverEmptiesItsSource) {
    TempDir dir;
    WriteFile(dir / "src", "new");
    WriteFile(dir / "dst", "old and longer");
    EXPECT_TRUE(CopyFileReplacing(dir / "src", dir / "dst").Ok());
    EXPECT_EQ(ReadFile(dir / "dst"), "new");
    // Copying a file onto itself is refused with EBUSY, and the source keeps its bytes.
    EXPECT_EQ(CopyFileReplacing(dir / "src", dir / "src").Code(), EBUSY);
    EXPECT_EQ(ReadFile(dir / "src"), "new");
    // A missing source fails with ENOENT and leaves the destination as it was.
    EXPECT_EQ(CopyFileReplacing(dir / "missing", dir / "dst").Code(), ENOENT);
    EXPECT_EQ(ReadFile(dir / "dst"), "new");
}

TEST(FileSystemTest, ExecutablePathIsThisTestProgram) {
    // A failure gives an empty path, which fails the suffix check below.
    const std::string path = ExecutablePath().ValueOr({});
    EXPECT_TRUE(path.ends_with("/kavex_platform_tests")) << path;
    EXPECT_EQ(GetPathKind(path), PathKind::NotFolder);
}

TEST(FileTest, ExactReadsLocksAndUniqueFiles) {
    TempDir dir;
    std::string path = dir / "tmp-XXXXXX";
    // CreateUnique fills in the XXXXXX of the template in place, which is why path is not const.
    Result<File> file = File::CreateUnique(path);
    ASSERT_TRUE(file.Ok());
    EXPECT_FALSE(path.ends_with("XXXXXX"));
    EXPECT_EQ(ModeOf(path), 0600u);  // the user's alone
    ASSERT_TRUE(file->Write("0123456789").Ok());
    char bytes[4] = {};
    // Reads 4 bytes at offset 3 of "0123456789": "3456".
    ASSERT_TRUE(file->ReadExactlyAt(3, 4, bytes).Ok());
    EXPECT_EQ(std::string(bytes, 4), "3456");
    // A file that ends before the bytes asked for: no errno, and the step is named.
    const Result<void> pastEnd = file->ReadExactlyAt(8, 4, bytes);
    ASSERT_FALSE(pastEnd.Ok());
    EXPECT_EQ(pastEnd.Failure().code, 0);
    EXPECT_STREQ(pastEnd.Failure().operation, "read");
    {
        ForeignLock lock(path);
        // While another holder has the lock, this file's own TryLock is refused with EBUSY.
        EXPECT_EQ(file->TryLock().Code(), EBUSY);
    }
    EXPECT_TRUE(file->TryLock().Ok());
    // With this file holding the lock, a second open of the same path fails with EBUSY.
    EXPECT_EQ(File::Open(path, File::Mode::Read).Code(), EBUSY);
}

TEST(FileTest, AnUnlockedOpenNeverFollowsALink) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
    // A link as the last name is refused with ELOOP even though its target is a plain file.
    EXPECT_EQ(File::OpenUnlockedNoFollow(dir / "link").Code(), ELOOP);
    EXPECT_EQ(File::OpenUnlockedNoFollow(dir / "missing").Code(), ENOENT);
    EXPECT_TRUE(File::OpenUnlockedNoFollow(dir / "a").Ok());
}

// Within an open folder, only a regular file of that very name opens: a link to a file or folder
// is not followed, and a FIFO without a writer is refused without waiting. The file's status at
// the open comes with it.
TEST(FileTest, AFileOpenedInAFolderIsNeverReachedThroughALink) {
    TempDir dir;
    WriteFile(dir / "a", "xyz");
    test::MakeFolder(dir / "sub");
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "file-link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "folder-link").c_str()), 0);
    test::MakeFifo(dir / "fifo");
    // The folder is opened once, and every case names an entry within it.
    Result<Folder> folder = Folder::Open(dir.Path());
    ASSERT_TRUE(folder.Ok());
    const struct {
        const char* name;
        int error;
    } cases[] = {{"file-link", ELOOP}, {"folder-link", ELOOP}, {"sub", EISDIR},
                 {"fifo", EINVAL},     {"missing", ENOENT},    {"a", 0}};
    // Known as a regular file (by a listing) or not, what stands there now decides.
    for (const auto& c : cases) {
        for (File::Mode mode : {File::Mode::Read, File::Mode::ReadWrite}) {
            for (File::Known known : {File::Known::Nothing, File::Known::RegularFile}) {
                const Result<File> file = File::OpenInFolder(*folder, c.name, mode, known);
                // An expected error of 0 is the success of "a", whose Code() is then 0.
                EXPECT_EQ(file.Code(), c.error)
                    << c.name << (known == File::Known::RegularFile ? " (known)" : "");
            }
        }
    }
    const Result<File> file = File::OpenInFolder(*folder, "a", File::Mode::Read);
    ASSERT_TRUE(file.Ok());
    // OpenedStatus holds the status taken at the open: 3 bytes for "xyz", and the same file that
    // StatusOf finds by path.
    ASSERT_TRUE(file->OpenedStatus().has_value());
    EXPECT_EQ(file->OpenedStatus()->size, 3);
    EXPECT_TRUE(file->OpenedStatus()->SameFileAs(*StatusOf(dir / "a")));
    // Locked as every open is.
    EXPECT_EQ(File::Open(dir / "a", File::Mode::Read).Code(), EBUSY);
}

// A listing with statuses gives each entry's own: a link's, not its target's.
TEST(FileSystemTest, ListingWithStatusesTellsLinksFromTheirTargets) {
    TempDir dir;
    WriteFile(dir / "a", "xyz");
    test::MakeFolder(dir / "sub");
    // The link's target "sub" is relative, so it resolves within the folder.
    ASSERT_EQ(::symlink("sub", (dir / "link").c_str()), 0);
    Result<Folder> folder = Folder::Open(dir.Path());
    ASSERT_TRUE(folder.Ok());
    // ListDetail::Status asks for each entry's status along with the listing; a plain List leaves
    // it empty, as the last check shows.
    auto entries = folder->List(ListDetail::Status);
    ASSERT_TRUE(entries.Ok());
    std::sort(entries->begin(), entries->end(),
              [](const DirectoryEntry& x, const DirectoryEntry& y) { return x.name < y.name; });
    ASSERT_EQ(entries->size(), 3U);
    const DirectoryEntry& file = (*entries)[0];
    const DirectoryEntry& link = (*entries)[1];
    const DirectoryEntry& sub = (*entries)[2];
    ASSERT_TRUE(file.status && link.status && sub.status);
    EXPECT_EQ(file.status->kind, FileKind::Regular);
    EXPECT_EQ(file.status->size, 3);
    EXPECT_EQ(link.status->kind, FileKind::SymbolicLink);
    // The entry's flags still follow the link to its folder, while its status describes the link
    // itself.
    EXPECT_TRUE(link.isSymlink && link.isFolder);
    // The link's own status is a different file from its target's.
    EXPECT_FALSE(link.status->SameFileAs(*sub.status));
    EXPECT_EQ(sub.status->kind, FileKind::Folder);
    EXPECT_TRUE(sub.status->SameFileAs(*StatusOf(dir / "sub")));
    // EntryStatus on one name gives the same link status that the listing gave.
    EXPECT_EQ(folder->EntryStatus("link")->inode, link.status->inode);
    EXPECT_EQ(folder->EntryStatus("missing").Code(), ENOENT);
    EXPECT_FALSE(folder->List()->front().status.has_value());
}

TEST(FileSystemTest, FoldersAreMadeWithTheMissingOnesAbove) {
    TempDir dir;
    // Each missing level, p, p/q and p/q/r, is made with mode 0700.
    ASSERT_TRUE(CreatePrivateFolders(dir / "p/q/r").Ok());
    for (const char* made : {"p", "p/q", "p/q/r"}) EXPECT_EQ(ModeOf(dir / made), 0700u) << made;
    EXPECT_TRUE(CreatePrivateFolders(dir / "p/q/r").Ok());  // all there already
    // CreateFolders also makes the missing levels below an existing one, and a second call
    // succeeds.
    ASSERT_TRUE(CreateFolders(dir / "p/s/t").Ok());
    EXPECT_EQ(GetPathKind(dir / "p/s/t"), PathKind::Folder);
    EXPECT_TRUE(CreateFolders(dir / "p/s/t").Ok());
    WriteFile(dir / "file", "");
    // A regular file in the way makes both calls fail with ENOTDIR.
    EXPECT_EQ(CreatePrivateFolders(dir / "file/sub").Code(), ENOTDIR);
    EXPECT_EQ(CreateFolders(dir / "file/sub").Code(), ENOTDIR);
}

TEST(FileSystemTest, AbsolutePathStartsAtTheCurrentFolder) {
    const Result<std::string> current = CurrentFolder();
    ASSERT_TRUE(current.Ok());
    // When the current folder is the root, the base is empty, so the expected path is "/a/b" and
    // not "//a/b".
    const std::string base = *current == "/" ? std::string() : *current;
    EXPECT_EQ(AbsolutePath("a/b").ValueOr({}), base + "/a/b");
    EXPECT_EQ(AbsolutePath("/x/y").ValueOr({}), "/x/y");
    // An empty path gives an empty result and not a failure, which would show as "failed".
    EXPECT_EQ(AbsolutePath("").ValueOr("failed"), "");
}

TEST(EnvironmentTest, HomeFolderIsHomeElseTheUserDatabase) {
    {
        // HOME is set for this block only, and both calls return it as set.
        const ScopedEnvironment home("HOME", "/home/somebody");
        EXPECT_EQ(HomeFolder(), "/home/somebody");
        EXPECT_EQ(EnvironmentValue("HOME"), "/home/somebody");
    }
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    // With HOME given as null and as empty, the home folder falls back to the user database's, and
    // EnvironmentValue gives "" for each.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const ScopedEnvironment home("HOME", unset);
        EXPECT_EQ(HomeFolder(), user->pw_dir);
        EXPECT_EQ(EnvironmentValue("HOME"), "");
    }
    // The running user is the effective user ID, not the real one.
    EXPECT_EQ(RunningUserId(), ::geteuid());
}

}  // namespace
}  // namespace kavex::platform
