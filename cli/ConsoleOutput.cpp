/*
 * Turns text into console lines by dropping the CR of each CRLF pair and ending it with one
 * newline, and writes bytes whole to a descriptor.
 */
#include "cli/ConsoleOutput.h"

#include "platform/Console.h"

namespace kavex::cli {

std::string ConsoleLines(std::string_view text) {
    if (text.empty()) return {};
    std::string lines;
    lines.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    // A newline is added even when the text already ends in one, so "a\n" becomes "a\n\n".
    lines += '\n';
    return lines;
}

bool WriteAll(int fd, std::string_view bytes) { return platform::WriteToDescriptor(fd, bytes); }

}  // namespace kavex::cli
