/*
 * Runs the built kavex-cli as a child process and collects what it printed and how it ended.
 * RunCli first opens a pipe or a pseudo-terminal for each of standard output and standard error,
 * then forks. The child goes through ExecChild, which moves those channels onto its standard
 * streams, sets the environment, limits and signals, and then execs the program. The parent polls
 * both reading ends until they close or the time limit passes, and it sends the requested signals
 * once standard error holds the trigger text. It then reaps the child and encodes its end as a
 * status; TakeSummary later strips the summary line from standard error.
 */
#include "CliRunner.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <regex>
#include <stdexcept>

#ifndef KAVEX_CLI_PATH
#error "KAVEX_CLI_PATH must name the kavex-cli executable"
#endif

namespace kavex::test {
namespace {

// A run that takes longer is killed and fails its test, instead of hanging it.
constexpr std::chrono::seconds kRunLimit{60};

// Only the parent's setup steps use this, so a failed step throws out of the test instead of
// running on with bad descriptors.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

// Opens a pseudo-terminal: the controller to read from and the terminal side for the child. Both
// are open before the child starts, so the controller never sees a terminal without users early.
void OpenTerminal(int& controller, int& terminal) {
    controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(controller >= 0 && ::grantpt(controller) == 0 && ::unlockpt(controller) == 0,
          "posix_openpt");
    // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
    terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(terminal >= 0, "open terminal");
}

// Runs only in the forked child, and every way out ends in execv or _exit(127), so the child never
// returns into the test's own code.
[[noreturn]] void ExecChild(const CliInvocation& invocation, int outWrite, int errWrite) {
    // The duplicates made by dup2 do not carry O_CLOEXEC, so they survive execv while the original
    // pipe ends close at exec.
    if (outWrite < 0 || errWrite < 0 || ::dup2(outWrite, STDOUT_FILENO) < 0 ||
        ::dup2(errWrite, STDERR_FILENO) < 0) {
        ::_exit(127);
    }
    // This is opened without O_CREAT, so the file must already exist; it replaces the pipe as
    // standard output.
    if (!invocation.stdoutFile.empty()) {
        const int file = ::open(invocation.stdoutFile.c_str(), O_WRONLY);
        if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) ::_exit(127);
    }
    if (invocation.stdoutClosed) ::close(STDOUT_FILENO);
    if (invocation.stderrClosed) ::close(STDERR_FILENO);
    // With standard input taken from /dev/null, the program can never wait on the test's own
    // input.
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    if (!invocation.workingFolder.empty() && ::chdir(invocation.workingFolder.c_str()) != 0) {
        ::_exit(127);
    }
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    for (const std::string& setting : invocation.environment) {
        // The split is at the first '=', so a value may hold more of them: "A=b=c" sets A to
        // "b=c".
        const auto equals = setting.find('=');
        ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    if (invocation.fileSizeLimit) {
        // Soft and hard limits are equal, so the child cannot raise either one again.
        const rlimit limit{*invocation.fileSizeLimit, *invocation.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (invocation.memoryLimit) {
        const rlimit limit{*invocation.memoryLimit, *invocation.memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    // The test's own dispositions must not leak into the child.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE}) {
        // Handlers are reset by exec anyway, but an ignored signal would stay ignored in the child
        // without this.
        std::signal(signal, SIG_DFL);
    }

    // This comes after chdir, the environment and the limits, so those steps still run as the
    // test's user.
    if (invocation.asNobody) BecomeNobody();

    // execv needs non-const char pointers, so it takes copies of the program path and the
    // arguments, which stay alive until the exec.
    std::vector<char*> argv;
    std::string program = KAVEX_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> args = invocation.args;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

CliResult RunCli(const CliInvocation& invocation) {
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (invocation.stdoutOnTerminal) {
        // outPipe[0] is the controller and outPipe[1] the terminal side, so the code below handles
        // it like a pipe.
        OpenTerminal(outPipe[0], outPipe[1]);
        // Line feeds as written, without the CR a terminal adds.
        termios mode{};
        Check(::tcgetattr(outPipe[1], &mode) == 0, "tcgetattr");
        // Without OPOST, "\n" reaches the reader unchanged. A standard error terminal keeps its
        // CR, which is why TakeSummary accepts "\r\n".
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        Check(::tcsetattr(outPipe[1], TCSANOW, &mode) == 0, "tcsetattr");
    } else {
        Check(::pipe2(outPipe, O_CLOEXEC) == 0, "pipe");
    }
    // In the terminal case errPipe[0] stays -1, so the reading end is kept apart in errRead.
    int errRead = -1;
    if (invocation.stderrOnTerminal) {
        OpenTerminal(errRead, errPipe[1]);
    } else {
        Check(::pipe2(errPipe, O_CLOEXEC) == 0, "pipe");
        errRead = errPipe[0];
    }

    const pid_t child = ::fork();
    Check(child >= 0, "fork");
    if (child == 0) ExecChild(invocation, outPipe[1], errPipe[1]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The reader is closed before the child can write, so the child's writes to standard output
    // find no reader; from then on, only standard error is counted as open.
    if (invocation.stdoutReaderGone) {
        ::close(outPipe[0]);
        outPipe[0] = -1;
    }

    CliResult result;
    // It starts out true when there is nothing to do. An empty signalWhenStderrHas matches as soon
    // as the first round ends.
    bool signalsSent = invocation.signals.empty() && !invocation.whenStderrHas;
    std::optional<std::chrono::steady_clock::time_point> sentAt;
    // poll skips entries with a negative fd, so a closed slot can stay in the array.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = outPipe[0] >= 0 ? 2 : 1;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is clamped at 0, and a zero timeout makes poll return 0 at once, which
        // takes the timeout path.
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            ADD_FAILURE() << "kavex-cli ran longer than " << kRunLimit.count() << " s; killed";
            ::kill(child, SIGKILL);
        }
        // On a timeout, or on any poll error other than EINTR, both ends are closed and the loop
        // ends; waitpid below then reaps the child.
        if (ready <= 0) {
            for (pollfd& fd : fds) {
                if (fd.fd >= 0) ::close(fd.fd);
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {  // the end, or EIO once the terminal's last user has gone
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        }
        // The search runs on everything gathered so far, so trigger text split across two reads
        // still matches.
        if (!signalsSent && result.err.find(invocation.signalWhenStderrHas) != std::string::npos) {
            if (invocation.whenStderrHas) invocation.whenStderrHas();
            // The signals go out in list order, with no wait between them.
            for (int signal : invocation.signals) ::kill(child, signal);
            signalsSent = true;
            sentAt = std::chrono::steady_clock::now();
        }
    }
    int status = 0;
    Check(::waitpid(child, &status, 0) == child, "waitpid");
    // This measures up to the reaping of the child, not up to the closing of its output.
    if (sentAt) result.afterSignals = std::chrono::steady_clock::now() - *sentAt;
    // For example, exit code 3 gives 3, and a child ended by SIGKILL (9) gives -9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

// The regex is anchored at the end of the text, and the captured group leaves out the seconds.
// Resizing cuts err where the match starts, so "warn\nkavex-cli: 1 file changed, 2 replacements, 0
// names changed, 0 failures, 0.12 s\n" leaves "warn\n" and returns the counts.
std::optional<std::string> TakeSummary(std::string& err) {
    static const std::regex summary(R"(kavex-cli: (\d+ files? changed, \d+ replacements?, )"
                                    R"(\d+ names? changed, \d+ failures?), \d+\.\d\d s\r?\n$)");
    std::smatch match;
    if (!std::regex_search(err, match, summary)) return std::nullopt;
    std::string counts = match[1];
    err.resize(static_cast<std::size_t>(match.position(0)));
    return counts;
}

}  // namespace kavex::test
