/*
 * Opens a modeless progress window over a disabled owner, the run calls it from its own loop, and
 * the window lives by the messages that SetProgressPosition and TakeCancelRequest pump. Every
 * change to the status line, bar or label first goes through BeforeChange, which asks the
 * FramePacer whether it may be painted now; if not, redraw is switched off on those three controls
 * and a one-shot timer later calls DrawFrame to paint the held state. CloseProgress re-enables the
 * owner, paints any held frame and destroys the window; the destructor does the same if the run
 * did not.
 */
#include "winapp/CRunProgressDlg.h"

#include <commctrl.h>

#include <array>
#include <chrono>

#include "winapp/WinText.h"
#include "winapp/resource.h"

namespace kavex::winapp {
namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr std::array<int, 3> kChangingControls = {IDC_STATUS_LINE, IDC_PROGRESS_BAR,
                                                  IDC_PERCENT_LABEL};

}  // namespace

CRunProgressDlg::~CRunProgressDlg() {
    // The owner is restored even when no window exists, so a disabled owner never outlives this
    // object.
    if (m_hWnd != nullptr) CloseProgress();
    RestoreOwner();
}

bool CRunProgressDlg::OpenProgress(HWND owner) {
    // A child window's owner is its top-level window.
    m_hOwner = owner != nullptr ? ::GetAncestor(owner, GA_ROOT) : ::GetActiveWindow();
    // Only an owner this object disabled is remembered, so RestoreOwner never enables a window
    // that was already disabled by someone else.
    if (m_hOwner != nullptr && ::IsWindowEnabled(m_hOwner)) {
        ::EnableWindow(m_hOwner, FALSE);
        m_bOwnerDisabled = true;
    }
    // CreateDialogParamA sends WM_INITDIALOG before it returns, so DialogProc has already set
    // m_hWnd; the assignment stores the same handle, or null on failure.
    m_hWnd =
        ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), m_hOwner,
                             &CRunProgressDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    // On failure the owner is enabled again at once, and every other operation sees a null m_hWnd
    // and returns early.
    if (m_hWnd == nullptr) {
        RestoreOwner();
        return false;
    }
    m_pacer.Reset();
    return true;
}

INT_PTR CALLBACK CRunProgressDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CRunProgressDlg*>(lParam);
        ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        self->m_hWnd = dialog;
        self->OnInitDialog();
        return TRUE;
    }
    // Messages that arrive before WM_INITDIALOG find no pointer in DWLP_USER and get the default
    // handling.
    auto* self = reinterpret_cast<CRunProgressDlg*>(::GetWindowLongPtrA(dialog, DWLP_USER));
    if (self == nullptr) return FALSE;
    switch (message) {
        case WM_COMMAND:
            // Cancel, Esc, Enter (Cancel is the default button) and the close box: a request
            // that the run takes at its next check; the dialog stays. OK does nothing.
            if (LOWORD(wParam) == IDCANCEL) self->m_bCancelRequested = true;
            return TRUE;
        case WM_TIMER:
            if (wParam != kFrameTimer) return FALSE;
            self->DrawFrame();
            return TRUE;
        default:
            return FALSE;
    }
}

void CRunProgressDlg::OnInitDialog() {
    // SetProgressRange may run before the window exists and only stores the bounds, so they are
    // applied here along with the step and the starting position.
    const HWND bar = ::GetDlgItem(m_hWnd, IDC_PROGRESS_BAR);
    ::SendMessageA(bar, PBM_SETRANGE, 0,
                   MAKELPARAM(window::BarBound(m_nRangeLow), window::BarBound(m_nRangeHigh)));
    ::SendMessageA(bar, PBM_SETSTEP, static_cast<WPARAM>(m_nStepSize), 0);
    ::SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(m_nRangeLow), 0);
    std::array<char, 256> caption{};
    // When the string table has no caption, the template's caption stays.
    if (::LoadStringA(::GetModuleHandleA(nullptr), IDS_PROGRESS_CAPTION, caption.data(),
                      static_cast<int>(caption.size())) > 0) {
        ::SetWindowTextA(m_hWnd, caption.data());
    }
}

void CRunProgressDlg::SetProgressRange(std::int32_t low, std::int32_t high) {
    m_nRangeLow = low;
    m_nRangeHigh = high;
    if (m_hWnd == nullptr) return;
    ::SendDlgItemMessageA(m_hWnd, IDC_PROGRESS_BAR, PBM_SETRANGE, 0,
                          MAKELPARAM(window::BarBound(low), window::BarBound(high)));
}

