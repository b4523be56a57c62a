/*
 * Prepares log text for a terminal. Control bytes become visible \xHH escapes, CRLF-separated
 * pieces become LF lines, and the lines are converted between charsets when asked.
 */
#include "cli/TerminalText.h"

#include "cli/ConsoleOutput.h"
#include "platform/CodePage.h"

namespace kavex::cli {
namespace {

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only C0 controls and DEL are escaped. Bytes from 0x80 up pass through, so multibyte
        // characters stay whole; for example, ESC (0x1B) shows as \x1B.
        if (IsControlByte(byte)) {
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string TerminalLines(std::string_view log, const std::optional<TerminalEncoding>& encoding) {
    if (log.empty()) return {};
    std::string lines;
    for (;;) {
        const std::size_t end = log.find("\r\n");
        // Every piece gets a line feed, the last one included, so "a\r\nb" gives "a\nb\n".
        lines += EscapeControlBytes(log.substr(0, end));
        lines += '\n';
        if (end == std::string_view::npos) break;
        log.remove_prefix(end + 2);
    }
    return ConvertedLines(std::move(lines), encoding);
}

std::string ConvertedLines(std::string lines, const std::optional<TerminalEncoding>& encoding) {
    // With no encoding, or the same charset on both sides, the lines are returned untouched.
    if (!encoding || encoding->from == encoding->to) return lines;
    platform::CharsetConversion converted =
        platform::ConvertCharset(lines, encoding->from, encoding->to, true);
    // A conversion the platform does not know leaves the lines as they were.
    return converted.known ? std::move(converted.text) : lines;
}

std::string LocaleCharset() { return platform::CodePage::FromLocaleEnvironment().IconvName(); }

}  // namespace kavex::cli
