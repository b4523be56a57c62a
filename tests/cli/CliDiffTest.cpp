// kavex-cli --diff on temporary trees: the dry run's changes as a diff in git's format, which git
// apply and patch take, turning a copy of the tree into what the real run makes of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "support/TestSupport.h"

namespace kavex::test {
namespace {

CliInvocation Invocation(std::vector<std::string> args, std::string folder) {
    CliInvocation invocation;
    invocation.args = std::move(args);
    invocation.workingFolder = std::move(folder);
    return invocation;
}

// The exit status of a shell command run in `folder`. git is kept from taking a repository above
// the temporary folder for its own.
int RunIn(const std::string& folder, const std::string& command) {
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    const std::string line = "cd '" + folder + "' && GIT_CEILING_DIRECTORIES='" + parent + "' " +
                             command + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files and links below `root` with their bytes; folders are left out (a diff holds none).
std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : SnapshotTree(root)) {
        if (entry.kind != 'd') files[path] = std::string(1, entry.kind) + ":" + entry.bytes;
    }
    return files;
}

const std::vector<TreeEntry> kTextTree = {
    {"t/crlf.txt", "x\r\nfoo\r\ny\r\n"},
    {"t/last.txt", "a\nb\nno foo"},
    {"t/foo.txt", "1\n2\n3\n4\n5\nfoo\n7\n8\n9\n10\nfoo 11\n12\n13\n14\n15\n16\n17\n18\nfoo\n"},
    {"t/old/foo-a.txt", "foo\n"},
    {"t/old/keep.txt", "same\n"},
    {"t/old/sub/deep.txt", "deep foo\n"},
    {"t/with space foo.txt", "foo\n"},
    {"t/emptyold/inner", kTreeFolder},
    {"t/untouched.txt", "nothing\n"},
    {"t/\xE8\xA1\xA8 foo\\.txt", "\xE8\xA1\xA8 foo\n"},
};
const std::string kDefinitions = "foo>bar\nold>new\n";

// What each kind of change looks like: a rewrite with hunks of three lines of context, a rename
// with and without new contents, a file in a renamed folder under its final path, no final line
// feed, CR LF lines, a name git must quote.
TEST(DiffCommandTest, ShowsEveryKindOfChangeAsGitWritesIt) {
    TempDir dir;
    BuildTree(dir.Path(), kTextTree);
    WriteFile(dir / "defs.txt", kDefinitions);
    const TreeSnapshot before = SnapshotTree(dir.Path());
    CliResult diff = RunCli(Invocation({"--diff", "-d", "defs.txt", "t"}, dir.Path()));
    const CliResult dry = RunCli(Invocation({"-n", "-d", "defs.txt", "t"}, dir.Path()));
    EXPECT_EQ(SnapshotTree(dir.Path()), before);
    EXPECT_EQ(diff.status, 0);
    EXPECT_EQ(diff.status, dry.status);
    const std::vector<std::string> blocks = {
        "diff --git a/t/crlf.txt b/t/crlf.txt\n--- a/t/crlf.txt\n+++ b/t/crlf.txt\n"
        "@@ -1,3 +1,3 @@\n x\r\n-foo\r\n+bar\r\n y\r\n",
        "diff --git a/t/foo.txt b/t/bar.txt\nrename from t/foo.txt\nrename to t/bar.txt\n"
        "--- a/t/foo.txt\n+++ b/t/bar.txt\n"
        "@@ -3,12 +3,12 @@\n 3\n 4\n 5\n-foo\n+bar\n 7\n 8\n 9\n 10\n-foo 11\n+bar 11\n 12\n 13\n"
        " 14\n@@ -16,4 +16,4 @@\n 16\n 17\n 18\n-foo\n+bar\n",
        "diff --git a/t/last.txt b/t/last.txt\n--- a/t/last.txt\n+++ b/t/last.txt\n"
        "@@ -1,3 +1,3 @@\n a\n b\n-no foo\n\\ No newline at end of file\n+no bar\n"
        "\\ No newline at end of file\n",
        "diff --git a/t/old/foo-a.txt b/t/new/bar-a.txt\nrename from t/old/foo-a.txt\n"
        "rename to t/new/bar-a.txt\n--- a/t/old/foo-a.txt\n+++ b/t/new/bar-a.txt\n"
        "@@ -1 +1 @@\n-foo\n+bar\n",
        "diff --git a/t/old/keep.txt b/t/new/keep.txt\nsimilarity index 100%\n"
        "rename from t/old/keep.txt\nrename to t/new/keep.txt\n",
        "diff --git a/t/old/sub/deep.txt b/t/new/sub/deep.txt\n",
        "diff --git a/t/with space foo.txt b/t/with space bar.txt\n"
        "rename from t/with space foo.txt\nrename to t/with space bar.txt\n"
        "--- a/t/with space foo.txt\t\n+++ b/t/with space bar.txt\t\n",
        "diff --git \"a/t/\xE8\xA1\xA8 foo\\\\.txt\" \"b/t/\xE8\xA1\xA8 bar\\\\.txt\"\n",
    };
    for (const std::string& block : blocks) {
        EXPECT_NE(diff.out.find(block), std::string::npos) << block << "\nin\n" << diff.out;
    }
    EXPECT_EQ(diff.out.find("untouched"), std::string::npos);
    // A folder with no file below it cannot be said in a diff; standard error names its rename.
    EXPECT_EQ(diff.out.find("emptyold"), std::string::npos);
    EXPECT_NE(diff.err.find("kavex-cli: not in the diff (a folder with no file below it): "
                            "t/emptyold -> t/emptynew\n"),
              std::string::npos)
        << diff.err;
    EXPECT_EQ(TakeSummary(diff.err), "7 files changed, 15 replacements, 6 names changed, 0 failures");
}

// git apply and patch -p1, from the targets' common folder, turn a copy of the tree into what the
// real run makes of it (but for an empty folder's name): every kind of change, and a rename onto
// a name another rename frees.
TEST(DiffCommandTest, GitApplyAndPatchMakeWhatTheRealRunMakes) {
    const struct {
        const char* name;
        std::vector<TreeEntry> tree;
        std::string definitions;
    } cases[] = {
        {"EveryKind", kTextTree, kDefinitions},
        {"NameFreedForALaterRename",
         {{"t/a.txt", "a\n"}, {"t/b.txt", "b\n"}, {"t/a/b", "ab"}},
         "b>c\na>b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* copy : {"real", "git", "patch"}) BuildTree(dir / copy, c.tree);
        WriteFile(dir / "defs.txt", c.definitions);
        const CliResult diff =
            RunCli(Invocation({"--diff", "-d", "../defs.txt", "t"}, dir / "git"));
        ASSERT_EQ(diff.status, 0);
        WriteFile(dir / "run.patch", diff.out);
        ASSERT_EQ(RunCli(Invocation({"-q", "-d", "../defs.txt", "t"}, dir / "real")).status, 0);
        ASSERT_NE(Files(dir / "real"), Files(dir / "git"));

        EXPECT_EQ(RunIn(dir / "git", "git apply --check ../run.patch"), 0);
        EXPECT_EQ(RunIn(dir / "git", "git apply ../run.patch"), 0);
        EXPECT_EQ(RunIn(dir / "patch", "patch -p1 --dry-run < ../run.patch"), 0);
        EXPECT_EQ(RunIn(dir / "patch", "patch -p1 < ../run.patch"), 0);
        EXPECT_EQ(Files(dir / "git"), Files(dir / "real"));
        EXPECT_EQ(Files(dir / "patch"), Files(dir / "real"));
    }
}

// Targets in different folders, given by absolute paths from elsewhere: the paths are relative to
// the folder that holds them all, and the diff applies from there.
TEST(DiffCommandTest, PathsAreRelativeToTheTargetsCommonFolder) {
    TempDir dir;
    BuildTree(dir.Path(), {{"top/x/a.txt", "foo\n"},
                           {"top/y/sub/b.txt", "foo\n"},
                           {"elsewhere", kTreeFolder}});
    WriteFile(dir / "defs.txt", "foo>bar\n");
    const CliResult diff = RunCli(Invocation(
        {"--diff", "-d", dir / "defs.txt", dir / "top/x/a.txt", dir / "top/y/"}, dir / "elsewhere"));
    EXPECT_EQ(diff.status, 0);
    EXPECT_NE(diff.out.find("diff --git a/x/a.txt b/x/a.txt\n"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("diff --git a/y/sub/b.txt b/y/sub/b.txt\n"), std::string::npos);
    WriteFile(dir / "run.patch", diff.out);
    EXPECT_EQ(RunIn(dir / "top", "git apply --check ../run.patch"), 0);
    EXPECT_EQ(RunIn(dir / "top", "patch -p1 --dry-run < ../run.patch"), 0);
}

// With a code page other than the locale's the diff is shown in the locale's encoding, and applies
// to the tree written in it; --report-encoding raw keeps the tree's own bytes, and applies to it.
TEST(DiffCommandTest, OtherCodePageShownInTheLocalesEncodingOrRaw) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"t/表foo.txt", "表\nfoo 表\nソ\n"}, {"t/能.txt", "能 foo\n"}};
    MakeFolder(dir / "sjis/t");
    MakeFolder(dir / "utf8/t");
    for (const auto& [path, content] : files) {
        WriteFile(dir / ("sjis/" + Sjis(path)), Sjis(content));
        WriteFile(dir / ("utf8/" + path), content);
    }
    WriteFile(dir / "sjis/bad.txt", "\x81 foo\n");  // a lead byte without its second byte
    WriteFile(dir / "defs.txt", "foo>bar\n");
    const TreeSnapshot before = SnapshotTree(dir / "sjis");
    const std::vector<std::string> args = {"--diff", "--code-page", "932", "-d", "../defs.txt"};

