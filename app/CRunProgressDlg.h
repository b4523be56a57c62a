// The progress display of a run in window form: a status line, a bar, a percent label and Cancel.
// It keeps its owner window disabled while it is open and lets the run, which has no thread of its
// own, keep every window alive by processing the thread's pending events whenever the bar moves or
// the run asks for a cancel request. The controls always hold the latest state, but the window is
// drawn at most kFramesPerSecond times a second (a run can report thousands of files a second), and
// the latest state is always drawn in the end.
//
//   CRunProgressDlg progress;            // caption "進行状況"
//   progress.OpenProgress(mainWindow);   // disables mainWindow until closed or destroyed
//   progress.SetProgressRange(0, 100);
//   progress.SetProgressPosition(42);    // label "42%"
//   if (progress.TakeCancelRequest()) { ... }
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "window/ProgressPacing.h"

class QCloseEvent;
class QProgressBar;
class QPushButton;

namespace kavex::app {

// The status line: the whole text in a smaller font when the dialog's does not fit it, cut in the
// middle only where even the smallest does not; the whole text is its tooltip.
class CStatusLine : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    // The font size the text is drawn in and the text as drawn, for the line's width.
    [[nodiscard]] std::pair<qreal, QString> Fitted() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CRunProgressDlg : public QDialog {
    Q_OBJECT

public:
    CRunProgressDlg();
    ~CRunProgressDlg() override;
    CRunProgressDlg(const CRunProgressDlg&) = delete;
    CRunProgressDlg& operator=(const CRunProgressDlg&) = delete;

    // Shows the window owned by `owner` (its top-level window; none: the active window), and
    // disables the owner if it was enabled. True when the window is shown.
    bool OpenProgress(QWidget* owner);
    void SetProgressRange(std::int32_t low, std::int32_t high);
    // Processes pending events, moves the bar and refreshes the label; returns the previous
    // position.
    std::int32_t SetProgressPosition(std::int32_t position);
    void SetProgressStatus(std::string_view text);
    // Processes pending events, then reports and clears the latched cancel request.
    [[nodiscard]] bool TakeCancelRequest();
    // Enables the owner again, then hides the window.
    void CloseProgress();

    [[nodiscard]] bool IsOpen() const { return m_bOpen; }

    static constexpr int kFramesPerSecond = window::kFramesPerSecond;

    void accept() override;  // Enter: does nothing, the window never ends by itself
    void reject() override;  // Escape: a cancel request

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void OnOK();
    void OnCancel();
    void RefreshPercentLabel(std::int32_t position);
    void PumpPendingMessages();
    void RestoreOwner();
    // Before a control changes: the change is drawn with the next pump when a frame's time has
    // passed since the last frame, else when it has (and the controls wait, unpainted, till then).
    void BeforeChange();
    // The status bytes as text, the non-ASCII part converted once for a run of similar statuses.
    [[nodiscard]] QString StatusText(std::string_view bytes);
    void DrawFrame();
    void SetChangingControlsDrawn(bool drawn);

    QProgressBar* m_ctlBar = nullptr;
    QLabel* m_pPercentLabel = nullptr;
    CStatusLine* m_pStatusLine = nullptr;
    QPushButton* m_pCancelButton = nullptr;
    QPointer<QWidget> m_pOwner;

    std::int32_t m_nRangeLow = 0;
    std::int32_t m_nRangeHigh = 100;
    bool m_bCancelRequested = false;
    bool m_bOwnerDisabled = false;
    bool m_bOpen = false;

    std::string m_sStatus;        // the status line's bytes
    window::FramePacer m_pacer;   // when a change is drawn
    QTimer m_nextFrame;           // draws a change that came too soon after the last frame
    QElapsedTimer m_lastPump;     // since the last processing of pending events
    std::string m_sStatusHead;    // the converted part of the last status...
    QString m_statusHeadText;     // ...and its text
};

}  // namespace kavex::app
