// The data pass reads and scans files on other threads (the reader, and scanning threads beside
// it), ahead of the rows it rewrites: the rows are still reported once each and in the list's
// order, the host is called from the pass's thread only, a file reached twice is changed once, a
// run that ends at a row writes nothing after it even where later files were read already, and a
// file held open from its read is not written through that descriptor once its path names another.
// Each test runs with the reader scanning alone and with every file scanned beside it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "JournalFixture.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::WriteFile;

// Notes each row the data pass is done with, and every call that comes from another thread.
class ThreadCheckingHost : public test::RecordingHost {
public:
    struct Done {
        std::size_t row;
        TargetStatus status;
        std::int64_t count;
    };
    std::vector<Done> done;
    std::function<bool()> stopWhen = [] { return false; };
    int callsFromOtherThreads = 0;

    void TargetDone(const TargetResult& result) override {
        Check();
        done.push_back({result.row, result.status, result.count});
    }
    [[nodiscard]] bool StopRequested() override {
        Check();
        return stopWhen();
    }
    [[nodiscard]] bool TakeCancelRequest() override {
        Check();
        return RecordingHost::TakeCancelRequest();
    }
    std::int32_t SetProgressPosition(std::int32_t position) override {
        Check();
        return RecordingHost::SetProgressPosition(position);
    }
    void SetProgressStatus(std::string_view text) override {
        Check();
        RecordingHost::SetProgressStatus(text);
    }
    void AppendLog(std::string_view text) override {
        Check();
        RecordingHost::AppendLog(text);
    }

private:
    void Check() {
        if (std::this_thread::get_id() != m_thread) ++callsFromOtherThreads;
    }
    std::thread::id m_thread = std::this_thread::get_id();
};

class ReadAheadTest : public test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        checking.settings = host.settings;
    }
    RunOutcome RunChecking() { return RunReplacement(checking, journal); }
    // Every file scanned by the reader, or each by one of two threads beside it.
    void ScanBeside(std::size_t scanners) {
        journal.scanningThreads = scanners;
        journal.scanEveryFileBeside = true;
    }
    std::string File(std::size_t i) const {
        char name[16];
        std::snprintf(name, sizeof name, "f%03zu.txt", i);
        return dir / name;
    }

    ThreadCheckingHost checking;
};

std::string Repeat(std::string_view text, std::size_t times) {
    std::string repeated;
    for (std::size_t n = 0; n < times; ++n) repeated += text;
    return repeated;
}

// Many small files over several batches, some that cannot be opened and some reached a second time
// through a hard link in a later batch: every row gets its result once, in order, with its count;
// a file reached twice is changed once.
TEST_F(ReadAheadTest, RowsAreReportedOnceInListOrderAcrossBatches) {
    const struct {
        std::size_t batchFiles;
        std::int64_t batchBytes;
        std::size_t scanners;
    } cases[] = {{1, 8 << 20, 0},  {7, 8 << 20, 0},  {256, 8 << 20, 0}, {256, 300, 0},
                 {1, 8 << 20, 2},  {7, 8 << 20, 2},  {256, 8 << 20, 2}, {256, 300, 2}};
    constexpr std::size_t kFiles = 120;
    Define("foo>foo+");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.batchFiles) + " files, " + std::to_string(c.batchBytes) +
                     " bytes a batch, " + std::to_string(c.scanners) + " scanning beside");
        ScanBeside(c.scanners);
        journal.batchFiles = c.batchFiles;
        journal.batchBytes = c.batchBytes;
        checking.targets.clear();
        checking.done.clear();
        std::vector<std::unique_ptr<test::ForeignLock>> locks;
        std::vector<std::string> expected(kFiles);
        for (std::size_t i = 0; i < kFiles; ++i) {
            const std::string path = File(i);
            std::remove(path.c_str());
            checking.targets.push_back(path);
            const std::size_t count = i % 4;
            const std::string filler(i * 7 % 50, '.');
            if (i % 10 == 5) {  // the same file as row i - 5
                ASSERT_EQ(::link(File(i - 5).c_str(), path.c_str()), 0);
                continue;
            }
            WriteFile(path, Repeat("foo ", count) + filler);
            expected[i] = Repeat("foo+ ", count) + filler;
            if (i % 10 == 3) {
                locks.push_back(std::make_unique<test::ForeignLock>(path));
                expected[i] = Repeat("foo ", count) + filler;
            }
        }
        EXPECT_EQ(RunChecking(), RunOutcome::CompletedWithFailures);
        EXPECT_EQ(checking.callsFromOtherThreads, 0);
        ASSERT_EQ(checking.done.size(), kFiles);
        for (std::size_t i = 0; i < kFiles; ++i) {
            SCOPED_TRACE(File(i));
            const ThreadCheckingHost::Done& done = checking.done[i];
            EXPECT_EQ(done.row, i);
            if (i % 10 == 5) {
                EXPECT_EQ(done.status, TargetStatus::VisitedBefore);
                EXPECT_EQ(ReadFile(File(i)), expected[i - 5]);  // not "foo++"
            } else if (i % 10 == 3) {
                EXPECT_EQ(done.status, TargetStatus::ReadOpenFailed);
            } else if (i % 4 == 0) {
                EXPECT_EQ(done.status, TargetStatus::NoMatch);
            } else {
                EXPECT_EQ(done.status, TargetStatus::Replaced);
                EXPECT_EQ(done.count, static_cast<std::int64_t>(i % 4));
            }
            if (i % 10 != 5) {
                EXPECT_EQ(ReadFile(File(i)), expected[i]);
            }
        }
        EXPECT_TRUE(JournalNames().empty());
    }
}