    std::vector<std::string> shown = args;
    shown.insert(shown.end(), {"t", "bad.txt"});
    const CliResult converted = RunCli(Invocation(shown, dir / "sjis"));
    EXPECT_EQ(converted.status, 0);
    EXPECT_NE(converted.out.find("diff --git a/t/表foo.txt b/t/表bar.txt\n"), std::string::npos)
        << converted.out;
    EXPECT_NE(converted.out.find("-foo 表\n+bar 表\n"), std::string::npos);
    EXPECT_NE(converted.out.find("-\\x81 foo\n+\\x81 bar\n"), std::string::npos);

    std::vector<std::string> treeOnly = args;
    treeOnly.push_back("t");
    WriteFile(dir / "converted.patch", RunCli(Invocation(treeOnly, dir / "sjis")).out);
    EXPECT_EQ(RunIn(dir / "utf8", "git apply --check ../converted.patch"), 0);

    treeOnly.insert(treeOnly.begin(), {"--report-encoding", "raw"});
    const CliResult raw = RunCli(Invocation(treeOnly, dir / "sjis"));
    EXPECT_NE(raw.out.find(Sjis("+bar 表\n")), std::string::npos);
    WriteFile(dir / "raw.patch", raw.out);
    EXPECT_EQ(RunIn(dir / "sjis", "git apply --check ../raw.patch"), 0);
    EXPECT_EQ(RunIn(dir / "sjis", "patch -p1 --dry-run < ../raw.patch"), 0);
    EXPECT_EQ(SnapshotTree(dir / "sjis"), before);
}

