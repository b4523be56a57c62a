// Entries someone else could have written are never read: a journal folder (or a folder above it)
// that another user owns or may write to is refused by recovery and by a run, and an entry that is
// not a private file of the running user is left alone. The other user is "nobody", in a forked
// child, since root passes every permission test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "JournalFixture.h"
#include "engine/JournalFolder.h"
#include "engine/SystemTexts.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::Sjis;
using test::WriteFile;

// The victim holds what an interrupted rewrite from the planted bytes to "root's" leaves, so a
// recovery that read the planted entry would write the planted bytes into it.
constexpr std::string_view kPlantedBytes = "planted bytes";
constexpr std::string_view kPlantedNewBytes = "root's";
const std::string kVictimContent =
    std::string(kPlantedNewBytes) + std::string(kPlantedBytes.substr(kPlantedNewBytes.size()));

class JournalTrustTest : public test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        // "nobody" may pass through the test's folder and read the victim, as in a home folder.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        victim = dir / "victim.txt";
        WriteFile(victim, kVictimContent);
        ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    }

    // The bytes of an entry that would write kPlantedBytes and mode 04777 into the victim.
    std::string PlantedEntry() {
        JournalSettings scratch;
        scratch.folder = dir / "scratch";
        const platform::Result<FileIdentity> found = IdentityOf(victim);
        EXPECT_TRUE(found.Ok());
        FileIdentity identity = found.ValueOr({});
        identity.mode = 04777;
        Journal writer(scratch);
        const platform::Result<JournalEntry> written =
            writer.Record(victim, identity, kPlantedBytes, kPlantedNewBytes);
        EXPECT_EQ(written.Code(), 0);
        if (!written) return {};
        const std::string bytes = ReadFile(written->Path());
        ::unlink(written->Path().c_str());
        return bytes;
    }

    // "nobody" writes the entry into the journal folder, making the folders it may make.
    bool PlantAsNobody(const std::string& bytes) {
        return test::AsNobody([&] {
            for (const std::string& folder : {dir / "state/kavex", journal.folder}) {
                if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
            }
            const std::string entry = journal.folder + "/entry-planted";
            const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) return false;
            const bool written =
                ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            return ::close(fd) == 0 && written;
        });
    }

    void ExpectVictimUntouched() {
        EXPECT_EQ(ReadFile(victim), kVictimContent);
        struct stat status {};
        ASSERT_EQ(::stat(victim.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
    }

    std::string victim;
};

TEST_F(JournalTrustTest, FolderAnotherUserCouldWriteIntoIsRefusedByRecoveryAndByARun) {
    const struct {
        const char* what;
        std::function<void(const std::string& state)> prepare;  // before "nobody" plants
        std::string refused;                                    // relative to dir
        FolderDistrust reason;
        std::string reasonText;
    } cases[] = {
        {"journal folder writable by all",
         [](const std::string& state) {
             test::MakeFolder(state + "/kavex/journal");
             ASSERT_EQ(::chmod((state + "/kavex/journal").c_str(), 0777), 0);
         },
         "state/kavex/journal", FolderDistrust::WritableByOthers,
         "グループまたは他のユーザーが書き込めます"},
        {"journal folder owned by another user (as under sudo -E)",
         [](const std::string& state) {
             test::MakeFolder(state + "/kavex/journal");
             ASSERT_EQ(
                 ::chown((state + "/kavex/journal").c_str(), test::NobodyUid(), test::NobodyGid()),
                 0);
         },
         "state/kavex/journal", FolderDistrust::OwnedByAnother,
         "所有者が実行中のユーザーではありません"},
        {"a folder above it writable by all: another user made the journal folder",
         [](const std::string& state) {
             test::MakeFolder(state + "/kavex");
             ASSERT_EQ(::chmod((state + "/kavex").c_str(), 0777), 0);
         },
         "state/kavex", FolderDistrust::WritableByOthers,
         "グループまたは他のユーザーが書き込めます"},
        {"the state home owned by another user",
         [](const std::string& state) {
             test::MakeFolder(state);
             ASSERT_EQ(::chown(state.c_str(), test::NobodyUid(), test::NobodyGid()), 0);
         },
         "state", FolderDistrust::OwnedByAnother, "所有者が実行中のユーザーではありません"},
    };
    const std::string planted = PlantedEntry();
    const SystemTexts texts(platform::ProcessCodePage());
    Define("own>OWN");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "state");
        c.prepare(dir / "state");
        ASSERT_TRUE(PlantAsNobody(planted));

        const JournalRecoveryReport report = RecoverJournal(journal);
        EXPECT_TRUE(report.restored.empty());
        EXPECT_TRUE(report.kept.empty());
        ASSERT_TRUE(report.folderProblem.has_value());
        EXPECT_EQ(report.folderProblem->folder, dir / c.refused);
        EXPECT_EQ(report.folderProblem->reason, c.reason);
        ExpectVictimUntouched();
        EXPECT_EQ(JournalNames(), std::vector<std::string>{"entry-planted"});
        const std::string message = Sjis(
                                        "次の記録フォルダーは安全に使えないため、使用しません。置換"
                                        "は開始されません。\r\n") +
                                    dir / c.refused + "\r\n" + Sjis("　理由：" + c.reasonText);
        EXPECT_EQ(RecoveryMessage(report, texts), message);

        // A run refuses to start with the same message, before anything changes.
        host.targets = {victim};
        host.messages.clear();
        EXPECT_EQ(Run(), RunOutcome::EndedBeforeStart);
        EXPECT_EQ(host.messages, std::vector<std::string>{message + "|" + Sjis("エラー")});
        ExpectVictimUntouched();
        EXPECT_EQ(JournalNames(), std::vector<std::string>{"entry-planted"});
    }
}

