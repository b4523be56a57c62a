// Text made safe and readable for a terminal: control bytes (below 0x20, and 0x7F) shown as "\xNN"
// so that a name cannot move the cursor or clear the screen, and bytes of the run's code page
// shown in the terminal's own encoding. Output that is not a terminal keeps the exact bytes.
//
//   std::string shown = kavex::cli::EscapeControlBytes(name);           // "a\x1B[2Jb.txt"
//   std::string lines = kavex::cli::TerminalLines(log, {"CP932", "UTF-8"});
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavex::cli {

[[nodiscard]] std::string EscapeControlBytes(std::string_view text);

// The charsets of a conversion for the terminal, by their iconv names.
struct TerminalEncoding {
    std::string from;  // the run's code page
    std::string to;    // the locale's
};

// The log's lines as ConsoleLines gives them, each line's control bytes escaped, and converted when
// an encoding is given (a byte that does not convert as "\xNN").
[[nodiscard]] std::string TerminalLines(std::string_view log,
                                        const std::optional<TerminalEncoding>& encoding);

// Lines converted as the encoding says (a byte that does not convert as "\xNN"), or as they are
// without one.
[[nodiscard]] std::string ConvertedLines(std::string lines,
                                         const std::optional<TerminalEncoding>& encoding);

// The iconv name of the locale's charset (LC_ALL, LC_CTYPE, LANG), "UTF-8" when none names one.
[[nodiscard]] std::string LocaleCharset();

}  // namespace kavex::cli
