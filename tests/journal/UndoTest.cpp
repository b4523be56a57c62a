// Undo records: a run with both passes taken back byte for byte and name for name, what is left
// when the tree changed since, refusals, the limits of what is kept, and a take-back killed at
// every step and finished by the next one. All hold for root: the kills are SIGKILL.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "JournalFixture.h"
#include "engine/RunRecord.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using test::FileState;
using test::ReadFile;
using test::WriteFile;

// Every entry below the folder, each with its state (files) or nothing (folders), by path.
std::map<std::string, std::optional<FileState>> TreeOf(const std::string& folder) {
    std::map<std::string, std::optional<FileState>> tree;
    const auto listing = platform::ListDirectory(folder);
    if (!listing) return tree;
    for (const platform::DirectoryEntry& item : *listing) {
        const std::string path = folder + "/" + item.name;
        if (item.isFolder) {
            tree[path] = std::nullopt;
            tree.merge(TreeOf(path));
        } else {
            tree[path] = test::StateOf(path);
        }
    }
    return tree;
}

class UndoTest : public test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        host.settings.m_nES2 = 0;  // names and data
        UseState("state");
        Define("foo>bazz\nshrink>s\n");
    }

    void UseState(const std::string& name) {
        journal.stateHome = dir / name;
        journal.folder = dir / (name + "/kavex/journal");
        journal.runsFolder = dir / (name + "/kavex/runs");
    }

    // A tree whose files and folders both passes change: a renamed folder with files in it, a
    // read-only file, two names of one file, a file with a NUL, one that stays.
    void MakeTree() {
        const std::string root = dir / "tree";
        test::MakeFolder(root + "/foo-folder/deep");
        WriteFile(root + "/foo.txt", "foo shrink foo\n");
        WriteFile(root + "/foo-folder/inner-foo.txt", "shrink shrink shrink");
        WriteFile(root + "/foo-folder/deep/plain.txt", std::string("foo\0shrink", 10));
        WriteFile(root + "/readonly.txt", "read-only foo");
        ASSERT_TRUE(platform::SetReadOnly(root + "/readonly.txt", true).Ok());
        ASSERT_EQ(::link((root + "/readonly.txt").c_str(), (root + "/second-name").c_str()), 0);
        WriteFile(root + "/untouched.txt", "nothing here");
        host.targets.clear();
        for (const auto& [path, state] : TreeOf(root)) host.targets.push_back(path);
        host.targets.push_back(root);
    }

    UndoReport Undo(std::string_view id = "") { return UndoRun(journal, id); }

    static std::size_t TakenBack(const UndoReport& report) {
        std::size_t count = 0;
        for (const NameUndo& name : report.names) count += name.takenBack ? 1 : 0;
        for (const TakeBackOutcome& file : report.files) count += file.takenBack ? 1 : 0;
        return count;
    }
};

TEST_F(UndoTest, BringsTheTreeBackByteForByteAndNameForName) {
    MakeTree();
    const auto before = TreeOf(dir / "tree");
    ASSERT_EQ(Run(), RunOutcome::Completed);
    ASSERT_NE(TreeOf(dir / "tree"), before);
    ASSERT_TRUE(platform::EntryExists(dir / "tree/bazz-folder/inner-bazz.txt"));

    const std::vector<RunSummary> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].definitionFile, host.settings.m_sPath);
    EXPECT_EQ(runs[0].targets, std::vector<std::string>{dir / "tree"});
    EXPECT_EQ(runs[0].filesChanged, 4U);  // foo.txt, inner, plain, readonly (twice named)
    EXPECT_EQ(runs[0].namesChanged, 3U);  // foo.txt, foo-folder, inner-foo.txt
    EXPECT_FALSE(runs[0].undone);

    const UndoReport report = Undo();
    EXPECT_EQ(report.refusal, UndoRefusal::None);
    EXPECT_FALSE(report.AnyLeft());
    EXPECT_EQ(TakenBack(report), 7U);
    // Contents, inode, link count and mode (the read-only one's too), and every name.
    EXPECT_EQ(TreeOf(dir / "tree"), before);
    EXPECT_TRUE(ListRuns(journal).at(0).undone);

    const SystemTexts texts(platform::ProcessCodePage());
    const std::string log = UndoLog(report, texts);
    EXPECT_TRUE(log.starts_with(texts.undoLogStart + std::string(kLineBreak))) << log;
    EXPECT_NE(log.find("[" + dir / "tree/bazz.txt" + texts.nameEnd + texts.undoTakenBack +
                       dir / "tree/foo.txt"),
              std::string::npos)
        << log;
}

