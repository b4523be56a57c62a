// The journal's entries and their recovery: where they live, when they go, which are applied,
// which are kept and why, and a run that stops when a file cannot be journaled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "JournalFixture.h"
#include "engine/Hash.h"
#include "engine/SystemTexts.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::ScopedEnvironment;
using test::Sjis;
using test::WriteFile;

// Each case sets or unsets XDG_STATE_HOME and KAVEX_JOURNAL. An empty or relative state home falls
// back to HOME/.local/state. An unset or unrecognised policy gives Durable; only "nosync" and
// "off" select the weaker policies.
TEST(JournalSettingsTest, FolderAndPolicyComeFromTheEnvironment) {
    const struct {
        const char* stateHome;
        const char* policy;
        std::string folder;
        JournalPolicy expected;
    } cases[] = {
        {"/state", nullptr, "/state/kavex/journal", JournalPolicy::Durable},
        {nullptr, "sync", "/home/u/.local/state/kavex/journal", JournalPolicy::Durable},
        {"", "nosync", "/home/u/.local/state/kavex/journal", JournalPolicy::NoSync},
        {"relative", "off", "/home/u/.local/state/kavex/journal", JournalPolicy::Off},
        {"/s", "bogus", "/s/kavex/journal", JournalPolicy::Durable},
    };
    const ScopedEnvironment home("HOME", "/home/u");
    for (const auto& c : cases) {
        const ScopedEnvironment state("XDG_STATE_HOME", c.stateHome);
        const ScopedEnvironment policy("KAVEX_JOURNAL", c.policy);
        const JournalSettings settings = JournalSettingsFromEnvironment();
        EXPECT_EQ(settings.folder, c.folder) << (c.stateHome ? c.stateHome : "(unset)");
        EXPECT_EQ(settings.policy, c.expected) << (c.policy ? c.policy : "(unset)");
    }
}

class JournalTest : public test::JournalFixture {
protected:
    // An entry for the file as it is now, as the data pass writes it before touching the file.
    platform::Result<JournalEntry> Record(const std::string& path, std::string_view newBytes,
                                          Journal& writer) {
        const platform::Result<FileIdentity> identity = IdentityOf(path);
        // A failed IdentityOf is reported here, and a default identity is recorded in its place so
        // the test can go on.
        EXPECT_TRUE(identity.Ok()) << path;
        return writer.Record(path, identity.ValueOr({}), ReadFile(path), newBytes);
    }
    // An entry left behind as by a process killed right after writing it.
    std::string LeftEntry(const std::string& path, std::string_view newBytes) {
        // The writer is a local, so it is gone when this returns. Recovery then treats the entry
        // as left behind rather than as belonging to a live run. On failure the empty path
        // returned makes later lookups of the entry fail.
        Journal writer(journal);
        platform::Result<JournalEntry> written = Record(path, newBytes, writer);
        EXPECT_EQ(written.Code(), 0);
        return written ? written->Path() : std::string();
    }
};

TEST_F(JournalTest, FinishedRunsLeaveNoEntry) {
    Define("foo>baz");
    for (const JournalPolicy policy :
         {JournalPolicy::Durable, JournalPolicy::NoSync, JournalPolicy::Off}) {
        // Every policy, Off included, must rewrite the file and leave no entry once the run
        // finishes.
        journal.policy = policy;
        WriteFile(dir / "a.txt", "foo");
        host.targets = {dir / "a.txt"};
        EXPECT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(ReadFile(dir / "a.txt"), "baz");
        EXPECT_TRUE(JournalNames().empty()) << static_cast<int>(policy);
    }
    // Only a run that journals makes the folder.
    EXPECT_TRUE(platform::EntryExists(journal.folder));
    // The loop ended with Off, so this run does not journal; the fresh folder must not be created.
    journal.folder = dir / "unused";
    WriteFile(dir / "a.txt", "foo");
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_FALSE(platform::EntryExists(dir / "unused"));
}

