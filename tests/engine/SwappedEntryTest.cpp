// A folder or file below a dropped folder swapped for a symbolic link after the listing: the run
// reaches every entry through the folders it listed, so nothing a link leads to is read, written
// or renamed, and each entry it cannot reach as listed gets its failure line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "engine/Run.h"
#include "engine/TargetAccess.h"
#include "engine/TargetList.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::Sjis;
using test::SnapshotTree;
using test::WriteFile;

// Lists its targets as the console does, and lets the test change the tree once the run has
// taken them, before its passes.
class ListingHost : public test::RecordingHost {
public:
    TargetList list;
    std::function<void()> afterListing;

    [[nodiscard]] std::size_t TargetCount() const override { return list.Count(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return list.Items().at(index);
    }
    [[nodiscard]] bool TargetIsLinkBelowDroppedFolder(std::size_t index) const override {
        return list.IsLinkBelowDroppedFolder(list.Items().at(index));
    }
    [[nodiscard]] const Listing* TargetListing() const override { return &list.Listed(); }
    void TargetsPrepared(const TargetTable& /*table*/) override {
        if (afterListing) afterListing();
    }
};

class SwappedEntryTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        m_savedCodePage = platform::ProcessCodePage();
        platform::SetProcessCodePage(platform::CodePage::ShiftJis());
        host.settings.m_sPath = dir / "definitions.txt";
        host.settings.m_bDryRun = GetParam();
        WriteFile(host.settings.m_sPath, "foo>baz");
    }
    void TearDown() override { platform::SetProcessCodePage(m_savedCodePage); }

    // The log lines of the two passes.
    [[nodiscard]] std::vector<std::string> PassLines() const {
        auto lines = host.LogLines();
        lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(3, lines.size()));
        return lines;
    }

    test::TempDir dir;
    ListingHost host;

private:
    platform::CodePage m_savedCodePage = platform::CodePage::WithoutLeadBytes();
};

void Replace(const std::string& path, const std::string& keptAt, const std::string& linkTarget) {
    ASSERT_EQ(std::rename(path.c_str(), keptAt.c_str()), 0) << path;
    ASSERT_EQ(::symlink(linkTarget.c_str(), path.c_str()), 0) << path;
}

// After the listing, the subfolder "foosub" is moved away and a link to a folder outside takes its
// name, and the file "foo3.txt" makes way for a link to a file outside. Neither what the links
// lead to nor what was moved away is touched; the rest of the tree is replaced as usual.
TEST_P(SwappedEntryTest, NothingALinkPutInTheWayLeadsToIsTouched) {
    test::BuildTree(dir.Path(), {{"T/foo1.txt", "foo"},
                                 {"T/foo3.txt", "foo"},
                                 {"T/foosub/foo2.txt", "foo"},
                                 {"out/foo2.txt", "foo"},
                                 {"out/foo4.txt", "foo"},
                                 {"outside.txt", "foo"},
                                 {"kept", test::kTreeFolder}});
    ASSERT_TRUE(host.list.AddDropped({dir / "T"}));
    const test::TreeSnapshot outsideBefore = SnapshotTree(dir / "out");
    host.afterListing = [&] {
        Replace(dir / "T/foosub", dir / "kept/foosub", dir / "out");
        Replace(dir / "T/foo3.txt", dir / "kept/foo3.txt", dir / "outside.txt");
    };

    EXPECT_EQ(RunReplacement(host), RunOutcome::CompletedWithFailures);

    const std::string replaced = Sjis("：1個の文字列を置換");
    const std::string readOpenFailed = Sjis("：オープン(読み込み時)に失敗");
    const std::string renameFailed = Sjis("：ミス");
    EXPECT_EQ(PassLines(),
              (std::vector<std::string>{Sjis("-----------結果：データの置換-----------"),
                                        "[foo3.txt]" + readOpenFailed,
                                        "[foo1.txt]" + replaced,
                                        "[foo]>[baz]",
                                        "[foo2.txt]" + readOpenFailed,
                                        Sjis("---------結果：ファイル名の置換---------"),
                                        "[foo2.txt]" + renameFailed,
                                        "[foo]>[baz]",
                                        "[foo1.txt]" + replaced,
                                        "[foo]>[baz]",
                                        "[foosub]" + renameFailed,
                                        "[foo]>[baz]",
                                        "[foo3.txt]" + renameFailed,
                                        "[foo]>[baz]"}));
    EXPECT_EQ(SnapshotTree(dir / "out"), outsideBefore);
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "foo");
    EXPECT_EQ(ReadFile(dir / "kept/foosub/foo2.txt"), "foo");
    EXPECT_EQ(ReadFile(dir / "kept/foo3.txt"), "foo");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "T/foosub"), dir / "out");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "T/foo3.txt"), dir / "outside.txt");
    const bool dryRun = GetParam();
    EXPECT_EQ(ReadFile(dir / (dryRun ? "T/foo1.txt" : "T/baz1.txt")), dryRun ? "foo" : "baz");
}

