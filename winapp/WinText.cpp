/*
 * Converts the program's UTF-8 texts to the process's ANSI code page, and reads or writes the
 * texts of controls through the ANSI window calls.
 */
#include "winapp/WinText.h"

#include <shellapi.h>

#include "platform/CodePage.h"

namespace kavex::winapp {

std::string SystemText(std::string_view utf8) {
    return platform::FromUtf8(utf8, platform::ProcessCodePage());
}

std::string WindowText(HWND window) {
    const int length = ::GetWindowTextLengthA(window);
    if (length <= 0) return {};
    // The buffer is one byte longer than the reported length, to hold the NUL that GetWindowTextA
    // writes.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = ::GetWindowTextA(window, text.data(), length + 1);
    // Keeping only the copied count drops that NUL, and a failed copy leaves an empty string.
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

std::string ItemText(HWND dialog, int id) { return WindowText(::GetDlgItem(dialog, id)); }

void SetItemText(HWND dialog, int id, const std::string& bytes) {
    ::SetDlgItemTextA(dialog, id, bytes.c_str());
}

void OpenWithShell(const std::string& bytes) {
    (void)::ShellExecuteA(nullptr, "open", bytes.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kavex::winapp