// The record names the targets the user gave: the listed paths below none of the others, each
// once, in byte order ("t-x.txt" sorts between "t" and "t/a.txt" and lies below neither).
TEST_F(UndoTest, TheRecordNamesThePathsBelowNoOther) {
    test::MakeFolder(dir / "t/sub");
    test::MakeFolder(dir / "u");
    for (const char* file : {"t/a.txt", "t/sub/b.txt", "t-x.txt", "t.txt", "u/v.txt"}) {
        WriteFile(dir / file, "foo");
    }
    host.targets = {dir / "t",       dir / "t/a.txt", dir / "t/sub",   dir / "t/sub/b.txt",
                    dir / "t-x.txt", dir / "t.txt",   dir / "u/v.txt", dir / "t/a.txt"};
    ASSERT_EQ(Run(), RunOutcome::Completed);
    const std::vector<RunSummary> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].targets, (std::vector<std::string>{dir / "t", dir / "t-x.txt",
                                                         dir / "t.txt", dir / "u/v.txt"}));
}

// The files of a batch share one entry: the record counts and takes back each file changed, in
// one entry or in many.
TEST_F(UndoTest, EachFileChangedIsOneRecordWhateverTheBatches) {
    for (const std::size_t batchFiles : {1U, 3U, 256U}) {
        SCOPED_TRACE("batches of " + std::to_string(batchFiles));
        UseState("state" + std::to_string(batchFiles));
        std::filesystem::remove_all(dir / "tree");
        MakeTree();
        const auto before = TreeOf(dir / "tree");
        journal.batchFiles = batchFiles;
        ASSERT_EQ(Run(), RunOutcome::Completed);
        const std::vector<RunSummary> runs = ListRuns(journal);
        ASSERT_EQ(runs.size(), 1U);
        EXPECT_EQ(runs[0].filesChanged, 4U);
        std::size_t entries = 0;
        for (const auto& item : platform::ListDirectory(runs[0].folder).ValueOr({})) {
            if (item.name.starts_with("done-")) ++entries;
        }
        EXPECT_EQ(entries, (4 + batchFiles - 1) / batchFiles);
        // A count with a limit stops there, within an entry or across entries.
        for (const std::size_t limit : {0U, 1U, 2U, 4U, 9U}) {
            EXPECT_EQ(CountCompleteEntries(runs[0].folder, limit), std::min<std::size_t>(limit, 4));
        }
        const UndoReport report = Undo();
        EXPECT_FALSE(report.AnyLeft());
        EXPECT_EQ(report.files.size(), 4U);
        EXPECT_EQ(TreeOf(dir / "tree"), before);
    }
}

// Each batch's entry is marked complete once its files are on the disk, the last one too when
// the run is cancelled in the batch after it: nothing of the run is left to the next start.
TEST_F(UndoTest, ACancelledRunKeepsEveryBatchRewrittenBeforeItComplete) {
    host.settings.m_nES2 = 2;  // data only
    test::MakeFolder(dir / "tree");
    host.targets.clear();
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
        WriteFile(dir / "tree/" + name, "foo");
        host.targets.push_back(dir / "tree/" + name);
    }
    journal.policy = JournalPolicy::Durable;
    journal.batchFiles = 1;
    host.cancelWhen = [](int check) { return check == 2; };  // after the third file's read
    ASSERT_EQ(Run(), RunOutcome::Cancelled);
    EXPECT_EQ(ReadFile(dir / "tree/2.txt"), "bazz");
    EXPECT_EQ(ReadFile(dir / "tree/3.txt"), "foo");
    const std::vector<RunSummary> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].filesChanged, 2U);
    std::vector<std::string> names;
    for (const auto& item : platform::ListDirectory(runs[0].folder).ValueOr({})) {
        if (!item.name.starts_with("done-") && item.name != "run" && item.name != "renames" &&
            item.name != "size") {
            names.push_back(item.name);
        }
    }
    EXPECT_EQ(names, std::vector<std::string>{});
    EXPECT_TRUE(RecoverJournal(journal).Empty());
}