TEST_F(JournalTest, EntryOfALiveRunIsLeftAloneAndAppliedOnceItsProcessIsGone) {
    const std::string old = "old content\n";
    WriteFile(dir / "a.txt", old);
    ASSERT_TRUE(platform::SetReadOnly(dir / "a.txt", true));
    // The state is taken after the file is made read-only, so the restore must also put the
    // read-only mode back, not only the bytes.
    const test::FileState before = test::StateOf(dir / "a.txt");
    std::string entryPath;
    {
        Journal writer(journal);
        platform::Result<JournalEntry> written = Record(dir / "a.txt", "NEW\n", writer);
        ASSERT_EQ(written.Code(), 0);
        entryPath = written->Path();
        // What a crash before the cut leaves: a writable file with the new bytes, then old ones.
        ASSERT_TRUE(platform::SetReadOnly(dir / "a.txt", false));
        const int fd = ::open((dir / "a.txt").c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, "NEW\n", 4, 0), 4);
        ::close(fd);

        // While its writer holds it, the entry belongs to a run in progress.
        const JournalRecoveryReport report = RecoverJournal(journal);
        EXPECT_TRUE(report.Empty());
        EXPECT_TRUE(platform::EntryExists(entryPath));
    }
    // The writer has now gone out of scope. The file holds "NEW\n" over the start of "old
    // content\n", so recovery writes the old bytes back and restores the mode, and the whole state
    // equals `before`.
    const JournalRecoveryReport report = RecoverJournal(journal);
    EXPECT_EQ(report.restored, std::vector<std::string>{dir / "a.txt"});
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(test::StateOf(dir / "a.txt"), before);
    EXPECT_TRUE(JournalNames().empty());
}

TEST_F(JournalTest, EntryWithARelativePathIsAppliedFromAnyFolder) {
    WriteFile(dir / "a.txt", "old");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // The entry is recorded with a path relative to dir. Recovery then runs from /, so the entry
    // must carry the folder the path was relative to.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    (void)LeftEntry("./a.txt", "n");
    ASSERT_EQ(::chdir("/"), 0);
    // The one new byte "n" written over "old", with the cut not yet done, gives "nld".
    WriteFile(dir / "a.txt", "nld");  // killed before the cut
    const JournalRecoveryReport report = RecoverJournal(journal);
    // The working folder is restored before any check that could end the test.
    ASSERT_EQ(::chdir(saved), 0);
    // The restored path is the recording folder joined to the path as written, with "./" kept.
    EXPECT_EQ(report.restored, std::vector<std::string>{dir.Path() + "/./a.txt"});
    EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
}

