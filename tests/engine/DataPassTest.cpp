// The data pass: log lines, progress, read-only files, filters, cancel, and never a lost byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "EngineFixture.h"
#include "engine/ReportWriter.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using test::FileSizeLimit;
using test::ForeignLock;
using test::ReadFile;
using test::Sjis;
using test::WriteFile;

// Each test starts from data replacement alone and the single definition foo>baz; tests that need
// other definitions call Define again.
class DataPassTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        host.settings.m_nES2 = 2;  // data only
        Define("foo>baz");
    }
};

// a.txt matches twice, so it gets a count line and two detail lines; b.txt gets only the no-match
// line and keeps its bytes.
TEST_F(DataPassTest, ReportsEachFileAndRewritesTheMatches) {
    WriteFile(dir / "a.txt", "foo bar foo");
    WriteFile(dir / "b.txt", "nothing here");
    host.targets = {dir / "a.txt", dir / "b.txt"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    // The pass heading is expected at index 3, after the run's opening lines.
    EXPECT_EQ(host.LogLines().at(3), Sjis("-----------結果：データの置換-----------"));
    EXPECT_EQ(PassLines(),
              (std::vector<std::string>{Sjis("[a.txt]：2個の文字列を置換"), "[foo]>[baz]",
                                        "[foo]>[baz]", Sjis("[b.txt]：該当文字列なし。")}));
    EXPECT_EQ(ReadFile(dir / "a.txt"), "baz bar baz");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "nothing here");
}

// Each replacement gets its detail line, in order, from the runs the scan keeps; a host that shows
// no detail gets the count alone and no runs.
TEST_F(DataPassTest, DetailLinesComeFromTheRunsAndAreLeftOutWhenNotShown) {
    // Definitions are separated by CRLF, so "foo" is definition 0 and "x" is definition 1.
    Define("foo>baz\r\nx>y");
    host.targets = {dir / "a.txt"};
    for (const bool shows : {true, false}) {
        WriteFile(dir / "a.txt", "foo foo x foo");
        host.log.clear();
        host.replacedRuns.clear();
        host.showsDetail = shows;
        EXPECT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(ReadFile(dir / "a.txt"), "baz baz y baz");
        std::vector<std::string> lines = {Sjis("[a.txt]：4個の文字列を置換")};
        std::vector<MatchRun> runs;
        if (shows) {
            lines.insert(lines.end(), {"[foo]>[baz]", "[foo]>[baz]", "[x]>[y]", "[foo]>[baz]"});
            // Adjacent matches of one definition form a single run: "foo foo x foo" gives foo×2,
            // then x×1, then foo×1.
            runs = {{0, 2}, {1, 1}, {0, 1}};
        }
        EXPECT_EQ(PassLines(), lines) << shows;
        // The host gets one run list for each replaced file; when detail is not shown, that list
        // is empty.
        EXPECT_EQ(host.replacedRuns, std::vector<std::vector<MatchRun>>{runs}) << shows;
    }
}

