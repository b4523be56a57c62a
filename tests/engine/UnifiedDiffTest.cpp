// The unified diff of a dry run: hunks as git writes them, the binary rule, quoted paths, paths
// relative to the targets' common folder, and renamed folders shown as new paths of their files.
#include "engine/UnifiedDiff.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kavex {
namespace {

using namespace std::string_literals;

// Builds the lines from..to inclusive, each with its feed: Numbered(3, 5) is "3\n4\n5\n", and it
// is empty when from is greater than to.
std::string Numbered(int from, int to) {
    std::string lines;
    for (int i = from; i <= to; ++i) lines += std::to_string(i) + "\n";
    return lines;
}

// Each case compares the whole output against git's layout: three context lines on each side, a
// count left out of the header when it is 1, ",0" after a start of 0 for an empty side, and the
// no-newline marker after a line that lacks its feed.
TEST(UnifiedDiffTest, HunksAsGitWritesThem) {
    const struct {
        const char* name;
        std::string oldBytes;
        std::string newBytes;
        std::string hunks;
    } cases[] = {
        {"MiddleLine", Numbered(1, 9), Numbered(1, 4) + "five\n" + Numbered(6, 9),
         "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
        {"FirstLine", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n d\n"},
        {"NoLineFeedAtTheEnd", "a\nb", "a\nB",
         "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+B\n\\ No newline at end of file\n"},
        {"LineFeedAdded", "a", "a\n", "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n"},
        {"EverythingRemoved", "foo", "", "@@ -1 +0,0 @@\n-foo\n\\ No newline at end of file\n"},
        {"LinesInsertedAfterTheLast", "a\nb\n", "a\nb\nc\nd\n", "@@ -1,2 +1,4 @@\n a\n b\n+c\n+d\n"},
        {"SixLinesBetweenShareAHunk", Numbered(1, 14),
         "1\nX\n" + Numbered(3, 8) + "Y\n" + Numbered(10, 14),
         "@@ -1,12 +1,12 @@\n 1\n-2\n+X\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n+Y\n 10\n 11\n 12\n"},
        {"SevenLinesBetweenMakeTwo", Numbered(1, 14),
         "1\nX\n" + Numbered(3, 9) + "Y\n" + Numbered(11, 14),
         "@@ -1,5 +1,5 @@\n 1\n-2\n+X\n 3\n 4\n 5\n"
         "@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+Y\n 11\n 12\n 13\n"},
        {"OldLinesBeforeNewOnes", "keep\nold1\nold2\nkeep2\n", "keep\nnew\nkeep2\nadded\n",
         "@@ -1,4 +1,4 @@\n keep\n-old1\n-old2\n+new\n keep2\n+added\n"},
        {"CarriageReturnsStayInTheLines", "a\r\nb\r\n", "a\r\nc\r\n",
         "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n"},
        {"LongFileLineNumbers", Numbered(1, 999), Numbered(1, 499) + "x\n" + Numbered(501, 999),
         "@@ -497,7 +497,7 @@\n 497\n 498\n 499\n-500\n+x\n 501\n 502\n 503\n"},
        {"LongFileLastLineWithoutFeed", Numbered(1, 999) + "1000", Numbered(1, 999) + "x1000",
         "@@ -997,4 +997,4 @@\n 997\n 998\n 999\n-1000\n\\ No newline at end of file\n"
         "+x1000\n\\ No newline at end of file\n"},
        {"ChangeWithinALine", "ab\ncd\n", "ab\ncX\n", "@@ -1,2 +1,2 @@\n ab\n-cd\n+cX\n"},
        {"Equal", "same\n", "same\n", ""},
    };
    // The name goes into the failure message, since one test runs every case.
    for (const auto& c : cases) {
        EXPECT_EQ(UnifiedHunks(c.oldBytes, c.newBytes), c.hunks) << c.name;
    }
}

// Applies hunks as patch(1) would, checking every context and removed line against `old`.
std::string ApplyHunks(const std::string& old, const std::string& hunks) {
    // Splits `old` into lines that keep their feeds; when find returns npos, min picks size-1, so
    // "a\nb" gives "a\n" and "b".
    std::vector<std::string> oldLines;
    for (std::size_t begin = 0; begin < old.size();) {
        const std::size_t end = std::min(old.find('\n', begin), old.size() - 1) + 1;
        oldLines.push_back(old.substr(begin, end - begin));
        begin = end;
    }
    std::string result;
    std::size_t next = 0;  // the first old line not yet copied
    std::istringstream in(hunks);
    std::string line;
    bool lastKept = false;  // the line before a "\ No newline" went to the result
    while (std::getline(in, line)) {
        if (line.starts_with("@@")) {
            // substr(4) skips "@@ -", so stoul reads the old start.
            std::size_t start = std::stoul(line.substr(4));
            const std::size_t comma = line.find(',');
            // A ",0" count on the old side (its comma comes before the space that ends the old
            // range) means the insertion goes after line `start`, so one more old line is copied;
            // "-0,0" then copies none.
            if (comma < line.find(' ', 4) && std::stoul(line.substr(comma + 1)) == 0) ++start;
            // Copies the unchanged old lines that come before the hunk.
            for (; next + 1 < start; ++next) result += oldLines.at(next);
            continue;
        }
        // The marker removes the feed added to the line before it only when that line went to the
        // result; a removed line added nothing.
        if (line.starts_with("\\")) {
            if (lastKept) result.pop_back();
            continue;
        }
        const std::string body = line.substr(1);
        // Context and removed lines must equal the next old line without its feed; at() throws if
        // a hunk reaches past the old bytes.
        if (line[0] != '+') {
            const std::string& oldLine = oldLines.at(next++);
            EXPECT_EQ(oldLine.substr(0, oldLine.size() - (oldLine.ends_with('\n') ? 1 : 0)), body);
        }
        lastKept = line[0] != '-';
        if (lastKept) result += body + "\n";
    }
    // Copies the old lines after the last hunk.
    for (; next < oldLines.size(); ++next) result += oldLines[next];
    return result;
}

// A fixed seed makes the rounds repeatable, and lines drawn from six values repeat often, which
// makes many lines alike.
TEST(UnifiedDiffTest, HunksTurnTheOldBytesIntoTheNew) {
    std::mt19937 random(13);
    for (int round = 0; round < 200; ++round) {
        std::string oldBytes;
        std::string newBytes;
        const int lines = static_cast<int>(random() % 40);
        for (int i = 0; i < lines; ++i) {
            const std::string line = std::to_string(random() % 6);
            // Mostly kept, some changed, removed or added; every other round changed in place
            // only, as a replacement run changes a file.
            const unsigned what = round % 2 == 0 ? random() % 8 : (random() % 2) * 4;
            if (what != 1) oldBytes += line + "\n";
            if (what == 2) newBytes += "x\n";
            if (what != 2 && what != 3) newBytes += line + (what == 4 ? "y\n" : "\n");
        }
        // The byte dropped is always the last "\n", so about a quarter of rounds end without a
        // feed.
        if (random() % 4 == 0 && !newBytes.empty()) newBytes.pop_back();
        const std::string hunks = UnifiedHunks(oldBytes, newBytes);
        EXPECT_EQ(ApplyHunks(oldBytes, hunks), newBytes) << oldBytes << "\n--\n" << hunks;
        // Hunks must be empty exactly when the two sides are equal.
        EXPECT_EQ(hunks.empty(), oldBytes == newBytes);
    }
}

// By these cases, a change counts as binary when a NUL on either side lies at or before the last
// differing byte.
TEST(UnifiedDiffTest, BinaryWhereANulComesBeforeTheLastChange) {
    EXPECT_FALSE(IsBinaryChange("foo\0rest"s, "bar\0rest"s));  // the NUL is after the change
    EXPECT_TRUE(IsBinaryChange("a\0foo"s, "a\0bar"s));
    EXPECT_TRUE(IsBinaryChange("foo"s, "f\0o"s));  // a NUL the new bytes bring
    EXPECT_FALSE(IsBinaryChange("same\0"s, "same\0"s));
    EXPECT_FALSE(IsBinaryChange("text", "longer text"));
}

// Spaces and bytes above 0x7F stay unquoted; a quote, backslash, tab, newline or control byte
// wraps the path in quotes with C escapes, and a control byte becomes three octal digits (ESC
// gives \033).
TEST(UnifiedDiffTest, PathsQuotedOnlyWhereTheyMustBe) {
    EXPECT_EQ(QuotedDiffPath("a/dir/file name.txt"), "a/dir/file name.txt");
    EXPECT_EQ(QuotedDiffPath("a/\xE8\xA1\xA8.txt"), "a/\xE8\xA1\xA8.txt");  // bytes above 0x7F
    EXPECT_EQ(QuotedDiffPath("a/say \"hi\""), "\"a/say \\\"hi\\\"\"");
    // The backslash is doubled even where it is the second byte of a double-byte character.
    EXPECT_EQ(QuotedDiffPath("a/\x95\\.txt"), "\"a/\x95\\\\.txt\"");  // Shift_JIS 表
    EXPECT_EQ(QuotedDiffPath("a/tab\tline\nesc\x1B"), "\"a/tab\\tline\\nesc\\033\"");
}

// Relative targets are resolved without the file system against the folder given, and folders are
// compared whole, so "/x/y" and "/x/yy" share only "/x".
TEST(UnifiedDiffTest, CommonParentAndRelativePaths) {
    EXPECT_EQ(CommonParentFolder({"./a.txt", "./b.txt"}, "/work"), "/work");
    EXPECT_EQ(CommonParentFolder({"tree"}, "/work"), "/work");
    EXPECT_EQ(CommonParentFolder({"/x/y/a", "/x/y/z/b", "/x/yy/c"}, "/work"), "/x");
    // "../up/f" becomes /work/up/f and "./sub/../g" becomes /work/here/g, so their common folder
    // is /work.
    EXPECT_EQ(CommonParentFolder({"../up/f", "./sub/../g"}, "/work/here"), "/work");
    EXPECT_EQ(CommonParentFolder({"/a", "/b"}, "/work"), "/");
    // A trailing slash is ignored: the parent of "/a/b/" is "/a".
    EXPECT_EQ(CommonParentFolder({"/a/b/"}, "/work"), "/a");
    EXPECT_EQ(LexicalAbsolutePath("./tree//sub/./f.txt", "/work/"), "/work/tree/sub/f.txt");
    EXPECT_EQ(PathRelativeTo("/work/tree/f.txt", "/work"), "tree/f.txt");
    EXPECT_EQ(PathRelativeTo("/x/y/z/b", "/"), "x/y/z/b");
    // "/work" is a prefix of "/workshop/f" but not a folder of it, so the path comes back whole.
    EXPECT_EQ(PathRelativeTo("/workshop/f", "/work"), "/workshop/f");
}

// The rewritten and renamed a.txt shows under its folder's new name with its hunk; b.txt,
// unchanged, shows as a rename of 100% similarity; same.txt, listed twice, shows once;
// untouched.txt does not show.
TEST(UnifiedDiffTest, RenamedFolderShowsAsNewPathsOfItsFiles) {
    RunDiff diff("/w");
    // As a dry run tells them: contents first, then names deepest first.
    diff.AddRewrite("./old/a.txt", "old\n", "new\n");
    diff.AddRewrite("same.txt", "x y\n", "x z\n");
    diff.AddRename("./old/a.txt", "./old/a2.txt");
    diff.AddRename("./old", "./new");
    const std::vector<DiffEntry> entries = {{"./old", true},       {"./old/a.txt", false},
                                            {"./old/b.txt", false}, {"./same.txt", false},
                                            {"./untouched.txt", false}, {"same.txt", false}};
    const RunDiffText text = diff.Text(entries, "/w");
    EXPECT_EQ(text.patch,
              "diff --git a/old/a.txt b/new/a2.txt\n"
              "rename from old/a.txt\n"
              "rename to new/a2.txt\n"
              "--- a/old/a.txt\n"
              "+++ b/new/a2.txt\n"
              "@@ -1 +1 @@\n-old\n+new\n"
              "diff --git a/old/b.txt b/new/b.txt\n"
              "similarity index 100%\n"
              "rename from old/b.txt\n"
              "rename to new/b.txt\n"
              "diff --git a/same.txt b/same.txt\n"
              "--- a/same.txt\n"
              "+++ b/same.txt\n"
              "@@ -1 +1 @@\n-x y\n+x z\n");
    // Each rename reached the patch through a file below it.
    EXPECT_TRUE(text.renamesNotShown.empty());
}

// Renames of folders with no file entry below them go to renamesNotShown, relative to "/w/t", with
// the inner new path placed under its parent's new name ("e2/inner2").
TEST(UnifiedDiffTest, FolderWithNoFileBelowIsNotShown) {
    RunDiff diff("/w");
    diff.AddRename("/w/t/e/inner", "/w/t/e/inner2");
    diff.AddRename("/w/t/e", "/w/t/e2");
    diff.AddRename("/w/t/e-file", "/w/t/e-file2");  // sorts between "e" and "e/..."
    const RunDiffText text =
        diff.Text({{"/w/t", true}, {"/w/t/e", true}, {"/w/t/e-file", false}, {"/w/t/e/inner", true}},
                  "/w/t");
    EXPECT_EQ(text.patch,
              "diff --git a/e-file b/e-file2\nsimilarity index 100%\n"
              "rename from e-file\nrename to e-file2\n");
    ASSERT_EQ(text.renamesNotShown.size(), 2u);
    EXPECT_EQ(text.renamesNotShown[0].oldPath, "e");
    EXPECT_EQ(text.renamesNotShown[0].newPath, "e2");
    EXPECT_EQ(text.renamesNotShown[1].oldPath, "e/inner");
    EXPECT_EQ(text.renamesNotShown[1].newPath, "e2/inner2");
}

// The shown function's output is used both in hunk text and in paths; a path whose converted form
// holds a backslash is quoted with the backslash doubled.
TEST(UnifiedDiffTest, BinaryFileNamesWithSpacesAndConvertedBytes) {
    // The conversion the console makes for another encoding, here a byte that does not convert.
    const auto shown = [](std::string_view bytes) {
        std::string text;
        for (const char byte : bytes) text += byte == '\xFF' ? "\\xFF"s : std::string(1, byte);
        return text;
    };
    // The binary file gets only a "Binary files" line; a name with a space stays unquoted, but its
    // "---" and "+++" lines end in a tab.
    RunDiff diff("/w", shown);
    diff.AddRewrite("d/bin", "a\0foo"s, "a\0bar"s);
    diff.AddRewrite("d/with space.txt", "foo\n", "bar\xFF\n");
    diff.AddRewrite("d/\xFF.txt", "foo\n", "bar\n");
    const RunDiffText text =
        diff.Text({{"d/bin", false}, {"d/with space.txt", false}, {"d/\xFF.txt", false}}, "/w");
    EXPECT_EQ(text.patch,
              "diff --git a/d/bin b/d/bin\n"
              "Binary files a/d/bin and b/d/bin differ\n"
              "diff --git a/d/with space.txt b/d/with space.txt\n"
              "--- a/d/with space.txt\t\n"
              "+++ b/d/with space.txt\t\n"
              "@@ -1 +1 @@\n-foo\n+bar\\xFF\n"
              "diff --git \"a/d/\\\\xFF.txt\" \"b/d/\\\\xFF.txt\"\n"
              "--- \"a/d/\\\\xFF.txt\"\n"
              "+++ \"b/d/\\\\xFF.txt\"\n"
              "@@ -1 +1 @@\n-foo\n+bar\n");
}

}  // namespace
}  // namespace kavex
