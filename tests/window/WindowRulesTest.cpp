/*
 * Checks the main window's rules without a window: when the replace button is enabled, which
 * system commands open the version information, how a '|'-separated filter becomes the
 * NUL-separated list a common dialog reads, radio-group values in both directions, copying run
 * settings into and out of the settings dialog's choice, the percent label, the bar bounds, the
 * frame pacer's hold-and-release timing, the information pages and the author link addresses. Most
 * tests are tables whose failing row prints its input; the pacer tests trace one object through a
 * timed sequence of calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "WindowTestFolder.h"
#include "window/AuthorLinks.h"
#include "window/InfoPages.h"
#include "window/MainWindowRules.h"
#include "window/ProgressPacing.h"
#include "window/RunSettingsChoice.h"

namespace kavex::test {
namespace {

using namespace std::chrono_literals;
using window::FramePacer;

// The path only has to exist: the folder itself with three targets enables the button, while a
// missing or empty path, or an existing file with a count of zero, disables it.
TEST(WindowRulesTest, ReplaceButtonNeedsAnExistingDefinitionPathAndATarget) {
    TempDir dir;
    // The written file gives the rows an existing regular file; dir.Path() gives an existing
    // folder.
    WriteFile(dir / "def.txt", "a>b");
    const struct {
        std::string path;
        std::size_t count;
        bool enabled;
    } rows[] = {
        {dir / "def.txt", 1, true},
        {dir / "def.txt", 0, false},
        {dir.Path(), 3, true},
        {dir / "missing", 1, false},
        {"", 1, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(window::ReplaceButtonEnabled(row.path, row.count), row.enabled)
            << row.path << " " << row.count;
    }
}

// The rows sit on both edges of 16 to 31 and outside it, including system-menu command values,
// which must not be taken for the version entry.
TEST(WindowRulesTest, VersionInfoSystemCommandsAreSixteenToThirtyOne) {
    const struct {
        unsigned command;
        bool opens;
    } rows[] = {{16, true},
                {17, true},
                {31, true},
                {15, false},
                {32, false},
                {0, false},
                {0xF060, false /* close */},
                {0xF010, false /* move */},
                {0xF013, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(window::IsVersionInfoSystemCommand(row.command), row.opens) << row.command;
    }
}

// Each '|' becomes a NUL and one more NUL closes the list, so a filter without a trailing '|'
// still gets its last NUL plus the terminator, and an empty filter yields just two NULs. The
// double-byte rows check that a '|' or '\\' that is a trail byte stays inside its character
// instead of being split on.
TEST(WindowRulesTest, CommonDialogFilterEndsEntriesWithNuls) {
    using namespace std::string_literals;
    // The code page is built explicitly, so these rows do not depend on the process's own code
    // page.
    const platform::CodePage sjis = platform::CodePage::ShiftJis();
    const struct {
        std::string filter;
        std::string expected;
    } rows[] = {
        {"Text (*.txt)|*.txt;*.dat|All|*.*|", "Text (*.txt)\0*.txt;*.dat\0All\0*.*\0\0"s},
        // ポ ends in '|' (0x7C); 表 in '\\' (0x5C).
        {"\x83\x7C(*.txt)|*.txt|", "\x83\x7C(*.txt)\0*.txt\0\0"s},
        {"\x95\x5C|\x95\x5C|", "\x95\x5C\0\x95\x5C\0\0"s},
        {"All|*.*", "All\0*.*\0\0"s},
        {"", "\0\0"s},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(window::CommonDialogFilter(row.filter, sjis), row.expected) << row.filter;
    }
    // The program's own filter converted to code page 932 keeps its two entries.
    const std::string filter =
        window::CommonDialogFilter(platform::FromUtf8(window::kDefinitionFileFilter, sjis), sjis);
    // Two entries of two fields each give four separating NULs, plus the list's closing one: five.
    EXPECT_EQ(std::count(filter.begin(), filter.end(), '\0'), 5);
    EXPECT_TRUE(filter.ends_with("*.*\0\0"s));
}