// A file with more detail lines than one piece holds: the log gets them all, in order, byte for
// byte as one text would give them, but never more than about a piece in one call.
TEST_F(DataPassTest, ManyDetailLinesReachTheLogInPieces) {
    Define("foo>baz\r\nx>yy");
    std::string content;
    std::vector<std::string> details;
    constexpr int kWords = 30'000;
    for (int i = 0; i < kWords; ++i) {
        // One word in seven is "x", so detail lines of both kinds are interleaved throughout the
        // file.
        const bool x = i % 7 == 3;
        content += x ? "x " : "foo ";
        details.emplace_back(x ? "[x]>[yy]" : "[foo]>[baz]");
    }
    WriteFile(dir / "a.txt", content);
    host.targets = {dir / "a.txt"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    std::vector<std::string> lines = {Sjis("[a.txt]：" + std::to_string(kWords) + "個の文字列を置換")};
    lines.insert(lines.end(), details.begin(), details.end());
    EXPECT_EQ(PassLines(), lines);
    // A log longer than four pieces proves the details had to be sent in several appends.
    EXPECT_GT(host.log.size(), 4 * ReportWriter::kDetailPiece);
    // The 16 bytes of slack let a piece end on a whole detail line instead of cutting one.
    EXPECT_LE(host.longestAppend, ReportWriter::kDetailPiece + 16);
}

// A file reached several ways in one run (listed twice, another spelling of its path, a hard link,
// a symbolic link) is rewritten once; the later visits get no line. In UTF-8 as in code page 932.
TEST_F(DataPassTest, AFileReachedSeveralWaysIsRewrittenOnce) {
    for (const bool shiftJis : {true, false}) {
        // The second round switches to a code page without lead bytes, so the expected lines are
        // plain UTF-8 with no Sjis conversion.
        if (!shiftJis) platform::SetProcessCodePage(platform::CodePage::WithoutLeadBytes());
        test::TempDir local;
        Define("foo>foofoo");
        test::MakeFolder(local / "d");
        WriteFile(local / "d/a.txt", "foo");
        ASSERT_EQ(::link((local / "d/a.txt").c_str(), (local / "d/hard.txt").c_str()), 0);
        ASSERT_EQ(::symlink("a.txt", (local / "d/soft.txt").c_str()), 0);
        WriteFile(local / "d/b.txt", "none");
        // There are seven targets: a.txt is reached five ways and b.txt twice, so only three lines
        // may appear, namely a.txt's count line, its detail line and one no-match line for b.txt.
        host.targets = {local / "d/a.txt",    local / "d/./a.txt",  local / "d/a.txt",
                        local / "d/hard.txt", local / "d/soft.txt", local / "d/b.txt",
                        local / "d/b.txt"};
        host.log.clear();
        EXPECT_EQ(Run(), RunOutcome::Completed);
        const std::string none = shiftJis ? Sjis("：該当文字列なし。") : "：該当文字列なし。";
        const std::vector<std::string> lines = PassLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[foo]>[foofoo]"), 1) << shiftJis;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[b.txt]" + none), 1) << shiftJis;
        EXPECT_EQ(lines.size(), 3u) << shiftJis;
        EXPECT_EQ(ReadFile(local / "d/a.txt"), "foofoo");
        // Even with later visits skipped, progress still ends at 100.
        EXPECT_EQ(host.CallsStartingWith("position ").back(), "100");
    }
}

TEST_F(DataPassTest, StatusAndPositionCountEachFileTwice) {
    WriteFile(dir / "a.txt", std::string(100, 'x'));
    host.targets = {dir / "a.txt"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    const auto statuses = host.CallsStartingWith("status ");
    // The file's 100 bytes count twice toward the 200-byte total.
    EXPECT_EQ(statuses.back(), Sjis("データの置換中　File:0/1 Size:100/200B"));
    const auto positions = host.CallsStartingWith("position ");
    // The last two positions, 50 and 100, fit a total of 200 in which each file's bytes are
    // counted twice.
    EXPECT_EQ(std::vector<std::string>(positions.end() - 2, positions.end()),
              (std::vector<std::string>{"50", "100"}));
    EXPECT_EQ(host.CallsStartingWith("cancel? ").size(), 1u);  // one chunk, one check
}

// The read-only flag must survive a rewrite, and an unmatched read-only file must not be touched
// at all.
TEST_F(DataPassTest, ReadOnlyAttributeIsKeptAndUnmatchedFilesAreNotTouched) {
    const struct {
        const char* name;
        std::string content;
        bool readOnly;
        std::string after;
    } cases[] = {
        {"ro-match.txt", "a foo", true, "a baz"},
        {"rw-match.txt", "a foo", false, "a baz"},
        {"ro-none.txt", "a bar", true, "a bar"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.name, c.content);
        if (c.readOnly) {
            ASSERT_TRUE(platform::SetReadOnly(dir / c.name, true));
        }
        host.targets.push_back(dir / c.name);
    }
    struct stat before {};
    ASSERT_EQ(::stat((dir / "ro-none.txt").c_str(), &before), 0);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    for (const auto& c : cases) {
        EXPECT_EQ(ReadFile(dir / c.name), c.after) << c.name;
        EXPECT_EQ(platform::IsReadOnly(dir / c.name), c.readOnly) << c.name;
    }
    struct stat after {};
    ASSERT_EQ(::stat((dir / "ro-none.txt").c_str(), &after), 0);
    // ctime changes with any write or mode change, so an unchanged ctime shows the file was never
    // opened for writing or made writable.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);  // not even its mode was changed
}

TEST_F(DataPassTest, SelectionByKindAndExtension) {
    for (const char* name : {"a.txt", "a.TXT", "noext", "a.exe", "a.c"})
        WriteFile(dir / name, "foo");
    // A folder named like a .txt file is listed as a target; it is never rewritten but still
    // counts as one.
    test::MakeFolder(dir / "folder.txt");
    const struct {
        std::int32_t kind, mode;
        std::string include, exclude;
        std::string changed;  // the names rewritten, in list order
    } cases[] = {
        {0, 0, "", "", "a.TXT a.c a.exe a.txt noext"},
        {1, 0, "", "", "a.TXT a.c a.exe a.txt noext"},
        {2, 0, "", "", ""},
        {0, 1, "txt,", "", "a.txt"},
        {0, 2, "", "exe,dll", "a.TXT a.c a.txt noext"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"a.txt", "a.TXT", "noext", "a.exe", "a.c"})
            WriteFile(dir / name, "foo");
        host.settings.m_nES1 = c.kind;
        host.settings.m_nES3 = c.mode;
        host.settings.m_sES2 = c.include;
        host.settings.m_sES3 = c.exclude;
        host.targets = {dir / "a.TXT", dir / "a.c",        dir / "a.exe",
                        dir / "a.txt", dir / "folder.txt", dir / "noext"};
        // Clearing the calls makes the status count below apply to this case alone.
        host.calls.clear();
        EXPECT_EQ(Run(), RunOutcome::Completed);
        std::string changed;
        for (const char* name : {"a.TXT", "a.c", "a.exe", "a.txt", "noext"}) {
            if (ReadFile(dir / name) == "baz")
                changed += (changed.empty() ? "" : " ") + std::string(name);
        }
        EXPECT_EQ(changed, c.changed) << c.kind << "/" << c.mode;
        // Every target gets its status line, the folder too.
        EXPECT_EQ(host.CallsStartingWith("status " + Sjis("データの置換中　File:4/6")).size(), 1u);
    }
}

