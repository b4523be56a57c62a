// The name pass: deepest first, its four outcomes, kinds, filters, progress and cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include "EngineFixture.h"
#include "engine/TargetList.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::Sjis;
using test::WriteFile;

// Fixture for the name pass: each test writes its definitions with Define, fills host.targets,
// calls Run and compares the pass's own log lines through PassLines.
class NamePassTest : public test::EngineFixture {
protected:
    // The base SetUp runs first, so this choice overrides its settings; as RunTest shows, the
    // value 1 leaves only the name-pass header in the log.
    void SetUp() override {
        EngineFixture::SetUp();
        host.settings.m_nES2 = 1;  // names only
    }
    // Resolves the path against the fixture's temporary folder and is true for files and folders
    // alike, so it proves an old name is gone whatever kind of entry it was.
    bool Exists(std::string_view relative) const { return platform::EntryExists(dir / relative); }
};

// The targets are given shallowest first, yet the file is renamed before its folder: if old went
// first, the path old/old.txt would no longer lead anywhere.
TEST_F(NamePassTest, RenamesDeepestFirst) {
    Define("old>new");
    test::MakeFolder(dir / "old");
    WriteFile(dir / "old/old.txt", "content");
    host.targets = {dir / "old", dir / "old/old.txt"};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    // Index 3 because the first three lines are the start header, the total and the depth range,
    // and with names only no data-pass header comes before this one.
    EXPECT_EQ(host.LogLines().at(3), Sjis("---------結果：ファイル名の置換---------"));
    // Each renamed entry gives two lines: its old name with the count of replaced strings, then
    // the definition that matched it.
    EXPECT_EQ(PassLines(),
              (std::vector<std::string>{Sjis("[old.txt]：1個の文字列を置換"), "[old]>[new]",
                                        Sjis("[old]：1個の文字列を置換"), "[old]>[new]"}));
    EXPECT_EQ(ReadFile(dir / "new/new.txt"), "content");
    EXPECT_FALSE(Exists("old"));
}

// Covers a replacement, an unchanged result, a case change, no match at all, and two new names
// that cannot be used: one holding a slash and one left empty.
TEST_F(NamePassTest, OutcomesOfOneItem) {
    const struct {
        const char* definitions;
        const char* name;
        std::vector<std::string> lines;
        const char* after;  // the name the entry has afterwards
    } cases[] = {
        {"txt>bak.txt",
         "a.txt",
         {Sjis("[a.txt]：1個の文字列を置換"), "[txt]>[bak.txt]"},
         "a.bak.txt"},
        {"b>b", "abc", {Sjis("[abc]：変化なし"), "[b]>[b]"}, "abc"},
        {"a>A", "a.txt", {Sjis("[a.txt]：1個の文字列を置換"), "[a]>[A]"}, "A.txt"},
        {"zzz>y", "a.txt", {}, "a.txt"},
        {"a>x/y", "a.txt", {Sjis("[a.txt]：ミス"), "[a]>[x/y]"}, "a.txt"},
        {"a.txt>", "a.txt", {Sjis("[a.txt]：ミス"), "[a.txt]>[]"}, "a.txt"},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, so an entry left by one case cannot collide with the next
        // case's name.
        test::TempDir local;
        Define(c.definitions);
        WriteFile(local / c.name, "x");
        host.targets = {local / c.name};
        // Only a first line ending in ミス makes Run report failures; an empty line list, as for
        // zzz>y where nothing matches, counts as a plain completion.
        const bool fails = !c.lines.empty() && c.lines[0].ends_with(Sjis("ミス"));
        EXPECT_EQ(Run(), fails ? RunOutcome::CompletedWithFailures : RunOutcome::Completed)
            << c.definitions;
        EXPECT_EQ(PassLines(), c.lines) << c.definitions;
        // Reading "x" under the expected name proves both the content and the final name, e.g.
        // txt>bak.txt turns a.txt into a.bak.txt.
        EXPECT_EQ(ReadFile(local / c.after), "x") << c.definitions;
    }
}

