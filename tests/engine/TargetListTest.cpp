// The shared target list: its order and the expansion of dropped folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "engine/TargetList.h"
#include "support/TestSupport.h"

namespace kavex {
namespace {

TEST(TargetListTest, OrderIgnoresAsciiCaseAndKeepsDuplicatesInArrivalOrder) {
    TargetList list;
    list.Add({"b", "A", "a"});
    list.Add({"B", "a"});
    // "A", "a" arrived first; the later "a" goes after both, "B" after "b".
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"A", "a", "a", "b", "B"}));
    list.Add({"\xE3\x81\x82", "z", "_"});  // bytes above 0x7F sort after ASCII
    EXPECT_EQ(list.Items().front(), "_");  // 0x5F, before a (0x61)
    EXPECT_EQ(list.Items().back(), "\xE3\x81\x82");
    EXPECT_TRUE(TargetLess("ab", "abc"));
    EXPECT_FALSE(TargetLess("ABC", "abc"));
    EXPECT_FALSE(TargetLess("abc", "ABC"));
    EXPECT_TRUE(TargetLess("_", "Z"));  // Z folds to z (0x7A), after _ (0x5F)
}

TEST(TargetListTest, DroppedFolderBringsEverythingBelowItInWalkOrder) {
    test::TempDir dir;
    test::MakeFolder(dir / "top/sub");
    test::WriteFile(dir / "top/.hidden", "");
    test::WriteFile(dir / "top/sub/deep.txt", "");
    test::MakeFolder(dir / "elsewhere");
    test::WriteFile(dir / "elsewhere/outside.txt", "");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "top/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "top").c_str(), (dir / "top/sub/loop").c_str()), 0);

    const std::vector<std::string> paths = ExpandDroppedPaths({dir / "top"});
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{dir / "top", dir / "top/.hidden", dir / "top/link",
                                                dir / "top/sub", dir / "top/sub/deep.txt",
                                                dir / "top/sub/loop"}));
    // A subfolder's contents come right after it.
    const auto sub = std::find(paths.begin(), paths.end(), dir / "top/sub");
    ASSERT_NE(sub, paths.end());
    EXPECT_TRUE(sub[1] == dir / "top/sub/deep.txt" || sub[1] == dir / "top/sub/loop");
    EXPECT_TRUE(sub[2] == dir / "top/sub/deep.txt" || sub[2] == dir / "top/sub/loop");

    TargetList list;
    list.AddDropped({dir / "top/sub/deep.txt", dir / "top"});
    EXPECT_EQ(list.Count(), 7u);  // the file twice: dropped and reached
    EXPECT_TRUE(std::is_sorted(list.Items().begin(), list.Items().end(), TargetLess));
}

// 60 folders of 100-byte names: the deepest paths are longer than the system's path limit, yet
// every folder is listed and none is reported.
TEST(TargetListTest, DepthIsNotLimitedByThePathLength) {
    test::TempDir dir;
    test::MakeFolder(dir / "top");
    const test::DeepTree tree(dir / "top", 60, std::string(100, 'd'), "leaf.txt", "x");
    ASSERT_GT(tree.LeafPath().size(), 4096u);

    WalkReport report;
    const std::vector<std::string> paths = ExpandDroppedPaths({dir / "top"}, &report);
    EXPECT_EQ(paths.size(), 62u);  // top, 60 folders, the leaf
    EXPECT_EQ(paths.back(), tree.LeafPath());
    EXPECT_TRUE(report.unlisted.empty());
}

// Run as nobody in a forked child, since root lists every folder: a folder it cannot read is
// listed itself, brings nothing and is reported with the reason; the walk goes on after it.
TEST(TargetListTest, AFolderThatCannotBeReadIsReported) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    test::MakeFolder(dir / "top/locked");
    test::WriteFile(dir / "top/locked/hidden.txt", "");
    test::WriteFile(dir / "top/z.txt", "");
    ASSERT_EQ(::chmod((dir / "top/locked").c_str(), 0700), 0);
    EXPECT_EXIT(
        {
            test::BecomeNobody();
            WalkReport report;
            const std::vector<std::string> paths = ExpandDroppedPaths({dir / "top"}, &report);
            const bool listed = paths.size() == 3 && report.unlisted.size() == 1 &&
                                report.unlisted[0].path == dir / "top/locked" &&
                                report.unlisted[0].error == EACCES;
            std::exit(listed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Each item's entry is kept with the list and is the one the listing answers for its path: none
// for a path the user gave, even one that a walk met too (before or after it was given).
TEST(TargetListTest, ListedAtAnswersAsTheListingDoes) {
    test::TempDir dir;
    test::MakeFolder(dir / "d/sub");
    test::WriteFile(dir / "d/a", "");
    test::WriteFile(dir / "d/sub/b", "");
    TargetList list;
    const auto expectAsListing = [&list](const char* step) {
        ASSERT_GT(list.Count(), 0U);
        for (std::size_t i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.ListedAt(i), list.Listed().Entry(list.Items()[i]))
                << step << ": " << list.Items()[i];
        }
    };
    ASSERT_TRUE(list.AddDropped({dir / "d", dir / "d/sub"}));
    expectAsListing("two folders, one inside the other");
    ASSERT_TRUE(list.AddDropped({dir / "d/a"}));
    expectAsListing("an entry met before, given now");
    list.Add({dir / "d/sub/b", "elsewhere"});
    expectAsListing("paths added by hand");
    const std::size_t given =
        std::count_if(list.Items().begin(), list.Items().end(), [&dir](const std::string& item) {
            return item == dir / "d/a";
        });
    EXPECT_EQ(given, 2U);
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (list.Items()[i] == dir / "d/a") {
            EXPECT_EQ(list.ListedAt(i), nullptr);
        } else if (list.Items()[i] == dir / "d/sub/b") {
            EXPECT_NE(list.ListedAt(i), nullptr);
        }
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0U);
}

TEST(TargetListTest, RelativePathsStayAsGiven) {
    TargetList list;
    list.AddDropped({"no/such/file", "./x"});
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"./x", "no/such/file"}));
}

}  // namespace
}  // namespace kavex