TEST_F(DataPassTest, EmptyFileHasNoChunkAndNoCancelCheck) {
    WriteFile(dir / "empty.txt", "");
    host.targets = {dir / "empty.txt"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(PassLines(), (std::vector<std::string>{Sjis("[empty.txt]：該当文字列なし。")}));
    EXPECT_TRUE(host.CallsStartingWith("cancel? ").empty());
}

// The foreign lock makes the read open fail for busy.txt only; free.txt is still processed, so the
// run ends with failures instead of stopping.
TEST_F(DataPassTest, FileInUseGetsTheReadOpenLine) {
    WriteFile(dir / "busy.txt", "foo");
    WriteFile(dir / "free.txt", "foo");
    host.targets = {dir / "busy.txt", dir / "free.txt"};
    ForeignLock lock(dir / "busy.txt");
    EXPECT_EQ(Run(), RunOutcome::CompletedWithFailures);
    EXPECT_EQ(PassLines(),
              (std::vector<std::string>{Sjis("[busy.txt]：オープン(読み込み時)に失敗"),
                                        Sjis("[free.txt]：1個の文字列を置換"), "[foo]>[baz]"}));
    EXPECT_EQ(ReadFile(dir / "busy.txt"), "foo");
}

TEST_F(DataPassTest, FileGoneBeforeTheWriteGetsTheWriteOpenLineAndIsNotRecreated) {
    WriteFile(dir / "a.txt", "foo");
    host.targets = {dir / "a.txt"};
    // While the file is being read, another program moves it away: the write open then fails.
    host.cancelWhen = [this](int) {
        EXPECT_EQ(::rename((dir / "a.txt").c_str(), (dir / "moved.txt").c_str()), 0);
        return false;
    };
    EXPECT_EQ(Run(), RunOutcome::CompletedWithFailures);
    // The failure line is followed by the detail line of the match found during the read.
    EXPECT_EQ(PassLines(), (std::vector<std::string>{Sjis("[a.txt]：オープン(書き込み時)に失敗"),
                                                     "[foo]>[baz]"}));
    EXPECT_FALSE(platform::EntryExists(dir / "a.txt"));
    EXPECT_EQ(ReadFile(dir / "moved.txt"), "foo");
}

TEST_F(DataPassTest, BytesAfterTheFirstNulAreKeptBehindTheNewContent) {
    // The explicit length of 12 keeps the bytes after the NUL; only "foo" before the NUL is
    // searched and replaced.
    const std::string content("foo\0foo tail", 12);
    WriteFile(dir / "nul.bin", content);
    host.targets = {dir / "nul.bin"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(dir / "nul.bin"), std::string("baz\0foo tail", 12));
}

TEST_F(DataPassTest, ShorterContentCutsTheFileToItsNewLength) {
    Define("foo>");
    WriteFile(dir / "a.txt", "foo foo!");
    host.targets = {dir / "a.txt"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    // "foo foo!" has 8 bytes and becomes " !" with 2, so the file must be truncated, not just
    // overwritten.
    EXPECT_EQ(ReadFile(dir / "a.txt"), " !");
}

TEST_F(DataPassTest, RewriteKeepsTheInodeAndHardLinks) {
    WriteFile(dir / "a.txt", "foo");
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "link.txt").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &before), 0);
    host.targets = {dir / "a.txt"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &after), 0);
    // The same inode shows the file was rewritten in place, which is why the hard link sees "baz".
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(dir / "link.txt"), "baz");
}

