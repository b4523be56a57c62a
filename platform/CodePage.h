// The process's ANSI code page: which bytes start and end double-byte characters, and the
// conversion between its bytes and UTF-8 (used only at the window's edge).
//
//   const kavex::platform::CodePage& cp = kavex::platform::ProcessCodePage();
//   if (cp.FormsPair(text[i], text[i + 1])) { ... }
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kavex::platform {

class CodePage {
public:
    // A code page without lead bytes, converted to Unicode with the given iconv charset.
    static CodePage WithoutLeadBytes(std::string iconvName = "UTF-8");
    // Code page 932 (Shift_JIS as Windows uses it).
    static CodePage ShiftJis();
    // "932", "shift_jis", "sjis", "cp932", "windows-31j", "ms932", "gbk", "cp936", "cp949", "uhc",
    // "big5", "cp950", "utf-8", ... in any letter case; nothing for a name it does not know.
    static std::optional<CodePage> FromName(std::string_view name);
    // The codeset of LC_ALL, else LC_CTYPE, else LANG; without lead bytes when none names one.
    static CodePage FromLocaleEnvironment();

    // 932, 936, 949, 950, 20932 (EUC-JP) for the code pages with multi-byte characters, 0 for one
    // without lead bytes.
    [[nodiscard]] int Number() const { return m_nNumber; }
    [[nodiscard]] const std::string& IconvName() const { return m_sIconvName; }
    [[nodiscard]] bool HasLeadBytes() const { return m_nNumber != 0; }
    [[nodiscard]] bool IsLeadByte(char byte) const { return m_leadBytes[Index(byte)]; }
    [[nodiscard]] bool IsTrailByte(char byte) const { return m_trailBytes[Index(byte)]; }
    // True when the two bytes form one double-byte character.
    [[nodiscard]] bool FormsPair(char first, char second) const {
        return IsLeadByte(first) && IsTrailByte(second);
    }
    // The byte length of the character that starts at `at` (below text.size()): 2 for a lead byte
    // with a trail byte behind it (3 for EUC-JP's 0x8F with two), else 1 (a lone lead byte is a
    // character of its own).
    [[nodiscard]] std::size_t CharacterLength(std::string_view text, std::size_t at) const {
        if (at + 1 >= text.size() || !FormsPair(text[at], text[at + 1])) return 1;
        if (text[at] == m_cThreeByteLead && at + 2 < text.size() && IsTrailByte(text[at + 2])) {
            return 3;
        }
        return 2;
    }

private:
    static std::size_t Index(char byte) { return static_cast<unsigned char>(byte); }

    int m_nNumber = 0;
    std::string m_sIconvName = "UTF-8";
    std::array<bool, 256> m_leadBytes{};
    std::array<bool, 256> m_trailBytes{};
    // The lead byte of three-byte characters (EUC-JP's 0x8F), NUL when there are none.
    char m_cThreeByteLead = '\0';
};

// The code page of this process: taken from the locale on first use unless set before.
const CodePage& ProcessCodePage();
void SetProcessCodePage(const CodePage& codePage);

// Bytes of the code page to UTF-8; a byte sequence that does not convert becomes U+FFFD.
std::string ToUtf8(std::string_view bytes, const CodePage& codePage);
// UTF-8 to bytes of the code page; a character the code page lacks becomes '?'.
std::string FromUtf8(std::string_view utf8, const CodePage& codePage);

// Text in the iconv charset `from` as charset `to` (on Windows, the names map to its code pages:
// "CP932", "UTF-8", "EUC-JP", "UTF-16LE", "WINDOWS-1252", "ISO-8859-1", ...). A byte that does not convert is written as
// "\xNN" when escapeUnconvertible, else the conversion stops there: failedAt is then the offset of
// that byte in the input. Nothing converts when iconv does not know one of the charsets.
struct CharsetConversion {
    std::string text;
    std::optional<std::size_t> failedAt;
    bool known = true;  // false when iconv does not know one of the charsets
};
CharsetConversion ConvertCharset(std::string_view bytes, const std::string& from,
                                 const std::string& to, bool escapeUnconvertible);

// One iconv conversion kept open, for many texts converted the same way.
class CharsetConverter {
public:
    // What a conversion does with input that does not convert.
    enum class OnInvalid {
        Stop,        // the conversion ends there (failedAt)
        Substitute,  // the byte (a whole character of UTF-8 input) becomes the substitute
        Escape,      // each byte becomes "\xNN"
    };

    CharsetConverter(const std::string& to, const std::string& from);
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    // False when iconv does not know one of the charsets.
    [[nodiscard]] bool Valid() const;
    CharsetConversion Convert(std::string_view input, OnInvalid onInvalid,
                              std::string_view substitute = {});

private:
#if defined(_WIN32)
    // Windows converts through UTF-16 with its own code pages; iconv names map to their numbers.
    unsigned m_nTo = 0;
    unsigned m_nFrom = 0;
    bool m_bValid = false;
#else
    void* m_handle;  // an iconv_t
#endif
    bool m_bSourceUtf8;
};

}  // namespace kavex::platform