// The group reads as the last checked button, so with buttons 0 and 2 both checked the value is 2;
// none checked gives -1.
TEST(WindowRulesTest, RadioGroupValueIsTheLastCheckedIndexOrMinusOne) {
    const struct {
        std::array<bool, 3> checked;
        std::int32_t value;
    } rows[] = {{{false, false, false}, -1},
                {{true, false, false}, 0},
                {{false, true, false}, 1},
                {{false, false, true}, 2},
                {{true, false, true}, 2}};
    for (const auto& row : rows) {
        EXPECT_EQ(window::RadioGroupValue(row.checked), row.value) << row.value;
    }
}

// Each value is written to the three buttons through RadioButtonChecked and read back through
// RadioGroupValue, closing the loop between the two functions.
TEST(WindowRulesTest, OnlyTheButtonOfTheValueIsChecked) {
    for (const std::int32_t value : {-1, 0, 1, 2, 3, 5}) {
        // Value-initialized, so every button starts unchecked before the value is written.
        std::array<bool, 3> checked{};
        for (std::size_t i = 0; i < checked.size(); ++i) {
            checked[i] = window::RadioButtonChecked(value, i);
        }
        // Out of the controls again: a value outside the group comes back as -1.
        EXPECT_EQ(window::RadioGroupValue(checked), value >= 0 && value <= 2 ? value : -1) << value;
    }
}

// PresetChoice copies m_nES1, m_nES2, m_nES3, m_sES2 and m_sES3 into target kind, replace-what,
// filter mode and the include and exclude extensions; ApplyChoice writes those five back.
TEST(WindowRulesTest, ChoiceIsPresetFromTheSettingsAndAppliedBack) {
    RunSettings settings;
    settings.m_nES1 = 2;
    settings.m_nES2 = 1;
    // 5 lies outside the three filter buttons; the preset passes it through unchanged.
    settings.m_nES3 = 5;
    settings.m_sES2 = "txt,c";
    settings.m_sES3 = "bak";
    settings.m_sPath = "/defs/a.txt";

    window::RunSettingsChoice choice = window::PresetChoice(settings);
    EXPECT_EQ(choice.m_nTargetKind, 2);
    EXPECT_EQ(choice.m_nReplaceWhat, 1);
    EXPECT_EQ(choice.m_nFilterMode, 5);
    EXPECT_EQ(choice.m_sIncludeExts, "txt,c");
    EXPECT_EQ(choice.m_sExcludeExts, "bak");

    // A group confirmed with no button checked stores -1; the path is not the dialog's.
    choice.m_nTargetKind = 0;
    choice.m_nFilterMode = -1;
    choice.m_sIncludeExts = "";
    choice.m_sExcludeExts = "exe";
    // m_nReplaceWhat was left at 1, so m_nES2 keeps its value while the other four fields take the
    // choice's.
    window::ApplyChoice(choice, settings);
    EXPECT_EQ(settings.m_nES1, 0);
    EXPECT_EQ(settings.m_nES2, 1);
    EXPECT_EQ(settings.m_nES3, -1);
    EXPECT_EQ(settings.m_sES2, "");
    EXPECT_EQ(settings.m_sES3, "exe");
    EXPECT_EQ(settings.m_sPath, "/defs/a.txt");
}

// A label is returned only when its text differs from the current one, nullopt otherwise, so an
// unchanged label is not rewritten.
TEST(WindowRulesTest, PercentLabelChangesOnlyWhenItsTextDoes) {
    // The comparison is on exact text, so ' 0 %' with spaces differs from '0%' and is replaced.
    EXPECT_EQ(window::PercentLabelChange(" 0 %", 0, 0, 100), "0%");
    EXPECT_EQ(window::PercentLabelChange("0%", 0, 0, 100), std::nullopt);
    EXPECT_EQ(window::PercentLabelChange("42%", 42, 0, 100), std::nullopt);
    // The last two rows pin how positions outside 0 to 100 are shown: 150 as 50%, -5 as -5%.
    EXPECT_EQ(window::PercentLabelChange("42%", 150, 0, 100), "50%");
    EXPECT_EQ(window::PercentLabelChange("50%", -5, 0, 100), "-5%");
}