TEST_F(DataPassTest, CancelDuringAReadLeavesThatFileAndStopsTheRun) {
    host.settings.m_nES2 = 0;
    WriteFile(dir / "a.txt", "foo");
    WriteFile(dir / "b.txt", std::string(30000, 'x') + "foo");  // three chunks
    host.targets = {dir / "a.txt", dir / "b.txt"};
    host.cancelWhen = [](int check) { return check == 2; };  // a.txt, then b.txt's second chunk
    EXPECT_EQ(Run(), RunOutcome::Cancelled);
    // a.txt finished before the cancel, so its rewrite stays; b.txt is left exactly as it was.
    EXPECT_EQ(ReadFile(dir / "a.txt"), "baz");
    EXPECT_EQ(ReadFile(dir / "b.txt"), std::string(30000, 'x') + "foo");
    EXPECT_EQ(PassLines(),
              (std::vector<std::string>{Sjis("[a.txt]：1個の文字列を置換"), "[foo]>[baz]"}));
    EXPECT_EQ(host.calls.back(), "close");
    // After a cancel, control goes back to the window before the progress closes.
    EXPECT_EQ(host.calls[host.calls.size() - 2], "to-controls");
}

TEST_F(DataPassTest, WriteFailingHalfWayRestoresTheFileAndStopsTheRun) {
    Define("a>aa");
    // There are 3000 'a's plus "\0rest", 3005 bytes in all; a>aa makes 6000 + 5 = 6005 bytes.
    const std::string old = std::string(3000, 'a') + std::string("\0rest", 5);
    WriteFile(dir / "a.txt", old);
    ASSERT_TRUE(platform::SetReadOnly(dir / "a.txt", true));
    WriteFile(dir / "b.txt", "a");
    host.targets = {dir / "a.txt", dir / "b.txt"};
    {
        // The limit is lifted at the end of this scope, before the file contents are checked.
        FileSizeLimit limit(4096);  // the new 6005 bytes do not fit; the old 3005 do
        EXPECT_EQ(Run(), RunOutcome::StoppedOnFileError);
    }
    // The old bytes and the read-only flag are restored, and b.txt is never reached.
    EXPECT_EQ(ReadFile(dir / "a.txt"), old);
    EXPECT_TRUE(platform::IsReadOnly(dir / "a.txt"));
    EXPECT_EQ(ReadFile(dir / "b.txt"), "a");
    // The log so far reaches the window, the progress closes, then the message is shown.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(dir / "a.txt"), std::string::npos);
    EXPECT_TRUE(host.messages[0].ends_with("|" + Sjis("エラー")));
    const std::vector<std::string> tail(host.calls.end() - 3, host.calls.end());
    EXPECT_EQ(tail[0], "to-controls");
    EXPECT_EQ(tail[1], "close");
    EXPECT_TRUE(tail[2].starts_with("message "));
    // Only the opening lines and the pass heading were logged.
    EXPECT_EQ(host.LogLines().size(), 4u);  // no line for the file that failed
}

}  // namespace
}  // namespace kavex
