// Recovery puts a file back only when it holds what an interrupted rewrite leaves: a rewrite that
// had finished keeps its new bytes and its entry is never applied again, even when the run could
// not remove it (which the run says at once).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "JournalFixture.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::Sjis;
using test::WriteFile;

class RecoveryStateTest : public test::JournalFixture {};

TEST_F(RecoveryStateTest, FinishedRewriteKeepsItsNewBytesAndItsEntryGoes) {
    // Killed after the rewrite, before the read-only attribute was back and the entry removed.
    const std::string path = dir / "a.txt";
    const std::string old = "foo " + std::string(9000, '.');
    const std::string replaced = "bazz " + std::string(9000, '.');
    WriteFile(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    {
        const platform::Result<FileIdentity> identity = IdentityOf(path);
        ASSERT_TRUE(identity.Ok());
        Journal writer(journal);
        const platform::Result<JournalEntry> written =
            writer.Record(path, *identity, old, replaced);
        ASSERT_EQ(written.Code(), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    WriteFile(path, replaced);

    const JournalRecoveryReport report = RecoverJournal(journal);
    EXPECT_TRUE(report.Empty());
    EXPECT_EQ(report.finished, std::vector<std::string>{path});
    EXPECT_EQ(ReadFile(path), replaced);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_TRUE(JournalNames().empty());
}

TEST_F(RecoveryStateTest, EntryThatCannotBeRemovedStopsTheRunAndTheNextStartKeepsTheNewBytes) {
    Define("foo>bazz");
    const std::string path = dir / "a.txt";
    WriteFile(path, "foo and foo");
    WriteFile(dir / "b.txt", "foo");
    host.targets = {path, dir / "b.txt"};
    // At the removal of the batch's entry, something has put a folder where the entry was. The
    // steps before: the entry of both files (written, then named), then each file's piece and
    // close (the new bytes are longer: nothing to cut).
    int steps = 0;
    std::string moved;
    journal.beforeEachWrite = [&] {
        if (++steps != 7) return;
        const std::vector<std::string> names = JournalNames();
        ASSERT_EQ(names.size(), 1u);
        const std::string entry = journal.folder + "/" + names[0];
        moved = dir / "moved-entry";
        ASSERT_EQ(::rename(entry.c_str(), moved.c_str()), 0);
        test::MakeFolder(entry + "/inside");
    };
    EXPECT_EQ(Run(), RunOutcome::StoppedOnFileError);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(ReadFile(path), "bazz and bazz");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "bazz");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].starts_with(
        Sjis("記録ファイルを削除できないため、置換を中止しました。\r\n") + dir / "b.txt" + "\r\n" +
        Sjis("　記録ファイル：") + journal.folder + "/"))
        << host.messages[0];

    // The entry back in its place, as if the removal had failed for any other reason.
    const std::string entry = journal.folder + "/" + JournalNames().at(0);
    std::filesystem::remove_all(entry);
    ASSERT_EQ(::rename(moved.c_str(), entry.c_str()), 0);
    const JournalRecoveryReport report = RecoverJournal(journal);
    EXPECT_TRUE(report.Empty());
    EXPECT_EQ(ReadFile(path), "bazz and bazz");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "bazz");
    EXPECT_TRUE(JournalNames().empty());
}

TEST_F(RecoveryStateTest, HugeFileNamedLikeAnEntryIsReportedWithoutBeingReadWhole) {
    // 64 GiB, sparse: recovery that read an entry into memory whole would run out of it.
    test::MakeFolder(journal.folder);
    const std::string entry = journal.folder + "/entry-huge";
    const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "KAVEXJNL", 8, 0), 8);
    ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
    ::close(fd);
    const JournalRecoveryReport report = RecoverJournal(journal);
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].entryPath, entry);
    EXPECT_EQ(report.kept[0].reason, KeptReason::Damaged);
    EXPECT_TRUE(platform::EntryExists(entry));
}

}  // namespace
}  // namespace kavex
