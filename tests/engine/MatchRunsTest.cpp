// The runs of replacements of a scan: the same runs back, in order, whether they stayed in memory
// or went to the temporary folder; a temporary folder that is missing or full is an error of the
// runs, never runs silently lost.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <vector>

#include "engine/MatchRuns.h"
#include "support/TestSupport.h"

namespace kavex {
namespace {

// Runs with definitions and counts of every size the encoding takes, no two neighbours alike.
std::vector<MatchRun> MixedRuns(std::size_t count) {
    std::mt19937_64 random(5);
    std::vector<MatchRun> runs;
    while (runs.size() < count) {
        const auto definition = static_cast<std::uint32_t>(random() >> (random() % 64));
        const std::uint64_t runCount = 1 + (random() >> (random() % 64 | 1));
        if (!runs.empty() && runs.back().definition == definition) continue;
        runs.push_back({definition, runCount});
    }
    return runs;
}

TEST(MatchRunsTest, RunsComeBackInOrderInMemoryAndAcrossTheSpill) {
    const std::vector<MatchRun> expected = MixedRuns(20'000);
    for (const std::size_t budget : {std::size_t{1} << 30, std::size_t{64}, std::size_t{1}}) {
        MatchRuns runs(budget);
        for (const MatchRun& run : expected) runs.Add(run);
        EXPECT_EQ(runs.Error(), 0) << budget;
        EXPECT_EQ(runs.Spilled(), budget < (std::size_t{1} << 30)) << budget;
        EXPECT_EQ(runs.ToVector(), expected) << budget;
        // Memory stays near the budget whatever the runs.
        EXPECT_LE(runs.HeldBytes(), std::max<std::size_t>(2 * budget, 64)) << budget;
    }
}

// Replacements one at a time make runs of the same definition; a visitor that stops gets no more.
TEST(MatchRunsTest, RepeatsMergeAndAVisitorMayStop) {
    MatchRuns runs(4);
    for (const std::uint32_t definition : {7u, 7u, 300u, 7u, 7u, 7u, 0u}) runs.Add(definition);
    runs.Add(MatchRun{0, 5});
    runs.Add(MatchRun{9, 0});  // nothing
    EXPECT_EQ(runs, (std::vector<MatchRun>{{7, 2}, {300, 1}, {7, 3}, {0, 6}}));
    std::size_t visits = 0;
    EXPECT_EQ(runs.ForEachChunk([&](std::span<const MatchRun>) { return ++visits, false; }), 0);
    EXPECT_EQ(visits, 1u);
    EXPECT_TRUE(MatchRuns().empty());
}

TEST(MatchRunsTest, MissingTemporaryFolderIsAnError) {
    test::TempDir dir;
    const test::ScopedEnvironment tmp("TMPDIR", (dir / "missing").c_str());
    MatchRuns runs(16);
    for (std::uint32_t i = 0; i < 100; ++i) runs.Add(i);
    EXPECT_EQ(runs.Error(), ENOENT);
    EXPECT_NE(runs.ForEachChunk([](std::span<const MatchRun>) { return true; }), 0);
}

// A temporary folder that takes no more (a file size limit, which holds for root too) is an error
// of the runs. In a child, so that the limit touches nothing else.
TEST(MatchRunsTest, FullTemporaryFolderIsAnError) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        MatchRuns runs(1024);
        for (std::uint32_t i = 0; i < 10'000; ++i) runs.Add(i);
        ::_exit(runs.Error() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kavex
