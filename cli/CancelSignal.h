// Ctrl-C (SIGINT), SIGTERM, SIGHUP (a closed terminal) and SIGQUIT as the console's Cancel button:
// the handler only sets a latched flag, which the run reads at its next cancel check or stop
// question, so a file is never cut off in the middle of a write. On Windows, Ctrl-C and Ctrl-Break
// through SetConsoleCtrlHandler.
//
//   kavex::cli::InstallCancelSignalHandlers();
//   if (kavex::cli::TakeCancelSignal()) { /* stop */ }
#pragma once

namespace kavex::cli {

// The four signals set the request (any number of them count as one). A call they interrupt is
// not restarted, so no wait outlasts them.
void InstallCancelSignalHandlers();

// Reports a request made since the last call and clears it.
[[nodiscard]] bool TakeCancelSignal();
// Looks without clearing.
[[nodiscard]] bool CancelSignalPending();

// Holds SIGPIPE back from the thread while it lives, or until Release: a write to a pipe whose
// reader is gone then fails with EPIPE, and the signal ends the process only when it is let go.
// Nothing on Windows, which has no such signal.
class BrokenPipeHeld {
public:
    BrokenPipeHeld();
    ~BrokenPipeHeld() { Release(); }
    BrokenPipeHeld(const BrokenPipeHeld&) = delete;
    BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;
    void Release() const;

private:
    mutable bool m_bHeld = false;
};

}  // namespace kavex::cli
