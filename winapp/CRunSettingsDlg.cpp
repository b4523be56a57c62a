/*
 * Runs the modal run settings dialog on the RunSettingsChoice fields this object inherits:
 * WM_INITDIALOG writes them into three radio groups and two edit boxes, and only IDOK reads the
 * controls back into them. Cancel, Esc or the close box leave the fields as they were.
 */
#include "winapp/CRunSettingsDlg.h"

#include <array>

#include "winapp/WinText.h"
#include "winapp/resource.h"

namespace kavex::winapp {
namespace {

// The first button of each radio group; the group's buttons follow it by number.
constexpr int kGroupSize = 3;

// With fromControls true the three buttons' states become value through RadioGroupValue; otherwise
// each button is checked or cleared by RadioButtonChecked for its index.
void ExchangeRadioGroup(HWND dialog, int firstButton, std::int32_t& value, bool fromControls) {
    if (fromControls) {
        std::array<bool, kGroupSize> checked{};
        for (int i = 0; i < kGroupSize; ++i) {
            checked[static_cast<std::size_t>(i)] =
                ::IsDlgButtonChecked(dialog, firstButton + i) == BST_CHECKED;
        }
        value = window::RadioGroupValue(checked);
        return;
    }
    for (int i = 0; i < kGroupSize; ++i) {
        ::CheckDlgButton(dialog, firstButton + i,
                         window::RadioButtonChecked(value, static_cast<std::size_t>(i))
                             ? BST_CHECKED
                             : BST_UNCHECKED);
    }
}

}  // namespace

INT_PTR CRunSettingsDlg::DoModal(HWND owner) {
    // Blocks until EndDialog; this object reaches DialogProc through the init parameter.
    return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RUN_SETTINGS), owner,
                             &CRunSettingsDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

void CRunSettingsDlg::DoDataExchange(bool fromControls) {
    ExchangeRadioGroup(m_hWnd, IDC_TARGET_ALL, m_nTargetKind, fromControls);
    ExchangeRadioGroup(m_hWnd, IDC_REPLACE_ALL, m_nReplaceWhat, fromControls);
    ExchangeRadioGroup(m_hWnd, IDC_FILTER_ALL, m_nFilterMode, fromControls);
    if (fromControls) {
        m_sExcludeExts = ItemText(m_hWnd, IDC_EXCLUDE_EXTS);
        m_sIncludeExts = ItemText(m_hWnd, IDC_INCLUDE_EXTS);
    } else {
        SetItemText(m_hWnd, IDC_EXCLUDE_EXTS, m_sExcludeExts);
        SetItemText(m_hWnd, IDC_INCLUDE_EXTS, m_sIncludeExts);
    }
}

INT_PTR CALLBACK CRunSettingsDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CRunSettingsDlg*>(lParam);
        ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        self->m_hWnd = dialog;
        self->DoDataExchange(false);
        return TRUE;  // the focus goes to the first tab stop, the execute button
    }
    auto* self = reinterpret_cast<CRunSettingsDlg*>(::GetWindowLongPtrA(dialog, DWLP_USER));
    // Messages before WM_INITDIALOG and every message but WM_COMMAND get the default handling.
    if (self == nullptr || message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
            // The controls are read before the dialog ends, while they still exist.
            self->DoDataExchange(true);
            ::EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace kavex::winapp
