#include "platform/Console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

namespace kavex::platform {

bool IsTerminal(int fd) {
    // A console handle answers GetConsoleMode; the NUL device, which _isatty also takes for a
    // character device, does not.
    DWORD mode = 0;
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}

std::size_t TerminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (::GetConsoleScreenBufferInfo(handle, &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return static_cast<std::size_t>(columns);
    }
    return 80;
}

bool WriteToDescriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int written = ::_write(fd, bytes.data(), chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool KeepStandardStreamOpen(int fd) {
    if (::_get_osfhandle(fd) != -1 && ::_get_osfhandle(fd) != -2) {
        // The bytes go out as written (the C runtime's text mode would add a CR to each LF), so
        // a report is the same bytes as on Linux.
        ::_setmode(fd, _O_BINARY);
        return true;
    }
    const int null = ::_open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (null >= 0 && null != fd) {
        ::_dup2(null, fd);
        ::_close(null);
    }
    return false;
}

void IgnoreFileSizeLimitSignal() {}

}  // namespace kavex::platform
