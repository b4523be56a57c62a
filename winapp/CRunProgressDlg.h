// The progress display of a run (template 103): a status line, a bar, a percent label and Cancel.
// It keeps its owner disabled while it is open and lets the run, which has no thread of its own,
// keep every window alive by handing out the thread's pending messages whenever the bar moves or
// the run asks for a cancel request. Changes are drawn at most window::kFramesPerSecond times a
// second; the latest state is always drawn in the end.
//
//   kavex::winapp::CRunProgressDlg progress;
//   progress.OpenProgress(mainWindow);   // disables mainWindow until closed
//   progress.SetProgressRange(0, 100);
//   progress.SetProgressPosition(42);    // label "42%"
//   if (progress.TakeCancelRequest()) { ... }
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "window/ProgressPacing.h"

namespace kavex::winapp {

class CRunProgressDlg {
public:
    CRunProgressDlg() = default;
    ~CRunProgressDlg();
    CRunProgressDlg(const CRunProgressDlg&) = delete;
    CRunProgressDlg& operator=(const CRunProgressDlg&) = delete;

    // Disables the owner if it is enabled, then shows the dialog. False when it cannot be made; the
    // other operations then do no harm.
    bool OpenProgress(HWND owner);
    void SetProgressRange(std::int32_t low, std::int32_t high);
    // Hands out pending messages, moves the bar and refreshes the label; the bar's previous
    // position.
    std::int32_t SetProgressPosition(std::int32_t position);
    void SetProgressStatus(std::string_view text);
    // Hands out pending messages, then reports and clears the latched cancel request.
    [[nodiscard]] bool TakeCancelRequest();
    // Enables the owner again, draws what is held, then destroys the window.
    void CloseProgress();

    [[nodiscard]] HWND Handle() const { return m_hWnd; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void PumpPendingMessages();
    void RestoreOwner();
    void BeforeChange();
    void DrawFrame();
    void SetChangingControlsDrawn(bool drawn);

    HWND m_hWnd = nullptr;
    HWND m_hOwner = nullptr;
    std::int32_t m_nRangeLow = 0;
    std::int32_t m_nRangeHigh = 100;
    std::int32_t m_nStepSize = 10;
    bool m_bCancelRequested = false;
    bool m_bOwnerDisabled = false;
    std::string m_sPercent = " 0 %";  // the label's text, as the template has it
    std::string m_sStatus;
    window::FramePacer m_pacer;
    window::FramePacer::Clock::time_point m_lastPump{};
};

}  // namespace kavex::winapp
