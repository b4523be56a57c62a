// The run's log written out as it comes, so that the console never holds it whole: the same bytes
// the whole log would give at the end (ConsoleLines, or TerminalLines on a terminal, converted when
// asked), written a few KiB at a time. Only the line not yet ended is held.
//
//   kavex::cli::LogOutput out(STDOUT_FILENO, terminal, conversion);
//   out.Add("------------------開始------------------");  out.Add("\r\nトータル：1");
//   if (const int error = out.Finish(); error != 0) ...;  // "…開始…\nトータル：1\n" written
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/TerminalText.h"

namespace kavex::cli {

class LogOutput {
public:
    // `beforeWrite` is called before each write (to clear a progress line on the same terminal).
    LogOutput(int fd, bool terminal, std::optional<TerminalEncoding> conversion,
              std::function<void()> beforeWrite = {});

    // The log starts again: nothing is written of what came before and was not written yet.
    void Restart();
    void Add(std::string_view text);
    // Writes the rest. The errno of the first write that failed, else 0; after a failed write
    // nothing more is written.
    [[nodiscard]] int Finish();

private:
    void EndLine(std::string_view line);
    void Write();

    int m_nFd;
    bool m_bTerminal;
    std::optional<TerminalEncoding> m_conversion;
    std::function<void()> m_beforeWrite;
    std::string m_pending;  // the line not ended yet, a CR perhaps at its end
    std::string m_lines;    // lines ended, each with its line feed, not written yet
    bool m_bAny = false;    // the log is not empty
    int m_nError = 0;
};

}  // namespace kavex::cli
