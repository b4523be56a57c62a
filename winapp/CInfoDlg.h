// The information dialog (template 100): the program icon, the product line, the version and the
// five pages of window/InfoPages.h, paged with "＞＞" and "＜＜". Every opening starts at page 2.
//
//   kavex::winapp::CInfoDlg dialog;
//   dialog.DoModal(mainWindow);
#pragma once

#include <windows.h>

#include <cstdint>

namespace kavex::winapp {

class CInfoDlg {
public:
    INT_PTR DoModal(HWND owner);

    std::int32_t m_nPage = 0;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void ShowPage();

    HWND m_hWnd = nullptr;
};

}  // namespace kavex::winapp