// The replaced name would hold a separator or be a dot entry; each rename must fail and leave the
// file where it was.
TEST_F(NamePassTest, NewNameThatReachesAnotherFolderFailsAndStays) {
    // Every folder the new names lead to exists, so a rename that took them would succeed.
    test::MakeFolder(dir / "out");
    test::MakeFolder(dir / "w");
    test::MakeFolder(dir / "w/sub");
    test::MakeFolder(dir / "w/sub/x");
    const struct {
        const char* definitions;
        std::string line;
    } cases[] = {
        {"abc>../../out/pwn", "[abc]>[../../out/pwn]"},
        {"abc>x/y", "[abc]>[x/y]"},
        {"abc.txt>..", "[abc.txt]>[..]"},
        {"abc.txt>.", "[abc.txt]>[.]"},
    };
    // The cases share dir; the file is written again each round, and the checks below expect it
    // never to move.
    for (const auto& c : cases) {
        Define(c.definitions);
        WriteFile(dir / "w/sub/abc.txt", "kept");
        host.targets = {dir / "w/sub/abc.txt"};
        EXPECT_EQ(Run(), RunOutcome::CompletedWithFailures) << c.definitions;
        EXPECT_EQ(PassLines(), (std::vector<std::string>{Sjis("[abc.txt]：ミス"), c.line}))
            << c.definitions;
        EXPECT_EQ(ReadFile(dir / "w/sub/abc.txt"), "kept") << c.definitions;
        // These are the paths the renames would produce if they took the slashes, e.g. abc>x/y
        // turns abc.txt into x/y.txt inside w/sub.
        EXPECT_FALSE(Exists("out/pwn.txt")) << c.definitions;
        EXPECT_FALSE(Exists("w/sub/x/y.txt")) << c.definitions;
    }
}

// The new name a2 already exists, so the rename fails instead of overwriting it, and both files
// keep their content.
TEST_F(NamePassTest, ExistingNameIsNeverReplaced) {
    Define("1>2");
    WriteFile(dir / "a1", "first");
    WriteFile(dir / "a2", "second");
    host.targets = {dir / "a1"};
    EXPECT_EQ(Run(), RunOutcome::CompletedWithFailures);
    EXPECT_EQ(PassLines(), (std::vector<std::string>{Sjis("[a1]：ミス"), "[1]>[2]"}));
    EXPECT_EQ(ReadFile(dir / "a1"), "first");
    EXPECT_EQ(ReadFile(dir / "a2"), "second");
}

// An entry reached twice (the same path, or the same entry under another spelling) is renamed at
// its first visit and gets no line at the next; two hard links are two names, both renamed.
TEST_F(NamePassTest, EachEntryIsVisitedOnceButHardLinksAreTwoNames) {
    // Kinds 0 and 1 both take files, as KindsAndExtensionFilterSelectItems shows, so both rounds
    // must give the same lines.
    Define("a>b");
    for (std::int32_t kind : {0, 1}) {
        test::TempDir local;
        test::MakeFolder(local / "d");
        WriteFile(local / "d/a", "x");
        // The hard link a2 is a second name for the same file; being its own name, it is still
        // renamed on its own.
        ASSERT_EQ(::link((local / "d/a").c_str(), (local / "d/a2").c_str()), 0);
        host.settings.m_nES1 = kind;
        // The same path twice, then a ./ spelling of it, then the link: only the first and the
        // last produce lines.
        host.targets = {local / "d/a", local / "d/a", local / "d/./a", local / "d/a2"};
        // Clears the earlier round's log so PassLines sees only this round.
        host.log.clear();
        EXPECT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(PassLines(),
                  (std::vector<std::string>{Sjis("[a]：1個の文字列を置換"), "[a]>[b]",
                                            Sjis("[a2]：1個の文字列を置換"), "[a]>[b]"}))
            << "m_nES1 = " << kind;
        EXPECT_EQ(ReadFile(local / "d/b"), "x");
        EXPECT_EQ(ReadFile(local / "d/b2"), "x");
    }
}

// Lists its targets from dropped folders, as the console and the window do.
class DroppingHost : public test::RecordingHost {
public:
    TargetList list;