// BarBound keeps the low 16 bits: 70000 - 65536 = 4464, 65536 becomes 0, and -1, with all bits
// set, becomes 65535.
TEST(WindowRulesTest, BarBoundsAreCutToSixteenBits) {
    const struct {
        std::int32_t bound;
        int shown;
    } rows[] = {{0, 0}, {100, 100}, {65535, 65535}, {65536, 0}, {70000, 4464}, {-1, 65535}};
    for (const auto& row : rows) EXPECT_EQ(window::BarBound(row.bound), row.shown) << row.bound;
}

// The first change draws at once and records the frame time; a change 10 ms later is held for the
// rest of the interval, and a further change while one is held only reports AlreadyHeld. Taking
// the held frame clears it, so a second take returns false.
TEST(FramePacerTest, ChangesTooSoonAfterAFrameWaitForTheNext) {
    FramePacer pacer;
    // Times are built from the clock's epoch rather than read from the clock, so each step is
    // exact.
    const FramePacer::Clock::time_point start{};
    using Kind = FramePacer::Timing::Kind;

    EXPECT_EQ(pacer.BeforeChange(start).kind, Kind::DrawNow);
    const FramePacer::Timing soon = pacer.BeforeChange(start + 10ms);
    EXPECT_EQ(soon.kind, Kind::Hold);
    EXPECT_EQ(soon.wait, window::kFrameInterval - 10ms);
    // A second change inside the same interval joins the frame already held instead of starting
    // another wait.
    EXPECT_EQ(pacer.BeforeChange(start + 12ms).kind, Kind::AlreadyHeld);
    EXPECT_TRUE(pacer.TakeHeldFrame(start + 33ms));
    EXPECT_FALSE(pacer.TakeHeldFrame(start + 34ms));  // nothing held any more
    // The held frame counts as the last one drawn.
    EXPECT_EQ(pacer.BeforeChange(start + 40ms).kind, Kind::Hold);
    // The hold set at 40 ms is released at 70 ms, which becomes the new last-frame time.
    EXPECT_TRUE(pacer.TakeHeldFrame(start + 70ms));
    // A change a full interval after 70 ms is due, so it draws immediately.
    EXPECT_EQ(pacer.BeforeChange(start + 70ms + window::kFrameInterval).kind, Kind::DrawNow);
    // Held again; a new opening forgets it and draws its first change at once.
    EXPECT_EQ(pacer.BeforeChange(start + 71ms + window::kFrameInterval).kind, Kind::Hold);
    // Reset drops both the held frame and the last-frame time: the change 1 ms after a drawn frame
    // below still draws at once.
    pacer.Reset();
    EXPECT_FALSE(pacer.Held());
    EXPECT_EQ(pacer.BeforeChange(start + 72ms + window::kFrameInterval).kind, Kind::DrawNow);
}

// A run reporting a change every 50 microseconds for two seconds gets at most about 30 frames a
// second, and its last change is drawn.
TEST(FramePacerTest, AFloodOfChangesIsDrawnAtMostThirtyTimesASecond) {
    FramePacer pacer;
    const FramePacer::Clock::time_point start{};
    using Kind = FramePacer::Timing::Kind;
    int frames = 0;
    // time_point::max() stands for no timer pending, so the check in the loop never fires early.
    FramePacer::Clock::time_point due = FramePacer::Clock::time_point::max();  // no frame held
    FramePacer::Clock::time_point now = start;
    // Steps of 50 microseconds over two seconds give 40,000 changes.
    for (; now < start + 2s; now += 50us) {
        // The pending timer is served before the next change, and a taken held frame counts as one
        // frame.
        if (now >= due && pacer.TakeHeldFrame(now)) {
            ++frames;
            due = FramePacer::Clock::time_point::max();
        }
        const FramePacer::Timing timing = pacer.BeforeChange(now);
        if (timing.kind == Kind::DrawNow) ++frames;
        // Only Hold starts a timer; AlreadyHeld leaves the pending one as it is.
        if (timing.kind == Kind::Hold) due = now + timing.wait;
    }
    // The close draws what is held.
    if (pacer.TakeHeldFrame(now)) ++frames;
    EXPECT_FALSE(pacer.Held());
    // Two seconds allow twice kFramesPerSecond frames, and the count must land within two of that
    // either way.
    EXPECT_LE(frames, 2 * window::kFramesPerSecond + 2);
    EXPECT_GE(frames, 2 * window::kFramesPerSecond - 2);
}