TEST_F(UndoTest, AFileRewrittenInPiecesIsTakenBackWhole) {
    journal.pieceSize = 4096;  // files over 32 KiB go in pieces
    host.settings.m_nES2 = 2;  // data only
    const std::string root = dir / "tree";
    test::MakeFolder(root);
    std::string big;
    for (int line = 0; line < 4000; ++line) big += line % 3 == 0 ? "foo shrink\n" : "plain line\n";
    WriteFile(root + "/big.txt", big);
    host.targets = {root + "/big.txt"};
    const auto before = TreeOf(root);
    ASSERT_EQ(Run(), RunOutcome::Completed);
    ASSERT_NE(ReadFile(root + "/big.txt"), big);

    const UndoReport report = Undo();
    EXPECT_EQ(report.refusal, UndoRefusal::None);
    EXPECT_FALSE(report.AnyLeft());
    EXPECT_EQ(TreeOf(root), before);
}

TEST_F(UndoTest, AFileEditedAfterTheRunIsLeftAndReported) {
    MakeTree();
    const auto before = TreeOf(dir / "tree");
    ASSERT_EQ(Run(), RunOutcome::Completed);
    const std::string edited = dir / "tree/bazz.txt";
    WriteFile(edited, "my own work");
    // A name taken by something else: the rename back must not replace it.
    WriteFile(dir / "tree/bazz-folder/inner-foo.txt", "someone's file");

    const UndoReport report = Undo();
    EXPECT_TRUE(report.AnyLeft());
    // The edited file, and the file whose name another one has now.
    std::map<std::string, KeptReason> leftFiles;
    for (const TakeBackOutcome& file : report.files) {
        if (!file.takenBack) leftFiles[file.filePath] = file.reason;
    }
    const std::map<std::string, KeptReason> expected = {
        {dir / "tree/foo.txt", KeptReason::FileChanged},
        {dir / "tree/foo-folder/inner-foo.txt", KeptReason::FileReplaced}};
    EXPECT_EQ(leftFiles, expected);
    std::size_t leftNames = 0;
    for (const NameUndo& name : report.names) {
        if (name.takenBack) continue;
        ++leftNames;
        EXPECT_EQ(name.reason, NameLeftReason::OldNameTaken);
    }
    EXPECT_EQ(leftNames, 1U);
    EXPECT_EQ(ReadFile(dir / "tree/foo.txt"), "my own work");
    EXPECT_EQ(ReadFile(dir / "tree/foo-folder/inner-foo.txt"), "someone's file");
    EXPECT_EQ(ReadFile(dir / "tree/foo-folder/inner-bazz.txt"),
              "s s s");  // left as the run left it
    EXPECT_EQ(TreeOf(dir / "tree").at(dir / "tree/readonly.txt"),
              before.at(dir / "tree/readonly.txt"));
}

TEST_F(UndoTest, RefusesARunTakenBackTwiceAnUnknownIdAndAnEmptyStore) {
    EXPECT_EQ(Undo().refusal, UndoRefusal::NoRun);
    MakeTree();
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(Undo("99").refusal, UndoRefusal::UnknownRun);
    EXPECT_EQ(Undo("1").refusal, UndoRefusal::None);
    EXPECT_EQ(Undo("1").refusal, UndoRefusal::AlreadyUndone);
    EXPECT_EQ(Undo().refusal, UndoRefusal::AlreadyUndone);
}

TEST_F(UndoTest, ARunThatChangedNothingOrWithUndoOffKeepsNoRecord) {
    MakeTree();
    Define("absent>x\n");
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_TRUE(ListRuns(journal).empty());

    Define("foo>bazz\n");
    journal.keepRuns = false;
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_TRUE(ListRuns(journal).empty());
    const auto runs = platform::ListDirectory(journal.runsFolder);
    ASSERT_TRUE(runs.Ok());
    EXPECT_TRUE(runs->empty());
}

