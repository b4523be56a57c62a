// The run settings dialog (template 131) that "置換" shows before a run. Its values are
// window::RunSettingsChoice; they are read back from the controls only when the user confirms.
//
//   kavex::winapp::CRunSettingsDlg dialog;
//   dialog.Choice() = kavex::window::PresetChoice(settings);
//   if (dialog.DoModal(mainWindow) == IDOK) kavex::window::ApplyChoice(dialog.Choice(), settings);
#pragma once

#include <windows.h>

#include "window/RunSettingsChoice.h"

namespace kavex::winapp {

class CRunSettingsDlg : public window::RunSettingsChoice {
public:
    [[nodiscard]] window::RunSettingsChoice& Choice() { return *this; }
    // IDOK when confirmed, IDCANCEL when cancelled, anything else when it could not be shown.
    INT_PTR DoModal(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void DoDataExchange(bool fromControls);

    HWND m_hWnd = nullptr;
};

}  // namespace kavex::winapp
