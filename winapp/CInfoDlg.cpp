/*
 * Runs the modal information dialog. DoModal passes the object through DialogBoxParamA, and
 * DialogProc stores it in DWLP_USER at WM_INITDIALOG to find it again for later messages.
 * OnInitDialog sets the caption and notice line once and resets m_nPage to the first page, so
 * every opening starts there. The page buttons step m_nPage through window::NextInfoPage and
 * PreviousInfoPage, and ShowPage rewrites the version and page boxes.
 */
#include "winapp/CInfoDlg.h"

#include "winapp/WinText.h"
#include "winapp/resource.h"
#include "window/AuthorLinks.h"
#include "window/InfoPages.h"

namespace kavex::winapp {

INT_PTR CInfoDlg::DoModal(HWND owner) {
    return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_INFO), owner,
                             &CInfoDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CInfoDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CInfoDlg*>(lParam);
        ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        self->m_hWnd = dialog;
        self->OnInitDialog();
        return TRUE;  // the focus goes to the first tab stop, "閉じる"
    }
    auto* self = reinterpret_cast<CInfoDlg*>(::GetWindowLongPtrA(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no stored pointer and get the default
    // handling, as does anything other than WM_COMMAND.
    if (self == nullptr || message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDC_NEXT_PAGE:
            self->m_nPage = window::NextInfoPage(self->m_nPage);
            self->ShowPage();
            return TRUE;
        case IDC_PREV_PAGE:
            self->m_nPage = window::PreviousInfoPage(self->m_nPage);
            self->ShowPage();
            return TRUE;
        case IDOK:
        // Both close the dialog; the button's id becomes DoModal's return value.
        case IDCANCEL:
            ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}

void CInfoDlg::OnInitDialog() {
    ::SetWindowTextA(m_hWnd, SystemText(window::kInfoCaption).c_str());
    SetItemText(m_hWnd, IDC_NOTICE_LINE, SystemText(window::kNoticeLine));
    m_nPage = window::kFirstInfoPage;
    ShowPage();
}

void CInfoDlg::ShowPage() {
    SetItemText(m_hWnd, IDC_VERSION_BOX, window::kInfoVersion);
    SetItemText(m_hWnd, IDC_PAGE_BOX, SystemText(window::InfoPageText(m_nPage)));
}

}  // namespace kavex::winapp
