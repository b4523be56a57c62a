// Texts between the Windows window's controls and the rest of the program. The window is an ANSI
// window: its controls' texts are bytes of the ANSI code page, the program's own; the fixed texts
// written in the source (UTF-8) are converted to that code page once, where they are shown.
//
//   SetDlgItemTextA(dialog, id, kavex::winapp::SystemText(u8"情報").c_str());
//   std::string path = kavex::winapp::ItemText(dialog, IDC_DEFINITION_PATH);
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kavex::winapp {

// UTF-8 text of the program's own as bytes of the process's code page.
[[nodiscard]] std::string SystemText(std::string_view utf8);

// The whole text of a window or of a dialog's control, as code-page bytes.
[[nodiscard]] std::string WindowText(HWND window);
[[nodiscard]] std::string ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const std::string& bytes);

// Hands the address or file to the shell's verb "open", with no owner window, shown normally. The
// result is not looked at: a failure shows nothing.
void OpenWithShell(const std::string& bytes);

}  // namespace kavex::winapp