// The exit status is the dry run's: a file that cannot be opened for writing gives 4, and the
// diff holds the others.
TEST(DiffCommandTest, ExitStatusIsTheDryRuns) {
    TempDir dir;
    BuildTree(dir.Path(), {{"d/busy.txt", "foo\n"}, {"d/free.txt", "foo\n"}});
    WriteFile(dir / "defs.txt", "foo>bar\n");
    ForeignLock lock(dir / "d/busy.txt");
    const CliResult diff = RunCli(Invocation({"--diff", "-d", "defs.txt", "d"}, dir.Path()));
    const CliResult dry = RunCli(Invocation({"-n", "-d", "defs.txt", "d"}, dir.Path()));
    EXPECT_EQ(dry.status, 4);
    EXPECT_EQ(diff.status, dry.status);
    EXPECT_NE(diff.out.find("diff --git a/d/free.txt b/d/free.txt\n"), std::string::npos);
    EXPECT_EQ(diff.out.find("busy"), std::string::npos);
}

TEST(DiffCommandTest, RefusedWithTheReportOptionsAndTheRecordActions) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo");
    WriteFile(dir / "defs.txt", "foo>bar\n");
    const std::vector<std::vector<std::string>> refused = {
        {"--diff", "--report", "json", "-d", "defs.txt", "a.txt"},
        {"--diff", "--report", "log", "-d", "defs.txt", "a.txt"},
        {"--diff", "-q", "-d", "defs.txt", "a.txt"},
        {"--undo", "--diff"},
        {"--list-runs", "--diff"},
    };
    for (const std::vector<std::string>& args : refused) {
        const CliResult result = RunCli(Invocation(args, dir.Path()));
        EXPECT_EQ(result.status, 2) << args.front() << " " << args.at(1);
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_EQ(ReadFile(dir / "a.txt"), "foo");
}

}  // namespace
}  // namespace kavex::test
