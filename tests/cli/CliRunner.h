// Runs the built kavex-cli as a child process and collects what it printed and its exit status.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavex::test {

struct CliInvocation {
    std::vector<std::string> args;  // after the program name
    std::string workingFolder;
    // "NAME=value" settings on top of LC_ALL=C.UTF-8 (LC_CTYPE and LANG are removed).
    std::vector<std::string> environment;
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE of the child, in bytes
    std::optional<rlim_t> memoryLimit;    // RLIMIT_AS of the child, in bytes
    bool stderrOnTerminal = false;        // standard error is a pseudo-terminal, not a pipe
    bool stdoutOnTerminal = false;  // standard output is a pseudo-terminal (no CR added to LF)
    // Standard output goes to this file ("/dev/full", say) instead of a pipe, or is closed.
    std::string stdoutFile;
    bool stdoutClosed = false;
    bool stderrClosed = false;
    bool stdoutReaderGone = false;  // the pipe's reading end is closed before the child writes
    // Once standard error holds this text, these signals are sent to the child, one after the
    // other.
    std::string signalWhenStderrHas;
    std::vector<int> signals;
    // Called once standard error holds signalWhenStderrHas, before the signals are sent.
    std::function<void()> whenStderrHas;
    bool asNobody = false;  // the child switches to the user nobody before it starts
};

struct CliResult {
    int status = -1;  // the exit status, or minus the signal number that ended the child
    std::string out;
    std::string err;
    // From the signals sent to the end of the child.
    std::chrono::steady_clock::duration afterSignals{};
};

[[nodiscard]] CliResult RunCli(const CliInvocation& invocation);

// Takes the summary line off the end of standard error's text and gives it without its seconds
// ("1 file changed, 2 replacements, 0 names changed, 0 failures"); nothing when there is none.
[[nodiscard]] std::optional<std::string> TakeSummary(std::string& err);

}  // namespace kavex::test