TEST_F(UndoTest, KeepsTheLastRunsOnlyNewestFirst) {
    host.settings.m_nES2 = 2;  // data only
    WriteFile(dir / "a.txt", "a");
    host.targets = {dir / "a.txt"};
    for (std::size_t i = 0; i < kKeptRunCount + 2; ++i) {
        Define(i % 2 == 0 ? "a>b\n" : "b>a\n");
        ASSERT_EQ(Run(), RunOutcome::Completed);
    }
    const std::vector<RunSummary> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), kKeptRunCount);
    EXPECT_EQ(runs.front().id, std::to_string(kKeptRunCount + 2));
    EXPECT_EQ(runs.back().id, "3");
}

// On a disk short of room, the oldest records of earlier runs are dropped to make room for a run's
// entries before any file is refused; a file whose entry cannot fit even then stops the run before
// it is touched. The state lives on a small file system of its own (tmpfs), mounted in a private
// mount namespace of a child process: as root only, else skipped.
TEST_F(UndoTest, ADiskShortOfRoomDropsTheOldestRecordsBeforeAFileIsRefused) {
    host.settings.m_nES2 = 2;  // data only
    const std::string small = dir / "small";
    test::MakeFolder(small);
    const int status = test::OnSmallFileSystemInChild(small, "size=200k,mode=0700", [&] {
        UseState("small/state");
        // Each record holds about 64 KiB of old bytes: two fit, a third does not.
        const std::string old = "foo" + std::string(64 * 1024, '.');
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            WriteFile(dir / name, old);
            host.targets = {dir / name};
            EXPECT_EQ(Run(), RunOutcome::Completed) << name;
            EXPECT_EQ(ReadFile(dir / name), "bazz" + std::string(64 * 1024, '.'));
        }
        std::vector<std::string> ids;
        for (const RunSummary& run : ListRuns(journal)) ids.push_back(run.id);
        EXPECT_EQ(ids, (std::vector<std::string>{"3", "2"}));

        // More than the whole disk: every earlier record goes, and the file is still refused.
        const std::string huge = "foo" + std::string(300 * 1024, '.');
        WriteFile(dir / "huge.txt", huge);
        host.targets = {dir / "huge.txt"};
        EXPECT_EQ(Run(), RunOutcome::StoppedOnFileError);
        EXPECT_EQ(ReadFile(dir / "huge.txt"), huge);
        EXPECT_TRUE(ListRuns(journal).empty());
    });
    if (status == test::kNoSmallFileSystem) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(status, 0) << "see the child's failures above";
}

// A take-back killed before any of its write steps leaves every file old or new once the next
// start recovered, and the next take-back finishes it: the tree is as before the run.
TEST_F(UndoTest, KilledAtAnyStepTheNextUndoFinishesIt) {
    int killAt = 0;
    for (bool killed = true; killed; ++killAt) {
        SCOPED_TRACE("killed before take-back step " + std::to_string(killAt));
        UseState("state" + std::to_string(killAt));
        std::filesystem::remove_all(dir / "tree");
        MakeTree();
        const auto before = TreeOf(dir / "tree");
        ASSERT_EQ(Run(), RunOutcome::Completed);
        // Old and new contents by inode: the take-back renames as it goes.
        std::map<ino_t, std::pair<std::string, std::string>> contents;
        for (const auto& [path, state] : before) {
            if (state) contents[state->inode].first = state->content;
        }
        for (const auto& [path, state] : TreeOf(dir / "tree")) {
            if (state) contents[state->inode].second = state->content;
        }

        const pid_t child = ::fork();
        if (child == 0) {
            int step = 0;
            journal.beforeEachWrite = [&step, killAt] {
                if (step++ == killAt) ::raise(SIGKILL);
            };
            (void)Undo();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killed = WIFSIGNALED(status);

        // The next start: every file old or new (content as before the run or as the run left it).
        (void)RecoverJournal(journal);
        for (const auto& [path, state] : TreeOf(dir / "tree")) {
            if (!state) continue;
            const auto& [old, now] = contents.at(state->inode);
            EXPECT_TRUE(state->content == old || state->content == now) << path;
        }
        if (killed) {
            const UndoReport report = Undo();
            EXPECT_EQ(report.refusal, UndoRefusal::None);
            EXPECT_FALSE(report.AnyLeft());
        }
        EXPECT_EQ(TreeOf(dir / "tree"), before);
        EXPECT_EQ(Undo().refusal, UndoRefusal::AlreadyUndone);
    }
    EXPECT_GT(killAt, 5);
}

}  // namespace
}  // namespace kavex