TEST_F(JournalTest, EntryWhoseFileCannotBeTakenBackIsKeptAndTheFileLeftAlone) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
        KeptReason reason;
    } cases[] = {
        {"replaced by another file",
         [](const std::string& path) {
             WriteFile(path + ".new", "another file");
             ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         KeptReason::FileReplaced},
        {"removed", [](const std::string& path) { ::unlink(path.c_str()); },
         KeptReason::FileReplaced},
        {"grown past both lengths",
         [](const std::string& path) { WriteFile(path, std::string(100, 'u')); },
         KeptReason::FileChanged},
        // Edits that keep the file and a length a kill could leave are someone's later work too.
        {"edited to the old length", [](const std::string& path) { WriteFile(path, "own edits"); },
         KeptReason::FileChanged},
        {"edited to the new length",
         [](const std::string& path) { WriteFile(path, "an edit of 20 bytes."); },
         KeptReason::FileChanged},
        {"held open by another program", [](const std::string&) {}, KeptReason::FileBusy},
    };
    // The old bytes are "old bytes" (9) and the new "twenty new bytes...." (20). "own edits" and
    // the 20-byte edit keep a length a killed rewrite could leave, yet they must still count as
    // changed. The 100-byte file is longer than either length.
    const SystemTexts texts(platform::ProcessCodePage());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "a.txt";
        WriteFile(path, "old bytes");
        const std::string entryPath = LeftEntry(path, "twenty new bytes....");
        c.change(path);
        const bool exists = platform::EntryExists(path);
        // A state is compared only when the change left a file; the removed case has nothing to
        // compare.
        const std::optional<test::FileState> before =
            exists ? std::optional(test::StateOf(path)) : std::nullopt;
        std::optional<test::ForeignLock> lock;
        // The busy case changes nothing; it only holds test::ForeignLock on the file while
        // recovery runs.
        if (c.reason == KeptReason::FileBusy) lock.emplace(path);

        const JournalRecoveryReport report = RecoverJournal(journal);
        EXPECT_TRUE(report.restored.empty());
        ASSERT_EQ(report.kept.size(), 1u);
        EXPECT_EQ(report.kept[0].reason, c.reason);
        EXPECT_EQ(report.kept[0].entryPath, entryPath);
        EXPECT_EQ(report.kept[0].filePath, path);
        EXPECT_TRUE(platform::EntryExists(entryPath));
        if (before) {
            EXPECT_EQ(test::StateOf(path), *before);
        }
        // The user is told which file, where its old bytes are, and why.
        const std::string message = RecoveryMessage(report, texts);
        EXPECT_NE(message.find(path), std::string::npos);
        EXPECT_NE(message.find(entryPath), std::string::npos);
        ::unlink(entryPath.c_str());
    }
}

// Entries left by an older build are read by a newer one: the layout stays as it is.
TEST_F(JournalTest, EntryLayoutIsFixed) {
    WriteFile(dir / "a.txt", "old bytes");
    const platform::Result<FileIdentity> identity = IdentityOf(dir / "a.txt");
    ASSERT_TRUE(identity.Ok());
    const std::string entry = ReadFile(LeftEntry(dir / "a.txt", "new"));
    const std::string path = dir / "a.txt";
    // Reads `size` bytes at `offset` as a little-endian unsigned integer.
    const auto field = [&entry](std::size_t offset, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(entry[offset + i])} << (8 * i);
        }
        return value;
    };
    // The new bytes are not stored, only one 16-byte Hash128 per segment; the three bytes of "new"
    // make one segment.
    const std::size_t hashesSize = 16;  // one segment of new bytes
    // The layout is an 80-byte fixed header, then the path, the 9 old bytes, the hashes, and an
    // 8-byte checksum at the end.
    ASSERT_EQ(entry.size(), 80 + path.size() + 9 + hashesSize + 8);
    EXPECT_EQ(entry.substr(0, 8), "KAVEXJNL");
    EXPECT_EQ(field(8, 4), 2u);  // version
    EXPECT_EQ(field(12, 4), 0u);
    EXPECT_EQ(field(24, 8), identity->device);
    EXPECT_EQ(field(32, 8), identity->inode);
    EXPECT_EQ(field(40, 4), identity->mode);
    EXPECT_EQ(field(44, 4), 0u);
    EXPECT_EQ(field(48, 8), static_cast<std::uint64_t>(identity->modifiedNs));
    EXPECT_EQ(field(56, 8), 9u);  // old size
    EXPECT_EQ(field(64, 8), 3u);  // new size
    EXPECT_EQ(field(72, 8), path.size());
    EXPECT_EQ(entry.substr(80, path.size()), path);
    EXPECT_EQ(entry.substr(80 + path.size(), 9), "old bytes");
    const Hash128 newHash = HashOf128("new");
    EXPECT_EQ(entry.substr(80 + path.size() + 9, hashesSize),
              std::string(newHash.begin(), newHash.end()));
    // The trailing 8 bytes are Hash64 over everything before them, so a change to any byte of the
    // header, path, old bytes or hashes is detected.
    const std::size_t body = entry.size() - 8;
    EXPECT_EQ(field(body, 8), Hash64(std::string_view(entry).substr(0, body)));
}

