// The charset conversions through iconv, and the code page named by the locale's codeset.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>

#include "platform/CodePage.h"

namespace kavex::platform {
namespace {

// Takes the text after the first '.' up to any '@'. For example, "en_US.UTF-8@euro" gives "UTF-8",
// and "C" (no dot) gives an empty view.
std::string_view CodesetOf(std::string_view locale) {
    const auto dot = locale.find('.');
    if (dot == std::string_view::npos) return {};
    std::string_view codeset = locale.substr(dot + 1);
    return codeset.substr(0, codeset.find('@'));
}

}  // namespace

// iconv_open signals failure by returning (iconv_t)-1, which Valid() checks; only the exact name
// "UTF-8" marks the source as UTF-8.
CharsetConverter::CharsetConverter(const std::string& to, const std::string& from)
    : m_handle(iconv_open(to.c_str(), from.c_str())), m_bSourceUtf8(from == "UTF-8") {}

CharsetConverter::~CharsetConverter() {
    if (Valid()) iconv_close(static_cast<iconv_t>(m_handle));
}

bool CharsetConverter::Valid() const { return m_handle != reinterpret_cast<void*>(-1); }

CharsetConversion CharsetConverter::Convert(std::string_view input, OnInvalid onInvalid,
                                            std::string_view substitute) {
    CharsetConversion result;
    if (!Valid()) {
        result.known = false;
        return result;
    }
    const auto handle = static_cast<iconv_t>(m_handle);
    // Resets the shift state so nothing left by an earlier Convert on this handle affects this
    // input.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(handle, &in, &inLeft, &out, &outLeft);
        result.text.append(buffer, static_cast<std::size_t>(out - buffer));
        if (rc != static_cast<std::size_t>(-1)) continue;
        // E2BIG only means the 4096-byte buffer filled; its bytes are already appended, so the
        // loop goes on with an empty buffer.
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a character cut off at the end.
        switch (onInvalid) {
            case OnInvalid::Stop:
                // failedAt is the byte offset into input of the first byte iconv could not
                // convert, and text holds everything before it.
                result.failedAt = static_cast<std::size_t>(in - input.data());
                return result;
            case OnInvalid::Substitute:
                result.text += substitute;
                // Drops the bad byte and, for UTF-8 input, the continuation bytes (10xxxxxx) after
                // it, so one broken character gives one substitute.
                do {
                    ++in;
                    --inLeft;
                } while (m_bSourceUtf8 && inLeft > 0 &&
                         (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
                break;
            case OnInvalid::Escape: {
                static constexpr char kHex[] = "0123456789ABCDEF";
                const auto byte = static_cast<unsigned char>(*in);
                // Each bad byte becomes four characters, for example 0xC3 gives "\xC3".
                result.text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
                ++in;
                --inLeft;
                break;
            }
        }
        // The shift state is reset after skipping bytes, so conversion starts clean at the next
        // byte.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    return result;
}

CodePage CodePage::FromLocaleEnvironment() {
    std::string_view locale;
    // LC_ALL takes precedence over LC_CTYPE, and LC_CTYPE over LANG; a variable that is set but
    // empty is passed over.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    const std::string_view codeset = CodesetOf(locale);
    if (auto known = FromName(codeset)) return *known;
    // Another single-byte codeset: no lead bytes, shown through its own charset when iconv knows
    // it.
    if (!codeset.empty() && CharsetConverter("UTF-8", std::string(codeset)).Valid()) {
        return WithoutLeadBytes(std::string(codeset));
    }
    return WithoutLeadBytes();
}

}  // namespace kavex::platform