std::int32_t CRunProgressDlg::SetProgressPosition(std::int32_t position) {
    // The run moves the bar for every piece it reads and asks for Cancel right after: a pump that
    // follows another by less than kPumpGap finds nothing new and is left out.
    if (window::FramePacer::Clock::now() - m_lastPump >= window::kPumpGap) PumpPendingMessages();
    if (m_hWnd == nullptr) return 0;
    const HWND bar = ::GetDlgItem(m_hWnd, IDC_PROGRESS_BAR);
    const auto shown = static_cast<std::int32_t>(::SendMessageA(bar, PBM_GETPOS, 0, 0));
    // A position already shown costs no frame.
    if (shown != position) BeforeChange();
    const auto previous = static_cast<std::int32_t>(
        ::SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0));
    // PercentLabelChange yields new text only when the label would read differently, so most small
    // moves leave the label and its frame alone.
    if (auto text = window::PercentLabelChange(m_sPercent, position, m_nRangeLow, m_nRangeHigh)) {
        BeforeChange();
        m_sPercent = std::move(*text);
        SetItemText(m_hWnd, IDC_PERCENT_LABEL, m_sPercent);
    }
    return previous;
}

void CRunProgressDlg::SetProgressStatus(std::string_view text) {
    // An identical status line is skipped so that it spends no frame.
    if (m_hWnd == nullptr || text == m_sStatus) return;
    m_sStatus.assign(text);
    BeforeChange();
    SetItemText(m_hWnd, IDC_STATUS_LINE, m_sStatus);
}

bool CRunProgressDlg::TakeCancelRequest() {
    // Pumps without the kPumpGap check, so a Cancel clicked just before is seen now; clearing the
    // latch reports each request once.
    PumpPendingMessages();
    const bool requested = m_bCancelRequested;
    m_bCancelRequested = false;
    return requested;
}

void CRunProgressDlg::CloseProgress() {
    // The owner is enabled before the window is destroyed so that activation can return to it
    // rather than to another program.
    RestoreOwner();
    if (m_hWnd == nullptr) return;
    // Paints a held frame first, so the latest state is drawn before the window goes.
    DrawFrame();
    ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

void CRunProgressDlg::RestoreOwner() {
    if (m_bOwnerDisabled && m_hOwner != nullptr) ::EnableWindow(m_hOwner, TRUE);
    m_bOwnerDisabled = false;
}

void CRunProgressDlg::PumpPendingMessages() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message is posted again and pumping stops, so the program's own loop still
        // receives it.
        if (message.message == WM_QUIT) {
            // Left for the loop that owns the program's end.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // IsDialogMessageA turns Esc and Enter into the IDCANCEL command the dialog procedure
        // latches.
        if (m_hWnd != nullptr && ::IsDialogMessageA(m_hWnd, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    m_lastPump = window::FramePacer::Clock::now();
}

void CRunProgressDlg::BeforeChange() {
    const window::FramePacer::Timing timing =
        m_pacer.BeforeChange(window::FramePacer::Clock::now());
    // DrawNow: this change is a frame, painted at the next pump. AlreadyHeld: the next frame is
    // planned.
    if (timing.kind != window::FramePacer::Timing::Kind::Hold) return;
    // Too soon after the last frame: the controls change unpainted until the timer's frame.
    SetChangingControlsDrawn(false);
    // The wait is rounded up to whole milliseconds and kept at least 1, for example 0.3 ms becomes
    // 1 ms; SetTimer with the same id replaces a pending timer.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timing.wait).count();
    ::SetTimer(m_hWnd, kFrameTimer, static_cast<UINT>(wait > 0 ? wait : 1), nullptr);
}

void CRunProgressDlg::DrawFrame() {
    ::KillTimer(m_hWnd, kFrameTimer);
    // The timer is killed first so it fires once per held frame; when nothing is held there is
    // nothing to paint.
    if (!m_pacer.TakeHeldFrame(window::FramePacer::Clock::now())) return;
    SetChangingControlsDrawn(true);
}

void CRunProgressDlg::SetChangingControlsDrawn(bool drawn) {
    for (const int id : kChangingControls) {
        const HWND control = ::GetDlgItem(m_hWnd, id);
        ::SendMessageA(control, WM_SETREDRAW, drawn ? TRUE : FALSE, 0);
        // Turning WM_SETREDRAW back on does not repaint, so each control is invalidated and
        // painted at once.
        if (drawn)
            ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

}  // namespace kavex::winapp