TEST_F(JournalTest, TornEntriesAreKeptAsDamagedAndTornTemporariesRemoved) {
    WriteFile(dir / "a.txt", "old bytes");
    const std::string entryPath = LeftEntry(dir / "a.txt", "new bytes");
    const std::string whole = ReadFile(entryPath);
    // The last byte of "old bytes" in the entry, where only the checksum can tell it changed.
    const std::size_t oldByte = whole.rfind("old bytes") + 8;
    ASSERT_LT(oldByte, whole.size());
    std::string oldByteLost = whole;
    oldByteLost[oldByte] = 'x';
    const struct {
        const char* what;
        std::string entry;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() - 1)},
        {"a byte of the old bytes lost", oldByteLost},
        {"zeros", std::string(whole.size(), '\0')},
        {"empty", ""},
    };
    // The file holds the new bytes, so an entry that was wrongly applied would put "old bytes"
    // back; every damaged variant must leave the file as it is.
    WriteFile(dir / "a.txt", "new bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same entry path; a kept entry stays on disk, so the next case
        // replaces it.
        WriteFile(entryPath, c.entry);
        const JournalRecoveryReport report = RecoverJournal(journal);
        EXPECT_TRUE(report.restored.empty());
        ASSERT_EQ(report.kept.size(), 1u);
        EXPECT_EQ(report.kept[0].reason, KeptReason::Damaged);
        EXPECT_EQ(ReadFile(dir / "a.txt"), "new bytes");
    }
    ::unlink(entryPath.c_str());

    // A temporary is an entry that was not finished: its file was never touched.
    WriteFile(journal.folder + "/tmp-abcdef", whole.substr(0, 50));
    ASSERT_EQ(::chmod((journal.folder + "/tmp-abcdef").c_str(), 0600), 0);  // as written
    WriteFile(journal.folder + "/unrelated", "x");
    // Recovery removes the torn temporary without reporting it and leaves a name that is neither
    // an entry nor a temporary alone.
    EXPECT_TRUE(RecoverJournal(journal).Empty());
    EXPECT_EQ(JournalNames(), std::vector<std::string>{"unrelated"});
    EXPECT_EQ(ReadFile(dir / "a.txt"), "new bytes");
}

TEST_F(JournalTest, RecoveryInAnotherProcessNeverTakesAnEntryBeingWritten) {
    WriteFile(dir / "a.txt", "old");
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t recoverer = ::fork();
    ASSERT_GE(recoverer, 0);
    if (recoverer == 0) {
        // Recovers over and over, as other processes starting meanwhile would, until told to stop.
        ::close(stop[1]);
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char byte = 0;
        // The read end is non-blocking. read returns -1 (EAGAIN) while the parent holds the write
        // end open; once the parent closes it, read returns 0 and the loop ends. The round cap
        // bounds the loop otherwise.
        for (int round = 0; round < 1000000 && ::read(stop[0], &byte, 1) < 0; ++round) {
            (void)RecoverJournal(journal);
        }
        ::_exit(0);
    }
    ::close(stop[0]);
    int failures = 0;
    // Each round records an entry with a fresh writer and removes it while the other process keeps
    // recovering. If the recoverer ever took an entry that was still being written, Record or
    // Remove would fail and the loop would stop.
    for (int i = 0; i < 3000 && failures == 0; ++i) {
        Journal writer(journal);
        platform::Result<JournalEntry> written = Record(dir / "a.txt", "new", writer);
        if (!written || !written->Remove()) ++failures;
    }
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(recoverer, &status, 0), recoverer);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
}