TEST_F(JournalTrustTest, EntryThatIsNotAPrivateFileOfTheUserIsLeftUnread) {
    const std::string planted = PlantedEntry();
    const std::string entry = journal.folder + "/entry-planted";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"owned by another user",
         [&] {
             WriteFile(entry, planted);
             ASSERT_EQ(::chmod(entry.c_str(), 0600), 0);
             ASSERT_EQ(::chown(entry.c_str(), test::NobodyUid(), test::NobodyGid()), 0);
         }},
        {"readable by others",
         [&] {
             WriteFile(entry, planted);
             ASSERT_EQ(::chmod(entry.c_str(), 0644), 0);
         }},
        {"a symbolic link to an entry elsewhere",
         [&] {
             WriteFile(dir / "elsewhere", planted);
             ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0600), 0);
             ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), entry.c_str()), 0);
         }},
        {"a FIFO (never opened so that it blocks)",
         [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::MakeFolder(journal.folder);
        ASSERT_EQ(::chmod(journal.folder.c_str(), 0700), 0);
        c.plant();
        const JournalRecoveryReport report = RecoverJournal(journal);
        EXPECT_TRUE(report.restored.empty());
        EXPECT_FALSE(report.folderProblem.has_value());
        ASSERT_EQ(report.kept.size(), 1u);
        EXPECT_EQ(report.kept[0].entryPath, entry);
        EXPECT_EQ(report.kept[0].reason, KeptReason::NotPrivate);
        ExpectVictimUntouched();
        EXPECT_TRUE(platform::EntryExists(entry));
        ::unlink(entry.c_str());
    }
}

TEST_F(JournalTrustTest, JournalFolderThatCannotBeListedIsReported) {
    // "nobody" owns its journal folder but has taken its own read permission away.
    ASSERT_EQ(::chown(dir.Path().c_str(), test::NobodyUid(), test::NobodyGid()), 0);
    ASSERT_TRUE(test::AsNobody([this] {
        test::MakeFolder(journal.folder);
        if (::chmod(journal.folder.c_str(), 0300) != 0) return false;
        const JournalRecoveryReport report = RecoverJournal(journal);
        return report.folderProblem && report.folderProblem->folder == journal.folder &&
               report.folderProblem->reason == FolderDistrust::Unreadable &&
               report.folderProblem->error == EACCES;
    }));
    // A journal folder that does not exist yet is no problem.
    std::filesystem::remove_all(dir / "state");
    EXPECT_TRUE(RecoverJournal(journal).Empty());
}

}  // namespace
}  // namespace kavex
