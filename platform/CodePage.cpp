/*
 * Describes a few multi-byte code pages by the bytes that can start and continue a character, plus
 * the iconv charset that converts them, and keeps one such code page for the whole process.
 * FromName maps a loosely spelled name to a filled-in CodePage. ProcessCodePage reads a shared
 * function-local slot, filling it from the locale on first use unless SetProcessCodePage filled it
 * before. The conversion helpers hand the code page's iconv name to CharsetConverter.
 */
#include "platform/CodePage.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace kavex::platform {
namespace {

struct Range {
    unsigned first;
    unsigned last;
};

// Both bounds are inclusive and must stay below 256; {0x81, 0x9F} marks 31 entries.
std::array<bool, 256> ByteSet(std::initializer_list<Range> ranges) {
    std::array<bool, 256> set{};
    for (const Range& range : ranges) {
        for (unsigned b = range.first; b <= range.last; ++b) set[b] = true;
    }
    return set;
}

// Drops '-' and '_' and lowercases ASCII letters only, so "Shift_JIS" becomes "shiftjis" and
// "windows-31j" becomes "windows31j".
std::string Normalized(std::string_view name) {
    std::string result;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

// Stays empty until the first ProcessCodePage or SetProcessCodePage call.
std::optional<CodePage>& ProcessCodePageSlot() {
    static std::optional<CodePage> slot;
    return slot;
}

}  // namespace

// Number stays 0 and both tables stay all false, so HasLeadBytes and FormsPair answer false.
CodePage CodePage::WithoutLeadBytes(std::string iconvName) {
    CodePage cp;
    cp.m_sIconvName = std::move(iconvName);
    return cp;
}

// FromName always knows "932", so the optional holds a value.
CodePage CodePage::ShiftJis() { return *FromName("932"); }

// UTF-8 keeps number 0 and empty tables, so it counts as having no lead bytes. All three EUC-JP
// names record 20932.
std::optional<CodePage> CodePage::FromName(std::string_view name) {
    const std::string key = Normalized(name);
    CodePage cp;
    if (key == "932" || key == "shiftjis" || key == "sjis" || key == "cp932" ||
        key == "windows31j" || key == "ms932") {
        cp.m_nNumber = 932;
        cp.m_sIconvName = "CP932";
        cp.m_leadBytes = ByteSet({{0x81, 0x9F}, {0xE0, 0xFC}});
        cp.m_trailBytes = ByteSet({{0x40, 0x7E}, {0x80, 0xFC}});
    } else if (key == "936" || key == "gbk" || key == "cp936") {
        cp.m_nNumber = 936;
        cp.m_sIconvName = "CP936";
        cp.m_leadBytes = ByteSet({{0x81, 0xFE}});
        cp.m_trailBytes = ByteSet({{0x40, 0x7E}, {0x80, 0xFE}});
    } else if (key == "949" || key == "cp949" || key == "uhc") {
        cp.m_nNumber = 949;
        cp.m_sIconvName = "CP949";
        cp.m_leadBytes = ByteSet({{0x81, 0xFE}});
        cp.m_trailBytes = ByteSet({{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}});
    } else if (key == "950" || key == "big5" || key == "cp950") {
        cp.m_nNumber = 950;
        cp.m_sIconvName = "CP950";
        cp.m_leadBytes = ByteSet({{0x81, 0xFE}});
        cp.m_trailBytes = ByteSet({{0x40, 0x7E}, {0xA1, 0xFE}});
    } else if (key == "utf8" || key == "65001") {
        cp.m_sIconvName = "UTF-8";
    } else if (key == "eucjp" || key == "20932" || key == "51932") {
        // No byte of an EUC-JP character is below 0x80, so none can be a mark, an escape or a line
        // end; its lead bytes keep a match from beginning inside a character.
        cp.m_nNumber = 20932;
        cp.m_sIconvName = "EUC-JP";
        cp.m_leadBytes = ByteSet({{0x8E, 0x8F}, {0xA1, 0xFE}});
        cp.m_trailBytes = ByteSet({{0xA1, 0xFE}});
        // CharacterLength reads this to allow a three-byte character such as 0x8F 0xA1 0xA1.
        cp.m_cThreeByteLead = static_cast<char>(0x8F);
    } else {
        return std::nullopt;
    }
    return cp;
}

// The reference points into the shared slot, so a later SetProcessCodePage changes what it reads.
const CodePage& ProcessCodePage() {
    auto& slot = ProcessCodePageSlot();
    if (!slot) slot = CodePage::FromLocaleEnvironment();
    return *slot;
}

void SetProcessCodePage(const CodePage& codePage) { ProcessCodePageSlot() = codePage; }

std::string ToUtf8(std::string_view bytes, const CodePage& codePage) {
    // UTF-8 is converted too: validated, so a stray byte shows as U+FFFD rather than breaking the
    // text.
    return CharsetConverter("UTF-8", codePage.IconvName())
        .Convert(bytes, CharsetConverter::OnInvalid::Substitute, "\xEF\xBF\xBD")
        .text;
}

std::string FromUtf8(std::string_view utf8, const CodePage& codePage) {
    // The text is returned unchanged and unvalidated when the target is UTF-8.
    if (codePage.IconvName() == "UTF-8") return std::string(utf8);
    CharsetConversion converted =
        CharsetConverter(codePage.IconvName(), "UTF-8").Convert(utf8, CharsetConverter::OnInvalid::Substitute, "?");
    // When iconv does not know the charset, the UTF-8 text is returned as is rather than emptied.
    return converted.known ? std::move(converted.text) : std::string(utf8);
}

// The converter takes the target charset first, hence the swapped order.
CharsetConversion ConvertCharset(std::string_view bytes, const std::string& from,
                                 const std::string& to, bool escapeUnconvertible) {
    return CharsetConverter(to, from).Convert(
        bytes, escapeUnconvertible ? CharsetConverter::OnInvalid::Escape
                                   : CharsetConverter::OnInvalid::Stop);
}

}  // namespace kavex::platform
