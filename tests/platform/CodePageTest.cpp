// The code page: names, the locale environment, lead and trail bytes, conversions.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/CodePage.h"

namespace kavex::platform {
namespace {

// UTF-8 to the code page's bytes through iconv alone; nothing when a character has no bytes there.
std::optional<std::string> FromUtf8Exact(std::string utf8, const CodePage& codePage) {
    // Converts without CodePage's own conversion, so a test can tell a real iconv failure from the
    // '?' that FromUtf8 puts in; an iconv name the system lacks gives (iconv_t)-1 and so nothing.
    const iconv_t handle = iconv_open(codePage.IconvName().c_str(), "UTF-8");
    if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // One iconv call must take the whole input, so the room is four bytes per input byte plus
    // four: a 4-byte UTF-8 character gets 20.
    std::string output(utf8.size() * 4 + 4, '\0');
    char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const bool converted = iconv(handle, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(handle);
    if (!converted) return std::nullopt;
    // outLeft counts the room left unused, so this keeps only the bytes iconv wrote.
    output.resize(output.size() - outLeft);
    return output;
}

TEST(CodePageTest, NamesMapToTheirCodePages) {
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"932", 932},   {"Shift_JIS", 932}, {"sjis", 932},  {"CP932", 932}, {"Windows-31J", 932},
        {"ms932", 932}, {"GBK", 936},       {"cp936", 936}, {"UHC", 949},   {"CP949", 949},
        {"Big5", 950},  {"cp950", 950},     {"UTF-8", 0},   {"utf8", 0},   {"EUC-JP", 20932},
        {"eucjp", 20932},
    };
    for (const auto& c : cases) {
        // Aliases differ in case, hyphens and vendor spelling; UTF-8 has the number 0.
        const auto cp = CodePage::FromName(c.name);
        ASSERT_TRUE(cp.has_value()) << c.name;
        EXPECT_EQ(cp->Number(), c.number) << c.name;
    }
    EXPECT_FALSE(CodePage::FromName("klingon").has_value());
}

TEST(CodePageTest, ShiftJisLeadAndTrailRanges) {
    const CodePage sjis = CodePage::ShiftJis();
    // The ends of the lead ranges 0x81 to 0x9F and 0xE0 to 0xFC lead; the bytes just past each
    // end, the backslash and 'A' do not.
    for (int b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(sjis.IsLeadByte(static_cast<char>(b))) << b;
    for (int b : {0x80, 0xA0, 0xDF, 0xFD, 0x5C, 0x41})
        EXPECT_FALSE(sjis.IsLeadByte(static_cast<char>(b))) << b;
    // The ends of the trail ranges 0x40 to 0x7E and 0x80 to 0xFC trail, the backslash among them;
    // 0x7F, 0xFD and the low ASCII bytes do not.
    for (int b : {0x40, 0x5C, 0x7E, 0x80, 0xFC})
        EXPECT_TRUE(sjis.IsTrailByte(static_cast<char>(b))) << b;
    for (int b : {0x3F, 0x7F, 0xFD, 0x0A, 0x3E, 0x3C})
        EXPECT_FALSE(sjis.IsTrailByte(static_cast<char>(b))) << b;
    EXPECT_TRUE(sjis.FormsPair('\x95', '\x5C'));  // 表
    const CodePage utf8 = CodePage::WithoutLeadBytes();
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(utf8.IsLeadByte(static_cast<char>(b)));
}

// EUC-JP's characters are one byte below 0x80, two from 0xA1 or 0x8E (a half-width kana), three
// from 0x8F; a lead byte without its trail bytes is a character of its own.
TEST(CodePageTest, EucJpCharacterLengths) {
    const CodePage eucJp = *CodePage::FromName("euc-jp");
    const struct {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"a", 1},   {"\xC9\xBD", 2},     {"\x8E\xB1", 2}, {"\x8F\xB0\xA1", 3},
        {"\xC9", 1}, {"\x8F\xB0", 2}, {"\xC9" "a", 1},
    };
    // "\xC9" "a" is written as two literals because "\xC9a" would read as one hex escape; the 'a'
    // cannot trail, so the 0xC9 stands alone with length 1.
    for (const auto& c : cases) EXPECT_EQ(eucJp.CharacterLength(c.text, 0), c.length) << c.text;
    for (const char b : {'\\', '<', '>', '\r', '\n'}) {
        EXPECT_FALSE(eucJp.IsLeadByte(b) || eucJp.IsTrailByte(b)) << b;
    }
}

class LocaleEnvironmentTest : public ::testing::Test {
protected:
    // All three are cleared so the host's locale never decides a result; TearDown clears them
    // again so later tests start from the same state.
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) ::unsetenv(name);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(LocaleEnvironmentTest, FirstSetVariableWinsAndItsCodesetDecides) {
    ::setenv("LANG", "ja_JP.SJIS", 1);
    // Each later setenv adds a variable that outranks the ones before (LANG, then LC_CTYPE, then
    // LC_ALL); the codeset is read after the dot and an "@modifier" does not change it.
    EXPECT_EQ(CodePage::FromLocaleEnvironment().Number(), 932);
    ::setenv("LC_CTYPE", "ja_JP.UTF-8", 1);
    EXPECT_EQ(CodePage::FromLocaleEnvironment().Number(), 0);
    ::setenv("LC_ALL", "zh_CN.gbk@modifier", 1);
    EXPECT_EQ(CodePage::FromLocaleEnvironment().Number(), 936);
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(CodePage::FromLocaleEnvironment().Number(), 0);
}

TEST(CodePageTest, ShiftJisConvertsBothWays) {
    const CodePage sjis = CodePage::ShiftJis();
    const std::string bytes =
        "\x95\x5C\x81\x41"
        "a";  // 表、a
    EXPECT_EQ(ToUtf8(bytes, sjis), "表、a");
    EXPECT_EQ(FromUtf8("表、a", sjis), bytes);
    // A character Shift_JIS lacks becomes one '?', not one per UTF-8 byte.
    EXPECT_EQ(FromUtf8("a\xF0\x9F\x98\x80"
                       "b",
                       sjis),
              "a?b");
    // The same character through iconv alone has no Shift_JIS bytes at all.
    EXPECT_FALSE(FromUtf8Exact("\xF0\x9F\x98\x80", sjis).has_value());
    // A lone lead byte shows as the replacement character.
    EXPECT_EQ(ToUtf8("a\x95", sjis), "a\xEF\xBF\xBD");
}

TEST(CodePageTest, ProcessCodePageCanBeOverridden) {
    const CodePage before = ProcessCodePage();
    // The process code page is shared by every test, so the one found before is put back.
    SetProcessCodePage(CodePage::ShiftJis());
    EXPECT_EQ(ProcessCodePage().Number(), 932);
    SetProcessCodePage(before);
    EXPECT_EQ(ProcessCodePage().Number(), before.Number());
}

}  // namespace
}  // namespace kavex::platform
