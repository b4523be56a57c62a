// The report of a file read in pieces whose runs of replacements go to the temporary folder: the
// same log, byte for byte, as with every run held in memory; and a temporary folder that cannot
// take them stops the run at that file before a byte of it changes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "JournalFixture.h"
#include "engine/SystemTexts.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::WriteFile;

constexpr std::size_t kPiece = 4096;  // files over 8 pieces (32 KiB) go in pieces

class BigReportTest : public test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        journal.pieceSize = kPiece;
        // Forty definitions; the file draws one word after another, so that nearly every
        // replacement begins a run of its own.
        std::string definitions;
        for (int i = 0; i < 40; ++i) {
            definitions += "w" + std::to_string(i) + "q>R" + std::to_string(i) + "\n";
        }
        Define(definitions);
        std::mt19937 random(4);
        while (content.size() < 40 * kPiece) {
            content += "w" + std::to_string(random() % 40) + "q ";
            if (random() % 9 == 0) content += "\x82\xA0 ";  // a double-byte character between
        }
        file = dir / "big.txt";
    }

    // The run's log and the file after it, with the runs kept within `budget` bytes.
    std::pair<std::string, std::string> RunWithBudget(std::size_t budget) {
        WriteFile(file, content);
        host.targets = {file};
        host.log.clear();
        journal.detailBudget = budget;
        EXPECT_EQ(Run(), RunOutcome::Completed)
            << (host.messages.empty() ? "" : host.messages.back());
        return {host.log, ReadFile(file)};
    }

    std::string content;
    std::string file;
};

TEST_F(BigReportTest, ReportAcrossTheSpillIsTheReportHeldInMemory) {
    const auto [heldLog, heldFile] = RunWithBudget(std::size_t{1} << 30);
    const auto [spilledLog, spilledFile] = RunWithBudget(64);
    EXPECT_EQ(spilledFile, heldFile);
    EXPECT_NE(heldFile, content);
    // Every word is replaced: one detail line each, besides the header and status lines.
    const std::size_t words =
        static_cast<std::size_t>(std::count(content.begin(), content.end(), 'q'));
    EXPECT_EQ(host.LogLines().size(), words + 5);
    EXPECT_TRUE(spilledLog == heldLog) << "the logs differ";
}

// A temporary folder that is missing: the run stops at the file, which keeps every byte, says why,
// and gives the file no line.
TEST_F(BigReportTest, SpillThatFailsStopsTheRunBeforeTheFileChanges) {
    const test::ScopedEnvironment tmp("TMPDIR", (dir / "missing").c_str());
    WriteFile(file, content);
    host.targets = {file};
    journal.detailBudget = 64;
    EXPECT_EQ(Run(), RunOutcome::StoppedOnFileError);
    EXPECT_EQ(ReadFile(file), content);
    const SystemTexts texts(platform::ProcessCodePage());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], texts.detailKeepFailed + file + " (" + std::strerror(ENOENT) +
                                    ")|" + texts.captionError);
    EXPECT_EQ(host.log.find("[big.txt]"), std::string::npos) << host.log;
    EXPECT_TRUE(JournalNames().empty());
}

// A temporary folder that is full (a small file system of its own, mounted in a private mount
// namespace of a child: as root only, else skipped) stops the run the same way.
TEST_F(BigReportTest, FullTemporaryFolderStopsTheRunBeforeTheFileChanges) {
    const std::string small = dir / "small";
    test::MakeFolder(small);
    const int status = test::OnSmallFileSystemInChild(small, "size=8k,mode=0700", [&] {
        const test::ScopedEnvironment tmp("TMPDIR", small.c_str());
        WriteFile(file, content);
        host.targets = {file};
        journal.detailBudget = 64;
        EXPECT_EQ(Run(), RunOutcome::StoppedOnFileError);
        EXPECT_EQ(ReadFile(file), content);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_NE(host.messages[0].find(std::strerror(ENOSPC)), std::string::npos);
    });
    if (status == test::kNoSmallFileSystem) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(status, 0) << "see the child's failures above";
}

}  // namespace
}  // namespace kavex
