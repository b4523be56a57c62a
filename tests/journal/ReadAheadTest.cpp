// The data pass reads and scans files on a second thread, ahead of the rows it rewrites: the rows
// are still reported once each and in the list's order, the host is called from the pass's thread
// only, a file reached twice is changed once, and a run that ends at a row writes nothing after it
// even where later files were read already.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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
    } cases[] = {{1, 8 << 20}, {7, 8 << 20}, {256, 8 << 20}, {256, 300}};
    constexpr std::size_t kFiles = 120;
    Define("foo>foo+");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.batchFiles) + " files, " + std::to_string(c.batchBytes) +
                     " bytes a batch");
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        checking.targets.clear();
        checking.done.clear();
        checking.cancelWhen = [](int) { return false; };
        checking.stopWhen = [] { return false; };
        for (std::size_t i = 0; i < kFiles; ++i) {
            WriteFile(File(i), i == kEnd ? big : old);
            checking.targets.push_back(File(i));
        }
        c.arrange(checking);
        {
            std::unique_ptr<test::FileSizeLimit> limit;
            if (c.sizeLimit != 0) limit = std::make_unique<test::FileSizeLimit>(c.sizeLimit);
            EXPECT_EQ(RunChecking(), c.outcome);
        }
        EXPECT_EQ(checking.callsFromOtherThreads, 0);
        ASSERT_EQ(checking.done.size(), kEnd);
        for (std::size_t i = 0; i < kEnd; ++i) {
            EXPECT_EQ(checking.done[i].row, i);
            EXPECT_EQ(checking.done[i].status, TargetStatus::Replaced);
        }
        for (std::size_t i = 0; i < kFiles; ++i) {
            const std::string expected = i < kEnd ? changed : i == kEnd ? big : old;
            EXPECT_EQ(ReadFile(File(i)), expected) << File(i);
        }
    }
}

}  // namespace
}  // namespace kavex
