// The charset conversions through Windows' own code pages (MultiByteToWideChar and
// WideCharToMultiByte, by way of UTF-16), and the code page the process runs in (GetACP).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/CodePage.h"

namespace kavex::platform {
namespace {

constexpr unsigned kUtf16Le = 1200;
constexpr unsigned kUtf16Be = 1201;
constexpr unsigned kEucJp = 20932;

std::string Upper(std::string_view name) {
    std::string result;
    for (char c : name) result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return result;
}

// The Windows code page of an iconv charset name; nothing for one Windows does not have.
std::optional<unsigned> CodePageOfName(std::string_view name) {
    const std::string key = Upper(name);
    if (key == "UTF-8" || key == "UTF8") return CP_UTF8;
    if (key == "UTF-16LE" || key == "UTF-16" || key == "UCS-2LE") return kUtf16Le;
    if (key == "UTF-16BE" || key == "UCS-2BE") return kUtf16Be;
    if (key == "SHIFT_JIS" || key == "SJIS" || key == "SHIFT-JIS" || key == "MS932" ||
        key == "WINDOWS-31J") {
        return 932u;
    }
    if (key == "EUC-JP" || key == "EUCJP") return kEucJp;
    if (key == "GBK") return 936u;
    if (key == "UHC") return 949u;
    if (key == "BIG5") return 950u;
    if (key == "ASCII" || key == "US-ASCII" || key == "ANSI_X3.4-1968") return 20127u;
    if (key == "ISO-8859-1" || key == "LATIN1" || key == "ISO8859-1") return 28591u;
    if (key == "ISO-8859-15" || key == "LATIN-9") return 28605u;
    std::string_view digits = key;
    for (std::string_view prefix : {"WINDOWS-", "CP", "IBM"}) {
        if (digits.starts_with(prefix)) {
            digits.remove_prefix(prefix.size());
            break;
        }
    }
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number == kUtf16Le || number == kUtf16Be) return number;
    return ::IsValidCodePage(number) ? std::optional<unsigned>(number) : std::nullopt;
}

// The byte length of the character that starts at `at` in text of that code page (1 for a byte
// that starts none: the conversion of that one byte then fails).
std::size_t CharacterLengthIn(unsigned codePage, std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (codePage == CP_UTF8) {
        length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    } else if (codePage == kUtf16Le || codePage == kUtf16Be) {
        length = 2;
        const std::size_t high = codePage == kUtf16Le ? at + 1 : at;
        if (high < text.size() && (static_cast<unsigned char>(text[high]) & 0xFC) == 0xD8) {
            length = 4;
        }
    } else if (codePage == kEucJp) {
        length = byte == 0x8F ? 3 : (byte == 0x8E || byte >= 0xA1) ? 2 : 1;
    } else if (::IsDBCSLeadByteEx(codePage, byte)) {
        length = 2;
    }
    return std::min(length, text.size() - at);
}

// Bytes of the code page as UTF-16; nothing when they do not convert whole.
std::optional<std::wstring> ToWide(unsigned codePage, std::string_view bytes) {
    std::wstring wide;
    if (bytes.empty()) return wide;
    if (codePage == kUtf16Le || codePage == kUtf16Be) {
        if (bytes.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            wide += static_cast<wchar_t>(codePage == kUtf16Le ? (second << 8) | first
                                                              : (first << 8) | second);
        }
        return wide;
    }
    const int size = static_cast<int>(bytes.size());
    const int length =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    return wide;
}

// UTF-16 as bytes of the code page; nothing when a character has no bytes there.
std::optional<std::string> FromWide(unsigned codePage, std::wstring_view wide) {
    std::string bytes;
    if (wide.empty()) return bytes;
    if (codePage == kUtf16Le || codePage == kUtf16Be) {
        for (wchar_t c : wide) {
            const auto unit = static_cast<unsigned>(c);
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += codePage == kUtf16Le ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    }
    const int size = static_cast<int>(wide.size());
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int length =
        ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    if (length <= 0 || usedDefault) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length));
    ::WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, nullptr,
                          usedDefaultOut);
    // Unpaired surrogates pass unnoticed in some versions; a round trip tells.
    if (!utf8 && ToWide(codePage, bytes) != std::wstring(wide)) return std::nullopt;
    return bytes;
}

std::optional<std::string> ConvertWhole(unsigned to, unsigned from, std::string_view bytes) {
    const std::optional<std::wstring> wide = ToWide(from, bytes);
    if (!wide) return std::nullopt;
    return FromWide(to, *wide);
}

}  // namespace

CharsetConverter::CharsetConverter(const std::string& to, const std::string& from)
    : m_bSourceUtf8(from == "UTF-8") {
    const std::optional<unsigned> toPage = CodePageOfName(to);
    const std::optional<unsigned> fromPage = CodePageOfName(from);
    m_bValid = toPage && fromPage;
    m_nTo = toPage.value_or(0);
    m_nFrom = fromPage.value_or(0);
}

CharsetConverter::~CharsetConverter() = default;

bool CharsetConverter::Valid() const { return m_bValid; }

CharsetConversion CharsetConverter::Convert(std::string_view input, OnInvalid onInvalid,
                                            std::string_view substitute) {
    CharsetConversion result;
    if (!Valid()) {
        result.known = false;
        return result;
    }
    if (std::optional<std::string> whole = ConvertWhole(m_nTo, m_nFrom, input)) {
        result.text = std::move(*whole);
        return result;
    }
    // Something does not convert: character by character, to find it.
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t length = CharacterLengthIn(m_nFrom, input, at);
        if (std::optional<std::string> one = ConvertWhole(m_nTo, m_nFrom, input.substr(at, length))) {
            result.text += *one;
            at += length;
            continue;
        }
        switch (onInvalid) {
            case OnInvalid::Stop:
                result.failedAt = at;
                return result;
            case OnInvalid::Substitute:
                result.text += substitute;
                // A whole UTF-8 character gives one substitute; another code page's bad byte
                // gives one each.
                at += m_bSourceUtf8 ? length : 1;
                break;
            case OnInvalid::Escape: {
                static constexpr char kHex[] = "0123456789ABCDEF";
                const auto byte = static_cast<unsigned char>(input[at]);
                result.text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
                ++at;
                break;
            }
        }
    }
    return result;
}

CodePage CodePage::FromLocaleEnvironment() {
    // Names go through the ANSI functions, so the process's code page is the system's ANSI one.
    const unsigned ansi = ::GetACP();
    if (auto known = FromName(std::to_string(ansi))) return *known;
    return WithoutLeadBytes("CP" + std::to_string(ansi));
}

}  // namespace kavex::platform