TEST_F(JournalTest, RecoveryMessageListsRestoredFilesThenKeptEntries) {
    JournalRecoveryReport report;
    // An empty report gives an empty message.
    EXPECT_EQ(RecoveryMessage(report, SystemTexts(platform::ProcessCodePage())), "");
    report.restored = {"/w/a.txt", "/w/b.txt"};
    report.kept = {{"/j/entry-1", "/w/c.txt", KeptReason::FileReplaced, 0},
                   {"/j/entry-2", "", KeptReason::Damaged, 0},
                   {"/j/entry-3", "/w/d.txt", KeptReason::WriteFailed, ENOSPC}};
    // The restored files come first, one per CRLF line, then a blank line. The kept entries follow
    // under their own heading: the file path (left out when empty, as for the damaged entry), then
    // indented lines for the entry path and the reason. WriteFailed adds the errno's system text
    // in parentheses.
    EXPECT_EQ(
        RecoveryMessage(report, SystemTexts(platform::ProcessCodePage())),
        Sjis("前回の置換が途中で中断されていたため、次のファイルを元の内容に戻しました。\r\n"
             "/w/a.txt\r\n/w/b.txt\r\n\r\n"
             "次のファイルは元の内容に戻せませんでした。元の内容は記録ファイルに残してあります。"
             "\r\n/w/c.txt\r\n　記録ファイル：/j/entry-1\r\n"
             "　理由：ファイルが削除されたか、別のファイルに置き換えられています"
             "\r\n　記録ファイル：/j/entry-2\r\n　理由：記録ファイルが壊れています"
             "\r\n/w/d.txt\r\n　記録ファイル：/j/entry-3\r\n"
             "　理由：ファイルの書き込みに失敗しました (No space left on device)"));
}

TEST_F(JournalTest, AtStartTheHostShowsWhatWasRecoveredAndNothingWhenThereWasNothing) {
    // With nothing in the journal, nothing is shown.
    EXPECT_TRUE(RecoverJournalAtStart(host, journal).Empty());
    EXPECT_TRUE(host.messages.empty());

    WriteFile(dir / "a.txt", "old");
    (void)LeftEntry(dir / "a.txt", "n");
    WriteFile(dir / "a.txt", "nld");  // killed before the cut
    const JournalRecoveryReport report = RecoverJournalAtStart(host, journal);
    EXPECT_EQ(report.restored, std::vector<std::string>{dir / "a.txt"});
    EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
    // One message is shown: the restored heading, the file after a CRLF, and then "|" followed by
    // a second text, as the host records it.
    EXPECT_EQ(
        host.messages,
        std::vector<std::string>{
            Sjis("前回の置換が途中で中断されていたため、次のファイルを元の内容に戻しました。") +
            "\r\n" + dir / "a.txt" + "|" + Sjis("置換の復元")});
}

