#include "cli/CancelSignal.h"

#include <csignal>
#include <initializer_list>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace kavex::cli {
namespace {

// A signal handler can only reach static storage; this flag is the one piece of it.
volatile std::sig_atomic_t g_cancelRequested = 0;

#if defined(_WIN32)

// Runs on a thread of its own that the system starts. Ctrl-C and Ctrl-Break are handled here (the
// process goes on and stops at its next question); closing the console window or logging off
// ends the process once this returns, so those are left to the system.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_cancelRequested = 1;
    return TRUE;
}

}  // namespace

void InstallCancelSignalHandlers() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

#else

void OnCancelSignal(int) { g_cancelRequested = 1; }

}  // namespace

void InstallCancelSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits returns EINTR and its caller decides. The reads and writes
    // of a file retry it, so a rewrite is never cut short; the run sees the flag at its next
    // question.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

#endif

bool TakeCancelSignal() {
    // Read and clear are two steps, but a signal between them only sets what is being cleared:
    // requests that close together count as one, as the latch wants.
    const bool requested = g_cancelRequested != 0;
    if (requested) g_cancelRequested = 0;
    return requested;
}

bool CancelSignalPending() { return g_cancelRequested != 0; }

#if defined(_WIN32)
BrokenPipeHeld::BrokenPipeHeld() = default;
void BrokenPipeHeld::Release() const {}
#else
BrokenPipeHeld::BrokenPipeHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    // Held only when it was not held already, so that Release lets go of no one else's hold.
    m_bHeld = pthread_sigmask(SIG_BLOCK, &pipe, &before) == 0 && sigismember(&before, SIGPIPE) == 0;
}

void BrokenPipeHeld::Release() const {
    if (!m_bHeld) return;
    m_bHeld = false;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    (void)pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}
#endif

}  // namespace kavex::cli