    // Count, items and listing all come from the TargetList, so the run sees what AddDropped
    // listed, including duplicates.
    [[nodiscard]] std::size_t TargetCount() const override { return list.Count(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return list.Items().at(index);
    }
    [[nodiscard]] const Listing* TargetListing() const override { return &list.Listed(); }
    [[nodiscard]] const ListedEntry* TargetListed(std::size_t index) const override {
        return list.ListedAt(index);
    }
};

// A folder dropped under two spellings lists each of its entries twice: each is renamed once,
// however many entries the folder holds.
TEST_F(NamePassTest, EntriesOfAFolderDroppedTwiceAreRenamedOnce) {
    // Enough files to check that the once-only rule holds for many entries, not just one or two.
    constexpr int kFiles = 40;
    test::MakeFolder(dir / "d");
    for (int i = 0; i < kFiles; ++i) WriteFile(dir / ("d/a" + std::to_string(i)), "x");
    Define("a>b");
    DroppingHost dropping;
    dropping.settings = host.settings;
    // The same folder under two spellings.
    ASSERT_TRUE(dropping.list.AddDropped({dir / "d", dir / "./d"}));
    // Each spelling lists the folder itself plus its 40 files: 2 × (40 + 1) = 82 items.
    ASSERT_EQ(dropping.list.Count(), 2U * (kFiles + 1));
    EXPECT_EQ(RunReplacement(dropping), RunOutcome::Completed);
    // One replaced run per file, 40 in all: the folder d holds no a, and the second listing of
    // each file adds nothing.
    EXPECT_EQ(dropping.replacedRuns.size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(ReadFile(dir / ("d/b" + std::to_string(i))), "x") << i;
        EXPECT_FALSE(Exists("d/a" + std::to_string(i))) << i;
    }
}

// Kind 0 renames everything, 1 only files, 2 only folders, 7 nothing; mode 1 keeps only the listed
// extensions.
TEST_F(NamePassTest, KindsAndExtensionFilterSelectItems) {
    Define("x>y");
    const struct {
        std::int32_t kind, mode;
        std::string include;
        std::string remaining;  // the names still holding an x afterwards
    } cases[] = {
        {0, 0, "", ""},
        {1, 0, "", "xdir xdir.d"},
        {2, 0, "", "x.txt"},
        {0, 1, "txt,d", "xdir"},  // a folder is only taken when its path has a listed extension
        {7, 0, "", "x.txt xdir xdir.d"},
    };
    for (const auto& c : cases) {
        test::TempDir local;
        WriteFile(local / "x.txt", "");
        test::MakeFolder(local / "xdir");
        test::MakeFolder(local / "xdir.d");
        host.settings.m_nES1 = c.kind;
        host.settings.m_nES3 = c.mode;
        host.settings.m_sES2 = c.include;
        host.targets = {local / "x.txt", local / "xdir", local / "xdir.d"};
        EXPECT_EQ(Run(), RunOutcome::Completed);
        // Collects the names still present, space-separated, in a fixed order, so the result can
        // be compared as one string.
        std::string remaining;
        for (const char* name : {"x.txt", "xdir", "xdir.d"}) {
            if (platform::EntryExists(local / name))
                remaining += (remaining.empty() ? "" : " ") + std::string(name);
        }
        EXPECT_EQ(remaining, c.remaining) << c.kind << "/" << c.mode;
    }
}

// Items are handled from the last listed to the first, so the status counts down from 3/4 to 0/4.
TEST_F(NamePassTest, ProgressAndStatusCountDownFromTheLastItem) {
    Define("zzz>y");
    host.targets = {dir / "a", dir / "b", dir / "c", dir / "d/"};  // missing paths count as folders
    EXPECT_EQ(Run(), RunOutcome::Completed);
    const auto statuses = host.CallsStartingWith("status " + Sjis("名前の置換中("));
    EXPECT_EQ(statuses, (std::vector<std::string>{"3/4)", "2/4)", "1/4)", "0/4)"}));
    const auto positions = host.CallsStartingWith("position ");
    // Only the last four positions belong to the pass: the preparation reports its own positions
    // before them.
    EXPECT_EQ(std::vector<std::string>(positions.end() - 4, positions.end()),
              (std::vector<std::string>{"25", "50", "75", "100"}));
    // Cancel is checked once for each item, 4 in all.
    EXPECT_EQ(host.CallsStartingWith("cancel? ").size(), 4u);
}

TEST_F(NamePassTest, CancelStopsBeforeTheNextItem) {
    Define("a>b");
    WriteFile(dir / "a1", "");
    WriteFile(dir / "a2", "");
    host.targets = {dir / "a1", dir / "a2"};
    // The check index starts at 0: check 0 comes before a2, the last item, which is renamed; check
    // 1 comes before a1 and cancels, so a1 keeps its name.
    host.cancelWhen = [](int check) { return check == 1; };
    EXPECT_EQ(Run(), RunOutcome::Cancelled);
    EXPECT_EQ(PassLines(), (std::vector<std::string>{Sjis("[a2]：1個の文字列を置換"), "[a]>[b]"}));
    EXPECT_TRUE(Exists("a1"));
    EXPECT_TRUE(Exists("b2"));
}

}  // namespace
}  // namespace kavex
