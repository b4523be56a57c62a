// A file that another program changes from the moment the data pass starts reading it to the end of
// its rewrite is not written: the pass's copy is stale, and the other program's change wins. The
// test changes the file at a chosen read (the cancel check after each piece read) or between the
// read and the write (at the first write step, the journal entry).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "JournalFixture.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::Sjis;
using test::WriteFile;

// Three pieces of the pass's reads (10240 bytes each) and some.
const std::string kOld = "foo" + std::string(30000, '.');

void Overwrite(const std::string& path, std::int64_t offset, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void SetModifiedTime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// File times come from a clock that moves in ticks of a few milliseconds: waits for the next tick,
// so that a change made now has a change time no earlier change had.
void WaitForTheNextClockTick(const std::string& folder) {
    const std::string probe = folder + "/tick-probe";
    WriteFile(probe, "");
    struct stat first {};
    ASSERT_EQ(::stat(probe.c_str(), &first), 0);
    for (struct stat now = first; now.st_ctim.tv_sec == first.st_ctim.tv_sec &&
                                  now.st_ctim.tv_nsec == first.st_ctim.tv_nsec;) {
        ASSERT_EQ(::chmod(probe.c_str(), 0600), 0);
        ASSERT_EQ(::stat(probe.c_str(), &now), 0);
    }
    ::unlink(probe.c_str());
}

class ChangeDuringReadTest : public test::JournalFixture {};

TEST_F(ChangeDuringReadTest, FileChangedByAnotherProgramDuringItsReadOrBeforeItsWriteIsLeftAsIs) {
    const struct {
        const char* what;
        bool atARead;  // at the check after the first piece read, else at the first write step
        std::function<void(const std::string&)> change;
        std::string expected;  // what the other program left
    } cases[] = {
        {"bytes already read changed, same length", true,
         [](const std::string& path) { Overwrite(path, 0, "xyz"); },
         "xyz" + std::string(30000, '.')},
        {"bytes already read changed and the modification time put back", true,
         [](const std::string& path) {
             Overwrite(path, 0, "xyz");
             SetModifiedTime(path, 1000000000);
         },
         "xyz" + std::string(30000, '.')},
        {"bytes not read yet changed", true,
         [](const std::string& path) { Overwrite(path, 30000, "foo"); },
         "foo" + std::string(29997, '.') + "foo"},
        {"grown", true,
         [](const std::string& path) {
             Overwrite(path, static_cast<std::int64_t>(kOld.size()), " and more");
         },
         kOld + " and more"},
        {"mode changed between the read and the write", false,
         [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0640), 0); }, kOld},
    };
    Define("foo>baz");
    const std::string path = dir / "a.txt";
    host.targets = {path};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, kOld);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        SetModifiedTime(path, 1000000000);
        WaitForTheNextClockTick(dir.Path());
        bool changed = false;
        const auto changeOnce = [&] {
            if (!std::exchange(changed, true)) c.change(path);
        };
        host.cancelWhen = [&](int) {
            if (c.atARead) changeOnce();
            return false;
        };
        journal.beforeEachWrite = [&] {
            if (!c.atARead) changeOnce();
        };
        host.log.clear();
        EXPECT_EQ(Run(), RunOutcome::CompletedWithFailures);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(ReadFile(path) == c.expected) << ReadFile(path).substr(0, 10);
        EXPECT_EQ(host.LogLines().at(4), Sjis("[a.txt]：オープン(書き込み時)に失敗"));
        EXPECT_TRUE(JournalNames().empty());
    }
}

TEST_F(ChangeDuringReadTest, ReadOnlyFileUnchangedIsRewrittenAndStaysReadOnly) {
    // The pass's own change of the read-only attribute is not taken for another program's.
    Define("foo>baz");
    const std::string path = dir / "a.txt";
    WriteFile(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    host.targets = {path};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(path), "baz" + std::string(30000, '.'));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
}

}  // namespace
}  // namespace kavex