// A cancel at a row's read, a stop asked for after a row's line, and a write that fails all end
// the run at that row in the middle of a batch: the rows before it are written and reported, the
// rows after it, read ahead or not, are neither.
TEST_F(ReadAheadTest, RunEndingAtARowWritesAndReportsNothingAfterIt) {
    constexpr std::size_t kFiles = 20;
    constexpr std::size_t kEnd = 9;  // the third batch of four holds rows 8 to 11
    const std::string growing = "foo>" + std::string(22, '+');
    const std::string old = "foo";
    const std::string changed = std::string(22, '+');
    const std::string big = Repeat("foo", 200);  // 4400 bytes once rewritten
    const struct {
        const char* what;
        std::function<void(ThreadCheckingHost&)> arrange;
        RunOutcome outcome;
        rlim_t sizeLimit;  // 0: none
    } cases[] = {
        {"cancel at the row's read",
         [](ThreadCheckingHost& run) {
             run.cancelWhen = [](int check) { return check == static_cast<int>(kEnd); };
         },
         RunOutcome::Cancelled, 0},
        {"stop asked once the row before is done",
         [](ThreadCheckingHost& run) {
             run.stopWhen = [&run] {
                 return !run.done.empty() && run.done.back().row + 1 >= kEnd;
             };
         },
         RunOutcome::Cancelled, 0},
        {"the row's write fails", [](ThreadCheckingHost&) {}, RunOutcome::StoppedOnFileError,
         4096},
    };
    Define(growing);
    journal.batchFiles = 4;
    for (const std::size_t scanners : {0, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(scanners) +
                         " scanning beside");
            ScanBeside(scanners);
            ThreadCheckingHost run;  // its cancel checks counted from the first
            run.settings = host.settings;
            for (std::size_t i = 0; i < kFiles; ++i) {
                WriteFile(File(i), i == kEnd ? big : old);
                run.targets.push_back(File(i));
            }
            c.arrange(run);
            {
                std::unique_ptr<test::FileSizeLimit> limit;
                if (c.sizeLimit != 0) limit = std::make_unique<test::FileSizeLimit>(c.sizeLimit);
                EXPECT_EQ(RunReplacement(run, journal), c.outcome);
            }
            EXPECT_EQ(run.callsFromOtherThreads, 0);
            ASSERT_EQ(run.done.size(), kEnd);
            for (std::size_t i = 0; i < kEnd; ++i) {
                EXPECT_EQ(run.done[i].row, i);
                EXPECT_EQ(run.done[i].status, TargetStatus::Replaced);
            }
            for (std::size_t i = 0; i < kFiles; ++i) {
                const std::string expected = i < kEnd ? changed : i == kEnd ? big : old;
                EXPECT_EQ(ReadFile(File(i)), expected) << File(i);
            }
        }
    }
}

// A file read and held open for its rewrite whose path names another file by the time of the
// rewrite (moved away, another put in its place): neither is written, and its row gets the write
// open failure, as when the file is opened again for the write; the rows around it are rewritten.
TEST_F(ReadAheadTest, FileSwappedBetweenItsReadAndItsRewriteIsNotWritten) {
    Define("foo>bar");
    for (const std::size_t scanners : {0, 2}) {
        SCOPED_TRACE(std::to_string(scanners) + " scanning beside");
        ScanBeside(scanners);
        checking.targets = {File(0), File(1), File(2)};
        checking.done.clear();
        for (const std::string& path : checking.targets) WriteFile(path, "foo " + path);
        const std::string moved = File(1) + ".moved";
        const std::string other = File(1) + ".other";
        WriteFile(other, "foo other");
        bool swapped = false;
        // The first write step is the batch's journal entry: every file of it is read by then.
        journal.beforeEachWrite = [&] {
            if (std::exchange(swapped, true)) return;
            ASSERT_EQ(std::rename(File(1).c_str(), moved.c_str()), 0);
            ASSERT_EQ(std::rename(other.c_str(), File(1).c_str()), 0);
        };
        EXPECT_EQ(RunChecking(), RunOutcome::CompletedWithFailures);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(ReadFile(moved), "foo " + File(1));
        EXPECT_EQ(ReadFile(File(1)), "foo other");
        EXPECT_EQ(ReadFile(File(0)), "bar " + File(0));
        EXPECT_EQ(ReadFile(File(2)), "bar " + File(2));
        ASSERT_EQ(checking.done.size(), 3u);
        EXPECT_EQ(checking.done[1].status, TargetStatus::WriteOpenFailed);
        EXPECT_EQ(checking.callsFromOtherThreads, 0);
        std::remove(moved.c_str());
    }
}

}  // namespace
}  // namespace kavex
