// Whole-file helpers and path splitting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/PathHelpers.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::Sjis;
using test::TempDir;
using test::WriteFile;

// Expected results for one path: its extension, last component, directory part and separator
// count.
struct SplitCase {
    std::string path, extension, last, directory;
    std::int32_t depth;
};

// Checks the four split functions on one path. It also checks that the directory part plus the
// last component rebuild the path whenever there is a directory part; without a separator both
// come back empty.
void ExpectSplits(const SplitCase& c, PathSyntax syntax, const platform::CodePage& codePage) {
    EXPECT_EQ(PathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(LastPathComponent(c.path, syntax, codePage), c.last) << c.path;
    EXPECT_EQ(DirectoryPart(c.path, syntax, codePage), c.directory) << c.path;
    EXPECT_EQ(SeparatorCount(c.path, syntax, codePage), c.depth) << c.path;
    EXPECT_EQ(DirectoryPart(c.path, syntax, codePage) + LastPathComponent(c.path, syntax, codePage),
              c.directory.empty() ? "" : c.path);
}

// On this system '/' alone separates: a backslash, also the second byte of 表 or ソ in code page
// 932, is part of a name.
TEST(PathHelpersTest, PosixPathsSplitAtSlashAlone) {
    // PathExtension looks past separators: /w/dir.d/file gives d/file. A leading dot is no
    // extension (.txt gives nothing), and neither is a trailing dot.
    const SplitCase cases[] = {
        {"/home/u/x.c", "c", "x.c", "/home/u/", 3},
        {"a.tar.gz", "gz", "", "", 0},
        {"/w/dir.d/file", "d/file", "file", "/w/dir.d/", 3},
        {"/w/file.", "", "file.", "/w/", 2},
        {".txt", "", "", "", 0},
        {"", "", "", "", 0},
        {"/w/a/", "", "", "/w/a/", 3},
        {"./a\\b.txt", "txt", "a\\b.txt", "./", 1},
        {"C:\\a\\file.txt", "txt", "", "", 0},
        {Sjis("/w/表計算ソフト.html"), "html", Sjis("表計算ソフト.html"), "/w/", 2},
        {Sjis("/w/表/能.txt"), "txt", Sjis("能.txt"), Sjis("/w/表/"), 3},
    };
    // Each case runs under both code pages: with Posix syntax only '/' separates, so lead bytes
    // must not change any result.
    for (const auto& c : cases) {
        ExpectSplits(c, PathSyntax::Posix, platform::CodePage::ShiftJis());
        ExpectSplits(c, PathSyntax::Posix, platform::CodePage::WithoutLeadBytes());
    }
    // The overloads without syntax or code page use the native Posix syntax.
    EXPECT_EQ(kNativePathSyntax, PathSyntax::Posix);
    EXPECT_EQ(LastPathComponent(Sjis("./表.txt")), Sjis("表.txt"));
    EXPECT_EQ(DirectoryPart("./a\\b"), "./");
}

// A Windows build splits at '\\' and '/', but never at the 0x5C second byte of a double-byte
// character; a lone lead byte before a separator is a character of its own.
TEST(PathHelpersTest, WindowsPathsSkipTheSecondByteOfADoubleByteCharacter) {
    // With Windows syntax both '\\' and '/' separate, and a name without a separator gives empty
    // parts.
    const SplitCase cases[] = {
        {"C:\\a\\file.txt", "txt", "file.txt", "C:\\a\\", 2},
        {"C:\\dir.d\\file", "d\\file", "file", "C:\\dir.d\\", 2},
        {"C:\\a\\", "", "", "C:\\a\\", 2},
        {"C:/a/b", "", "b", "C:/a/", 2},
        {"file.txt", "txt", "", "", 0},
        {Sjis("C:\\dir\\表.txt"), "txt", Sjis("表.txt"), "C:\\dir\\", 2},
        {Sjis("C:\\表\\ソ\\十"), "", Sjis("十"), Sjis("C:\\表\\ソ\\"), 3},
        {"C:\\\x81\\x", "", "\x81\\x", "C:\\", 1},  // 0x81 0x5C is one character
        {"C:\\a\x81", "", "a\x81", "C:\\", 1},      // a lone lead byte at the end
        {"C:\\\x81/x", "", "x", "C:\\\x81/", 2},    // '/' is no trail byte
    };
    // Shift-JIS lead bytes make 0x81 0x5C one character, so that backslash does not separate.
    for (const auto& c : cases)
        ExpectSplits(c, PathSyntax::Windows, platform::CodePage::ShiftJis());
    // Without lead bytes every 0x5C separates.
    const SplitCase bytewise = {"C:\\\x81\\x", "", "x", "C:\\\x81\\", 2};
    // Byte by byte, the backslash after 0x81 separates, giving x and a depth of 2 instead of 1.
    ExpectSplits(bytewise, PathSyntax::Windows, platform::CodePage::WithoutLeadBytes());
    // The same bytes under two code pages: byte by byte the last backslash splits off b; under
    // Shift-JIS it is a trail byte, so the split falls at the backslash before 0x81.
    EXPECT_EQ(LastPathComponent("a\\\x81\\b", PathSyntax::Windows,
                                platform::CodePage::WithoutLeadBytes()),
              "b");
    EXPECT_EQ(LastPathComponent("a\\\x81\\b", PathSyntax::Windows, platform::CodePage::ShiftJis()),
              "\x81\\b");
}

// With Windows syntax a final backslash part is dropped along with the backslash; a path split by
// '/' keeps its trailing slash, as does a Posix path.
TEST(PathHelpersTest, ExecutableDirectoryDropsOnlyAFinalBackslash) {
    EXPECT_EQ(DirectoryOfExecutable("C:\\Tools\\prog.exe", PathSyntax::Windows), "C:\\Tools");
    EXPECT_EQ(DirectoryOfExecutable("C:\\prog.exe", PathSyntax::Windows), "C:");
    EXPECT_EQ(DirectoryOfExecutable("C:/Tools/prog.exe", PathSyntax::Windows), "C:/Tools/");
    EXPECT_EQ(DirectoryOfExecutable("prog", PathSyntax::Windows), "");
    EXPECT_EQ(DirectoryOfExecutable("/opt/a\\b/prog"), "/opt/a\\b/");
    // The folder the build put this program in, wherever the test is started from.
    EXPECT_EQ(ExecutableDirectory(), KAVEX_TEST_PROGRAM_FOLDER "/");
}

// Reads up to the first NUL byte, so "ab\0cd" gives "ab"; 5000 bytes come back whole.
TEST(PathHelpersTest, ReadWholeFileStopsAtTheFirstNul) {
    TempDir dir;
    const struct {
        std::string content, text;
    } cases[] = {
        {"", ""},
        {std::string("\0abc", 4), ""},
        {std::string("ab\0cd", 5), "ab"},
        {std::string(5000, 'x'), std::string(5000, 'x')},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f", c.content);
        // Filled first so the check shows that success replaces the text even when the result is
        // empty.
        std::string text = "untouched";
        EXPECT_TRUE(ReadWholeFile(dir / "f", text));
        EXPECT_EQ(text, c.text);
    }
    std::string text = "untouched";
    // A missing file or a folder gives false and leaves the text as it was.
    EXPECT_FALSE(ReadWholeFile(dir / "missing", text));
    EXPECT_FALSE(ReadWholeFile(dir.Path(), text));
    EXPECT_EQ(text, "untouched");
}

// True for files and for folders; the empty path gives false.
TEST(PathHelpersTest, FileExistsForFilesAndFoldersButNotTheEmptyPath) {
    TempDir dir;
    WriteFile(dir / "f", "");
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_TRUE(FileExists(dir.Path()));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_FALSE(FileExists(""));
}

// Creates a new file, replaces a read-only one and clears its flag, shortens 5000 bytes to 10, and
// fails when the folder is missing.
TEST(PathHelpersTest, WriteWholeFileCreatesOrReplacesAndClearsReadOnly) {
    TempDir dir;
    EXPECT_TRUE(WriteWholeFile(dir / "new", ""));
    EXPECT_EQ(ReadFile(dir / "new"), "");
    WriteFile(dir / "ro", std::string(5000, 'x'));
    ASSERT_TRUE(platform::SetReadOnly(dir / "ro", true));
    EXPECT_TRUE(WriteWholeFile(dir / "ro", "0123456789"));
    EXPECT_EQ(ReadFile(dir / "ro"), "0123456789");
    EXPECT_FALSE(platform::IsReadOnly(dir / "ro"));
    EXPECT_TRUE(WriteWholeFile(dir / "big", std::string(2048, 'y')));
    EXPECT_EQ(ReadFile(dir / "big"), std::string(2048, 'y'));
    EXPECT_FALSE(WriteWholeFile(dir / "no-such-folder/f", "x"));
}

// Reports true even when the source is missing, and in that case creates nothing.
TEST(PathHelpersTest, CopyFileReplacingAlwaysReportsSuccess) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    EXPECT_TRUE(CopyFileReplacing(dir / "a", dir / "b"));
    EXPECT_EQ(ReadFile(dir / "b"), "A");
    EXPECT_TRUE(CopyFileReplacing(dir / "missing", dir / "c"));
    EXPECT_FALSE(FileExists(dir / "c"));
}

}  // namespace
}  // namespace kavex