TEST_F(JournalTest, FileThatCannotBeJournaledStopsTheRunBeforeItIsTouched) {
    Define("foo>baz");
    const std::string big = "foo" + std::string(5000, '.');
    const struct {
        const char* what;
        std::string folder;  // relative to dir
        rlim_t sizeLimit;
    } cases[] = {
        // Root may write anywhere, but not below a plain file.
        {"folder cannot be made", "plain/kavex/journal", RLIM_INFINITY},
        // The entry (the old 5003 bytes and more) does not fit, the new content would.
        {"disk full", "state", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The plain file is recreated each round so that the first case's folder can never be made
        // below it.
        WriteFile(dir / "plain", "");
        journal.folder = dir / c.folder;
        WriteFile(dir / "a.txt", big);
        ASSERT_TRUE(platform::SetReadOnly(dir / "a.txt", true));
        WriteFile(dir / "b.txt", "foo");
        const test::FileState before = test::StateOf(dir / "a.txt");
        // ctime changes with any write or chmod, so an unchanged ctime after the run shows the
        // read-only file was never made writable.
        struct stat statusBefore {};
        ASSERT_EQ(::stat((dir / "a.txt").c_str(), &statusBefore), 0);
        host.targets = {dir / "a.txt", dir / "b.txt"};
        host.messages.clear();
        host.log.clear();
        {
            test::FileSizeLimit limit(c.sizeLimit);
            EXPECT_EQ(Run(), RunOutcome::StoppedOnFileError);
        }
        EXPECT_EQ(test::StateOf(dir / "a.txt"), before);
        struct stat statusAfter {};
        ASSERT_EQ(::stat((dir / "a.txt").c_str(), &statusAfter), 0);
        EXPECT_EQ(statusAfter.st_ctim.tv_nsec, statusBefore.st_ctim.tv_nsec);  // not even chmod
        EXPECT_EQ(ReadFile(dir / "b.txt"), "foo");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_TRUE(host.messages[0].starts_with(
            Sjis("ファイルの元の内容を保存できないため、置換を中止しました。\r\n") + dir / "a.txt"))
            << host.messages[0];
        EXPECT_EQ(host.LogLines().size(), 4u);  // no line for the file
        // A temporary cut short by the size limit must also be removed.
        EXPECT_TRUE(JournalNames().empty());    // no torn temporary left behind
        ASSERT_TRUE(platform::SetReadOnly(dir / "a.txt", false));
    }
}

TEST_F(JournalTest, FileChangedBetweenReadAndWriteIsNotOverwritten) {
    Define("foo>baz");
    WriteFile(dir / "a.txt", "foo 1");
    host.targets = {dir / "a.txt"};
    // After the pass has read the file (at its first write step, the journal entry), another
    // program that ignores our lock rewrites it.
    bool changed = false;
    // The hook runs before each write step; std::exchange makes it act only on the first call, the
    // journal entry. By then the pass has read "foo 1", and the file now holds "foo 22", which has
    // a different length and content.
    journal.beforeEachWrite = [this, &changed] {
        if (std::exchange(changed, true)) return;
        const int fd = ::open((dir / "a.txt").c_str(), O_WRONLY | O_TRUNC);
        EXPECT_EQ(::write(fd, "foo 22", 6), 6);
        ::close(fd);
    };
    // The pass refuses the changed file, so the run finishes with failures, the other program's
    // bytes stay, and the entry is removed.
    EXPECT_EQ(Run(), RunOutcome::CompletedWithFailures);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "foo 22");
    EXPECT_EQ(host.LogLines().back(), "[foo]>[baz]");
    EXPECT_EQ(host.LogLines().at(4), Sjis("[a.txt]：オープン(書き込み時)に失敗"));
    EXPECT_TRUE(JournalNames().empty());
}

TEST_F(JournalTest, ReadOnlyFileReplacedBetweenReadAndWriteLeavesTheNewFileAsItIs) {
    Define("foo>baz");
    WriteFile(dir / "a.txt", "foo");
    ASSERT_TRUE(platform::SetReadOnly(dir / "a.txt", true));
    host.targets = {dir / "a.txt"};
    bool replaced = false;
    // At the first write step an editor's file is renamed over a.txt, so the name now points at a
    // different, writable inode.
    journal.beforeEachWrite = [this, &replaced] {
        if (std::exchange(replaced, true)) return;
        WriteFile(dir / "new.txt", "foo from an editor");
        ASSERT_EQ(::rename((dir / "new.txt").c_str(), (dir / "a.txt").c_str()), 0);
    };
    // probe.txt is written the same way to get the mode a freshly written file has. An equal mode
    // on a.txt afterwards shows that the pass did not make the replacing file read-only.
    const test::FileState before = [this] {
        WriteFile(dir / "probe.txt", "foo from an editor");
        return test::StateOf(dir / "probe.txt");
    }();
    EXPECT_EQ(Run(), RunOutcome::CompletedWithFailures);
    const test::FileState after = test::StateOf(dir / "a.txt");
    // The replacing file keeps "foo from an editor": its foo was not rewritten.
    EXPECT_EQ(after.content, before.content);
    EXPECT_EQ(after.mode, before.mode);  // still writable
    EXPECT_EQ(host.LogLines().at(4), Sjis("[a.txt]：オープン(書き込み時)に失敗"));
}

}  // namespace
}  // namespace kavex