// Starting from kFirstInfoPage, page 2, over pages 0 to 4, five steps forward wrap 4 to 0 and five
// back wrap 0 to 4, both ending on 2.
TEST(InfoPagesTest, PagesCycleBothWays) {
    std::vector<std::int32_t> forward = {window::kFirstInfoPage};
    std::vector<std::int32_t> backward = {window::kFirstInfoPage};
    for (int i = 0; i < 5; ++i) {
        forward.push_back(window::NextInfoPage(forward.back()));
        backward.push_back(window::PreviousInfoPage(backward.back()));
    }
    EXPECT_EQ(forward, (std::vector<std::int32_t>{2, 3, 4, 0, 1, 2}));
    EXPECT_EQ(backward, (std::vector<std::int32_t>{2, 1, 0, 4, 3, 2}));
}

// Lines are joined by CR LF only: the count of CR LF pairs plus one gives the lines, an LF count
// equal to the pair count rules out a bare LF, and no page ends in a line break.
TEST(InfoPagesTest, PagesAreLinesApartByCrLf) {
    const struct {
        std::int32_t page;
        std::size_t lines;
    } rows[] = {{0, 1}, {1, 7}, {2, 7}, {3, 7}, {4, 1}};
    for (const auto& row : rows) {
        const std::string text = window::InfoPageText(row.page);
        std::size_t breaks = 0;
        // Searching again from at + 2 starts past the pair just found.
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 2)) {
            ++breaks;
        }
        EXPECT_EQ(breaks + 1, row.lines) << row.page;
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), breaks)
            << "a bare LF on page " << row.page;
        EXPECT_FALSE(text.ends_with("\r\n")) << row.page;
    }
    EXPECT_EQ(window::InfoPageText(4), "-=<[Your Status]>=-");
    // Page 2 names the mail address and the support page on lines 5 and 7.
    const std::string page2 = window::InfoPageText(2);
    EXPECT_NE(page2.find(std::string("\r\n") + window::kAuthorMailAddress + "\r\nURL\r\n" +
                         window::kSupportPageAddress),
              std::string::npos);
    // Pages outside 0 to 4 yield empty text.
    EXPECT_EQ(window::InfoPageText(5), "");
    EXPECT_EQ(window::InfoPageText(-1), "");
}

// The version-info command and the unknown command 0 both map to an empty address.
TEST(AuthorLinksTest, EachLinkCommandHasItsAddress) {
    const struct {
        int command;
        std::string address;
    } rows[] = {
        {window::kOpenAuthorPage, window::kAuthorPageAddress},
        {window::kDownloadLatest, window::kDownloadAddress},
        {window::kOpenCompanionService, window::kCompanionServiceAddress},
        {window::kMailAuthor, window::MailAuthorAddress()},
        {window::kShowVersionInfo, ""},
        {0, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(window::LinkCommandAddress(row.command), row.address) << row.command;
    }
}

// The address is 'mailto:', the mail address, '?Subject=' and the subject exactly as it stands; no
// '%' anywhere shows nothing was percent-encoded.
TEST(AuthorLinksTest, TheMailSubjectIsPassedUnencoded) {
    const std::string address = window::MailAuthorAddress();
    const std::string head = std::string("mailto:") + window::kAuthorMailAddress + "?Subject=";
    // ASSERT, because the substr below assumes the head is present.
    ASSERT_TRUE(address.starts_with(head)) << address;
    EXPECT_EQ(address.substr(head.size()), window::kMailSubject);
    EXPECT_EQ(address.find('%'), std::string::npos);
}

}  // namespace
}  // namespace kavex::test