// A folder dropped under two spellings is listed twice: each entry below it is renamed at its first
// visit, and the later visit under the other spelling gets no line (it is the same entry, in the
// same folder, not a failed rename).
TEST_P(SwappedEntryTest, AnEntryListedUnderTwoSpellingsIsRenamedOnce) {
    test::BuildTree(dir.Path(), {{"T/foo1.txt", "x"}, {"T/foosub/foo2.txt", "x"}});
    host.settings.m_nES2 = 1;  // names only
    ASSERT_TRUE(host.list.AddDropped({dir / "T", dir / "./T"}));

    EXPECT_EQ(RunReplacement(host), RunOutcome::Completed);

    std::vector<std::string> renamed;
    for (const std::string& line : PassLines()) {
        if (line.starts_with("[foo") && !line.starts_with("[foo]")) renamed.push_back(line);
    }
    std::sort(renamed.begin(), renamed.end());
    const std::string replaced = Sjis("：1個の文字列を置換");
    EXPECT_EQ(renamed, (std::vector<std::string>{"[foo1.txt]" + replaced, "[foo2.txt]" + replaced,
                                                 "[foosub]" + replaced}));
    const bool dryRun = GetParam();
    EXPECT_EQ(ReadFile(dir / (dryRun ? "T/foosub/foo2.txt" : "T/bazsub/baz2.txt")), "x");
    EXPECT_EQ(ReadFile(dir / (dryRun ? "T/foo1.txt" : "T/baz1.txt")), "x");
}

INSTANTIATE_TEST_SUITE_P(RealAndDryRun, SwappedEntryTest, testing::Values(false, true));

// Puts another file of the same name in the file's place; the file itself is kept (under another
// name), so the new one cannot take its inode number.
void ReplaceFile(const std::string& path) {
    ASSERT_EQ(std::rename(path.c_str(), (path + ".kept").c_str()), 0) << path;
    WriteFile(path, "another");
}

// However the dropped folder is written, each listed file opens through it; once a folder on the
// way is a link or the file another one (ESTALE), it neither opens nor is renamed. A path
// dropped itself is opened as given.
TEST(TargetAccessTest, OpensListedEntriesOnlyAsListed) {
    for (const std::string form : {"T", "T/", "./T"}) {
        test::TempDir dir;
        test::BuildTree(dir.Path(),
                        {{"T/a.txt", "a"}, {"T/c.txt", "c"}, {"T/s/b.txt", "b"}, {"out/b.txt", "o"}});
        const std::string dropped = dir / form;
        const std::string folder = dropped + "/";  // the listing's own spelling
        TargetList list;
        ASSERT_TRUE(list.AddDropped({dropped, folder + "c.txt"}));
        TargetAccess access(&list.Listed());
        EXPECT_TRUE(access.Open(folder + "s/b.txt", platform::File::Mode::Read).Ok()) << form;
        EXPECT_TRUE(access.Open(folder + "a.txt", platform::File::Mode::Read).Ok()) << form;

        ASSERT_EQ(std::rename((dir / "T/s").c_str(), (dir / "s-away").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "out").c_str(), (dir / "T/s").c_str()), 0);
        ReplaceFile(dir / "T/a.txt");
        ReplaceFile(dir / "T/c.txt");
        TargetAccess later(&list.Listed());
        // The link is not opened as a folder: ENOTDIR, or ELOOP on some systems.
        for (const int error :
             {later.Open(folder + "s/b.txt", platform::File::Mode::Read).Code(),
              later.Rename(folder + "s/b.txt", later.Listed(folder + "s/b.txt"), "x.txt").Code()}) {
            EXPECT_TRUE(error == ENOTDIR || error == ELOOP) << form << " " << error;
        }
        EXPECT_EQ(later.Open(folder + "a.txt", platform::File::Mode::ReadWrite).Code(), ESTALE)
            << form;
        EXPECT_EQ(later.Rename(folder + "a.txt", later.Listed(folder + "a.txt"), "x.txt").Code(),
                  ESTALE)
            << form;
        EXPECT_TRUE(later.Open(folder + "c.txt", platform::File::Mode::Read).Ok()) << form;
        EXPECT_EQ(SnapshotTree(dir / "out").size(), 1U);
        EXPECT_EQ(ReadFile(dir / "out/b.txt"), "o");
        EXPECT_EQ(ReadFile(dir / "T/a.txt"), "another");
    }
}

}  // namespace
}  // namespace kavex
