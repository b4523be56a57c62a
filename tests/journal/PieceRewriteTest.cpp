// Files too big to hold go in pieces: read and scanned piece by piece, journaled from their first
// replacement on, rewritten piece by piece. What that gives must be what the whole-file way gives,
// byte for byte, files and log alike; a cancel or a failing write inside such a file leaves it
// whole.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "JournalFixture.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::WriteFile;

constexpr std::size_t kPiece = 4096;  // files over 8 pieces (32 KiB) go in pieces

class PieceRewriteTest : public test::JournalFixture {
protected:
    // Runs with files held whole or in pieces; returns each target's new content.
    std::map<std::string, std::string> RunWith(std::size_t pieceSize, RunOutcome expected) {
        journal.pieceSize = pieceSize;
        host.log.clear();
        EXPECT_EQ(Run(), expected) << (host.messages.empty() ? "" : host.messages.back());
        std::map<std::string, std::string> contents;
        for (const std::string& path : host.targets) contents[path] = ReadFile(path);
        return contents;
    }

    void MakeTargets(const std::map<std::string, std::string>& contents) {
        host.targets.clear();
        for (const auto& [name, content] : contents) {
            WriteFile(dir / name, content);
            host.targets.push_back(dir / name);
        }
    }
};

// Bytes that make Shift_JIS characters (lead bytes that are also trail bytes among them), ASCII,
// and the search texts' own bytes.
std::string RandomText(std::mt19937& random, std::size_t length,
                       const std::vector<std::string>& searches) {
    static const std::string kBytes = "ab \x81\x83\x41\x5c\xe0\x40";
    std::string text;
    while (text.size() < length) {
        const auto pick = std::uniform_int_distribution<std::size_t>(0, 9)(random);
        if (pick < 2) {
            text += searches[pick % searches.size()];
        } else {
            text +=
                kBytes[std::uniform_int_distribution<std::size_t>(0, kBytes.size() - 1)(random)];
        }
    }
    return text;
}

TEST_F(PieceRewriteTest, InPiecesGivesWhatTheWholeFileGives) {
    std::mt19937 random(12);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A longer earlier-defined text before its prefix, a lead byte that ends a search text,
        // growing, shrinking and vanishing replacements.
        const std::vector<std::string> searches = {"ab\x81", "a", "\x83\x41", "b @", "ab"};
        Define("ab\x81>XYZW\na>aa\n\x83\x41>\nb @>B\nab>-\n");
        std::map<std::string, std::string> contents;
        for (int file = 0; file < 4; ++file) {
            const auto length =
                std::uniform_int_distribution<std::size_t>(8 * kPiece + 1, 30 * kPiece)(random);
            std::string text = RandomText(random, length, searches);
            if (file == 2) text.replace(0, length - 100, length - 100, 'Z');  // a late first match
            if (file == 3) text.insert(length / 2, 1, '\0');  // the rest is left as it is
            contents["f" + std::to_string(file) + ".bin"] = text;
        }
        MakeTargets(contents);
        const std::map<std::string, std::string> whole =
            RunWith(kStreamPieceSize, RunOutcome::Completed);
        const std::string wholeLog = host.log;
        MakeTargets(contents);
        // Every other round what the scan keeps of the replacements goes through temporary files.
        journal.detailBudget = round % 2 == 0 ? MatchRuns::kDefaultBudget : 16;
        const std::map<std::string, std::string> inPieces = RunWith(kPiece, RunOutcome::Completed);
        // Compared whole: the files are too long to print.
        EXPECT_TRUE(inPieces == whole);
        EXPECT_TRUE(host.log == wholeLog);
        EXPECT_TRUE(whole.at(dir / "f0.bin") != contents.at("f0.bin"));
        EXPECT_TRUE(JournalNames().empty());
        if (HasFailure()) return;
    }
}

TEST_F(PieceRewriteTest, CancelWhileTheFileIsWrittenPutsItBackWhole) {
    Define("a>aa\n");
    const std::string old(20 * kPiece, 'a');  // 20 pieces read, then 20 written
    MakeTargets({{"big.txt", old}});
    int writes = 0;
    journal.beforeEachWrite = [&] { ++writes; };
    host.cancelWhen = [](int check) { return check == 25; };  // the fifth piece written
    (void)RunWith(kPiece, RunOutcome::Cancelled);
    EXPECT_GT(writes, 30);  // the file was written to before the cancel
    EXPECT_EQ(ReadFile(dir / "big.txt"), old);
    EXPECT_TRUE(JournalNames().empty());
}

TEST_F(PieceRewriteTest, CancelWhileTheFileIsReadWritesNothing) {
    Define("a>aa\n");
    const std::string old(20 * kPiece, 'a');
    MakeTargets({{"big.txt", old}});
    host.cancelWhen = [](int check) { return check == 5; };
    (void)RunWith(kPiece, RunOutcome::Cancelled);
    EXPECT_EQ(ReadFile(dir / "big.txt"), old);
    EXPECT_TRUE(JournalNames().empty());
}

TEST_F(PieceRewriteTest, WriteFailingHalfWayRestoresTheFileFromTheJournal) {
    Define("a>aa\n");
    const std::string old = std::string(70000, 'a') + std::string("\0rest", 5);
    MakeTargets({{"a.txt", old}, {"b.txt", "a"}});
    {
        test::FileSizeLimit limit(100000);  // the entry fits, the new 140005 bytes do not
        (void)RunWith(kPiece, RunOutcome::StoppedOnFileError);
    }
    EXPECT_EQ(ReadFile(dir / "a.txt"), old);
    EXPECT_EQ(ReadFile(dir / "b.txt"), "a");
    EXPECT_TRUE(JournalNames().empty());
}

TEST_F(PieceRewriteTest, FileWithoutMatchIsNeverWrittenNorJournaled) {
    Define("zzz>y\n");
    const std::string old(20 * kPiece, 'a');
    MakeTargets({{"big.txt", old}});
    int writes = 0;
    journal.beforeEachWrite = [&] { ++writes; };
    (void)RunWith(kPiece, RunOutcome::Completed);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(ReadFile(dir / "big.txt"), old);
}

}  // namespace
}  // namespace kavex
