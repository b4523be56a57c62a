/*
 * Thin POSIX helpers for the standard streams: terminal checks and width, complete writes, keeping
 * closed stream numbers taken, and ignoring SIGXFSZ.
 */
#include "platform/Console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kavex::platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::size_t TerminalColumns(int fd) {
    winsize size{};
    // A failed ioctl, as on a pipe, or a reported width of 0 gives 80.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool WriteToDescriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A zero-byte write counts as a failure, so the loop cannot spin.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool KeepStandardStreamOpen(int fd) {
    // Only EBADF counts as closed; any other F_GETFD error is treated as open.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // open takes the lowest free number, usually fd itself, which is then kept; otherwise dup2
    // moves it onto fd.
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
    return false;
}

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace kavex::platform
