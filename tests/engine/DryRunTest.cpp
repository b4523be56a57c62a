// A dry run goes through both passes as the real run would and changes nothing: its report, its
// outcome and every call it makes of its host equal those of a real run on an identical copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace kavex {
namespace {

using test::kTreeFolder;
using test::TreeEntry;

struct DryRunCase {
    const char* name = "";
    std::vector<TreeEntry> tree{};
    std::string definitions{};
    std::vector<std::string> targets{};  // relative to the tree's root, in the list's order
    RunSettings settings{};
    int failureLines = 0;  // lines of the real report that name a failure (the case's point)
    std::vector<std::string> heldOpen{};  // files another program holds during the runs
};

void PrintTo(const DryRunCase& c, std::ostream* os) { *os << c.name; }

// The host's calls and messages with the tree's root written as <root>.
std::vector<std::string> WithoutRoot(std::vector<std::string> lines, const std::string& root) {
    for (std::string& line : lines) {
        for (std::size_t at; (at = line.find(root)) != std::string::npos;) {
            line.replace(at, root.size(), "<root>");
        }
    }
    return lines;
}

int FailureLines(const test::RecordingHost& host) {
    const std::vector<std::string> markers = {test::Sjis("ミス"), test::Sjis("に失敗")};
    int count = 0;
    for (const std::string& line : host.LogLines()) {
        count += std::any_of(markers.begin(), markers.end(),
                             [&](const std::string& marker) { return line.ends_with(marker); });
    }
    return count;
}

class DryRunTest : public test::EngineFixture, public testing::WithParamInterface<DryRunCase> {
protected:
    // The case's tree in a folder of its own, and a host for a run over it.
    test::RecordingHost HostFor(const test::TempDir& root, bool dryRun) const {
        const DryRunCase& c = GetParam();
        test::BuildTree(root.Path(), c.tree);
        test::RecordingHost runHost;
        runHost.settings = c.settings;
        runHost.settings.m_sPath = host.settings.m_sPath;
        runHost.settings.m_bDryRun = dryRun;
        for (const std::string& target : c.targets) runHost.targets.push_back(root / target);
        return runHost;
    }

