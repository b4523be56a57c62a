#include "app/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace kavex::app {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler can reach only static storage: the last signal, and the pipe's end it writes
// to. Both are set before the handlers are installed and reset after they are taken away.
volatile std::sig_atomic_t g_lastSignal = 0;
volatile std::sig_atomic_t g_writeEnd = -1;

void OnStopSignal(int signal) {
    g_lastSignal = signal;
    const int saved = errno;
    // Non-blocking: with the pipe full, the event loop has a byte to wake it already.
    const char byte = 1;
    if (g_writeEnd >= 0) (void)!::write(g_writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

CStopSignals::CStopSignals(QObject* parent) : QObject(parent) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_readEnd = ends[0];
        g_writeEnd = ends[1];
        m_pNotifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
        connect(m_pNotifier.get(), &QSocketNotifier::activated, this, [this] {
            DrainPipe();
            emit Received();
        });
    }
    // Without a pipe the flag still stops a run; only an idle window would not hear of it.
    g_lastSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits returns EINTR and its caller decides. The reads and writes
    // of a file retry it, so a rewrite is never cut short.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &m_saved[i]);
    }
}

CStopSignals::~CStopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &m_saved[i], nullptr);
    }
    m_pNotifier.reset();
    if (g_writeEnd >= 0) ::close(g_writeEnd);
    g_writeEnd = -1;
    if (m_readEnd >= 0) ::close(m_readEnd);
    g_lastSignal = 0;
}

bool CStopSignals::Pending() { return g_lastSignal != 0; }

int CStopSignals::LastSignal() { return g_lastSignal; }

void CStopSignals::DrainPipe() {
    char bytes[64];
    while (::read(m_readEnd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace kavex::app
