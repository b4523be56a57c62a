/*
 * Turns the run's CRLF-separated log into LF lines as Add calls arrive, escaping control bytes on
 * a terminal, and writes them to the fd once 64 KiB have gathered and at Finish. Add keeps the
 * unfinished tail in m_pending, and EndLine moves each finished line into m_lines. Write converts
 * the lines, calls beforeWrite, then writes them.
 */
#include "cli/LogOutput.h"

#include <cerrno>

#include "cli/ConsoleOutput.h"

namespace kavex::cli {
namespace {

// Lines gathered before a write.
constexpr std::size_t kWriteSize = std::size_t{64} << 10;

}  // namespace

LogOutput::LogOutput(int fd, bool terminal, std::optional<TerminalEncoding> conversion,
                     std::function<void()> beforeWrite)
    : m_nFd(fd),
      m_bTerminal(terminal),
      m_conversion(std::move(conversion)),
      m_beforeWrite(std::move(beforeWrite)) {}

void LogOutput::Restart() {
    m_pending.clear();
    m_lines.clear();
    m_bAny = false;
}

void LogOutput::Add(std::string_view text) {
    if (text.empty()) return;
    m_bAny = true;
    m_pending.append(text);
    std::string_view rest(m_pending);
    // A CR at the end of a piece stays pending and pairs with an LF from the next Add.
    for (std::size_t end = rest.find("\r\n"); end != std::string_view::npos;
         end = rest.find("\r\n")) {
        EndLine(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    m_pending.erase(0, m_pending.size() - rest.size());
    if (m_lines.size() >= kWriteSize) Write();
}

void LogOutput::EndLine(std::string_view line) {
    if (m_bTerminal) {
        m_lines.append(EscapeControlBytes(line));
    } else {
        m_lines.append(line);
    }
    m_lines += '\n';
}

int LogOutput::Finish() {
    // Any added text gives a last line even when the tail is empty, so "a\r\n" ends as "a\n\n",
    // just as TerminalLines gives.
    if (m_bAny) EndLine(m_pending);
    m_pending.clear();
    m_bAny = false;
    Write();
    return m_nError;
}

void LogOutput::Write() {
    if (m_lines.empty()) return;
    // Lines convert alone as they do together: a line feed ends every character.
    const std::string lines = ConvertedLines(std::move(m_lines), m_conversion);
    m_lines.clear();
    // After a failed write, later lines are converted and then dropped.
    if (m_nError != 0) return;
    if (m_beforeWrite) m_beforeWrite();
    if (!WriteAll(m_nFd, lines)) m_nError = errno != 0 ? errno : EIO;
}

}  // namespace kavex::cli