    test::TempDir realRoot;
    test::TempDir dryRoot;
};

TEST_P(DryRunTest, ChangesNothingAndReportsAsTheRealRun) {
    const DryRunCase& c = GetParam();
    Define(c.definitions);
    test::RecordingHost real = HostFor(realRoot, false);
    test::RecordingHost dry = HostFor(dryRoot, true);
    const test::TreeSnapshot before = test::SnapshotTree(dryRoot.Path());
    std::vector<std::unique_ptr<test::ForeignLock>> locks;
    for (const std::string& path : c.heldOpen) {
        locks.push_back(std::make_unique<test::ForeignLock>(realRoot / path));
        locks.push_back(std::make_unique<test::ForeignLock>(dryRoot / path));
    }

    const RunOutcome realOutcome = RunReplacement(real);
    const RunOutcome dryOutcome = RunReplacement(dry);

    EXPECT_EQ(test::SnapshotTree(dryRoot.Path()), before);
    EXPECT_NE(test::SnapshotTree(realRoot.Path()), before) << "the real run changed nothing";
    EXPECT_EQ(dryOutcome, realOutcome);
    EXPECT_EQ(dry.log, real.log);
    EXPECT_EQ(WithoutRoot(dry.calls, dryRoot.Path()), WithoutRoot(real.calls, realRoot.Path()));
    EXPECT_EQ(WithoutRoot(dry.messages, dryRoot.Path()),
              WithoutRoot(real.messages, realRoot.Path()));
    EXPECT_EQ(FailureLines(real), c.failureLines);
}

RunSettings NamesOnly() {
    RunSettings settings;
    settings.m_nES2 = 1;
    return settings;
}

RunSettings OnlyTxtFiles() {
    RunSettings settings;
    settings.m_nES1 = 1;  // files only
    settings.m_nES3 = 1;  // only the listed extensions
    settings.m_sES2 = "txt";
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, DryRunTest,
    testing::Values(
        // a.txt would become b.txt, which exists and keeps its name.
        DryRunCase{"Collision",
                   {{"d/a.txt", "a"}, {"d/b.txt", "b"}},
                   "a>b",
                   {"d", "d/a.txt", "d/b.txt"},
                   {},
                   1},
        // b.txt goes to c.txt first (the last row first), freeing b.txt for a.txt.
        DryRunCase{"RenameFreesANameForALaterOne",
                   {{"d/a.txt", "a"}, {"d/b.txt", "b"}},
                   "b>c\na>b",
                   {"d", "d/a.txt", "d/b.txt"}},
        // b.txt takes c.txt first, so a.txt cannot have it, though it is free on disk now.
        DryRunCase{"RenameTakesANameBeforeALaterOne",
                   {{"d/a.txt", "a"}, {"d/b.txt", "b"}},
                   "a>c\nb>c",
                   {"d", "d/a.txt", "d/b.txt"},
                   {},
                   1},
        // p3 frees its name for p1; p2 comes before p1 frees p1, and fails.
        DryRunCase{"ChainOfNames",
                   {{"d/p1", "1"}, {"d/p2", "2"}, {"d/p3", "3"}},
                   "1>3\n2>1\n3>4",
                   {"d", "d/p1", "d/p2", "d/p3"},
                   NamesOnly(),
                   1},
        // A folder is renamed after the entries below it.
        DryRunCase{"FolderAndItsFiles",
                   {{"old/old.txt", "old"}, {"old/sub", kTreeFolder}, {"old/sub/x.old", "old"}},
                   "old>new",
                   {"old", "old/old.txt", "old/sub", "old/sub/x.old"}},
        // The link's folder is renamed before the row that reaches the file through the link:
        // the real run finds nothing there any more.
        DryRunCase{"PathThroughALinkIntoARenamedFolder",
                   {{"a/b/c/fc.txt", "c"}, {"l", "", "a/b/c"}},
                   "c>k",
                   {"a/b/c", "a/b/c/fc.txt", "l/fc.txt"},
                   NamesOnly(),
                   1},
        // Listed twice: one line, one rename.
        DryRunCase{
            "EntryListedTwice", {{"d/foo.txt", "foo"}}, "foo>bar", {"d/foo.txt", "d/foo.txt"}},
        // Only the bytes before the first NUL are replaced; the rest is written back.
        DryRunCase{"NulRest", {{"n.bin", std::string("foo\0foo", 7)}}, "foo>bar", {"n.bin"}},
        // A file another program holds cannot be opened to be read.
        DryRunCase{"FileInUse",
                   {{"busy.txt", "foo"}, {"free.txt", "foo"}},
                   "foo>bar",
                   {"busy.txt", "free.txt"},
                   {},
                   1,
                   {"busy.txt"}},
        DryRunCase{"OnlyListedExtensionsOfFiles",
                   {{"t/foo.txt", "foo"},
                    {"t/foo.dat", "foo"},
                    {"t/foo", kTreeFolder},
                    {"t/foo/foo.txt", "foo"}},
                   "foo>bar",
                   {"t", "t/foo", "t/foo.dat", "t/foo.txt", "t/foo/foo.txt"},
                   OnlyTxtFiles()},
        // A new name the system cannot hold fails in both runs.
        DryRunCase{
            "NameTooLong", {{"x.txt", "x"}}, "x>" + std::string(300, 'y'), {"x.txt"}, {}, 1}),
    [](const testing::TestParamInfo<DryRunCase>& param) { return std::string(param.param.name); });

// Permission bits hold for another user as they do not for root: run both as nobody. Files it may
// not write, a read-only file of its own (the run gives it the write bit for the write), a folder
// it may not rename in and a sticky folder where only its own entries may be renamed.
class DryRunAsNobodyTest : public test::EngineFixture {
protected:
    void MakeTree(const std::string& root) const {
        test::BuildTree(root, {{"foo-mine-ro.txt", "foo", "", 0444},
                               {"foo-roots-ro.txt", "foo", "", 0444},
                               {"foo-roots.txt", "foo", "", 0644},
                               {"locked", kTreeFolder, "", 0755},
                               {"locked/foo.txt", "foo"},
                               {"sticky", kTreeFolder, "", 01777},
                               {"sticky/foo-mine.txt", "foo"},
                               {"sticky/foo-roots.txt", "foo"}});
        for (const char* mine : {"", "foo-mine-ro.txt", "locked/foo.txt", "sticky/foo-mine.txt"}) {
            const std::string path = root + "/" + mine;
            EXPECT_EQ(::chown(path.c_str(), test::NobodyUid(), test::NobodyGid()), 0) << mine;
        }
    }

    static std::vector<std::string> Targets(const std::string& root) {
        std::vector<std::string> targets;
        for (const char* target :
             {"foo-mine-ro.txt", "foo-roots-ro.txt", "foo-roots.txt", "locked", "locked/foo.txt",
              "sticky", "sticky/foo-mine.txt", "sticky/foo-roots.txt"}) {
            targets.push_back(root + "/" + target);
        }
        return targets;
    }
};

TEST_F(DryRunAsNobodyTest, ForeseesWhatPermissionsRefuse) {
    Define("foo>bar");
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // nobody reads the definitions
    test::TempDir realRoot;
    test::TempDir dryRoot;
    test::TempDir state;
    MakeTree(realRoot.Path());
    MakeTree(dryRoot.Path());
    ASSERT_EQ(::chown(state.Path().c_str(), test::NobodyUid(), test::NobodyGid()), 0);
    const test::TreeSnapshot before = test::SnapshotTree(dryRoot.Path());

    test::RecordingHost real;
    real.settings.m_sPath = host.settings.m_sPath;
    real.targets = Targets(realRoot.Path());
    test::RecordingHost dry = real;
    dry.settings.m_bDryRun = true;
    dry.targets = Targets(dryRoot.Path());
    JournalSettings journal;
    journal.folder = state / "journal";

    // The child's checks do not reach this process: it says what differs on standard error.
    EXPECT_TRUE(test::AsNobody([&] {
        const RunOutcome realOutcome = RunReplacement(real, journal);
        const RunOutcome dryOutcome = RunReplacement(dry, journal);
        const bool same = realOutcome == dryOutcome && real.log == dry.log;
        if (!same) std::fprintf(stderr, "real:\n%s\ndry:\n%s\n", real.log.c_str(), dry.log.c_str());
        return same && realOutcome == RunOutcome::CompletedWithFailures && FailureLines(real) == 5;
    }));
    EXPECT_EQ(test::SnapshotTree(dryRoot.Path()), before);
    EXPECT_EQ(test::ReadFile(realRoot / "bar-mine-ro.txt"), "bar");
}

}  // namespace
}  // namespace kavex
