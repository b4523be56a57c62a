// The window's answer to SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C, a kill, a closed terminal or
// session): the signal only raises a flag, which a run asks between pieces of work, and the event
// loop hears of it through a pipe, so the window closes once no run is under way. A run under way
// takes no new work and completes the rewrite it is in; nothing is cut off in the middle of a file.
//
//   kavex::app::CStopSignals stopSignals;  // from before the window is made
//   QObject::connect(&stopSignals, &CStopSignals::Received, &window, &CKavexDlg::OnStopSignal);
#pragma once

#include <QObject>
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace kavex::app {

class CStopSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; the one object of its kind at a time. The handlers that were there
    // before come back when it is destroyed, and the flag is lowered.
    explicit CStopSignals(QObject* parent = nullptr);
    ~CStopSignals() override;
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // A stop signal arrived since the object was made (asked by a run between pieces of work).
    [[nodiscard]] static bool Pending();
    // The number of the last stop signal that arrived; 0 for none.
    [[nodiscard]] static int LastSignal();

signals:
    // Emitted by the event loop after a stop signal (signals close together may come as one).
    void Received();

private:
    void DrainPipe();

    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    struct sigaction m_saved[4] = {};
};

}  // namespace kavex::app
