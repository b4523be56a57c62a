// kavex.exe's window driven through its own messages, as Windows would send them, under Wine with
// code page 932: a drop of a Shift_JIS folder (WM_DROPFILES), "置換" and the run settings' OK
// (BM_CLICK), the Message box read back (WM_GETTEXT) and compared with the console's report on the
// same tree; the system-menu entry 0x0010 opens the information dialog. The window runs its modal
// loop on the test's main thread while a second thread drives it.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WindowsTestSupport.h"
#include "engine/PathHelpers.h"
#include "winapp/CKavexDlg.h"
#include "winapp/MemorySettingsStore.h"
#include "winapp/resource.h"
#include "window/InfoPages.h"

namespace kavex {
namespace {

using wintest::Sjis;
using wintest::TempDir;

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The visible top-level window of the thread with that caption.
HWND FindDialog(DWORD thread, const wchar_t* caption) {
    struct Search {
        const wchar_t* caption;
        HWND found;
    } search{caption, nullptr};
    ::EnumThreadWindows(
        thread,
        [](HWND window, LPARAM context) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(context);
            wchar_t text[256] = {};
            ::GetWindowTextW(window, text, 256);
            if (::IsWindowVisible(window) && std::wstring(text) == wanted->caption) {
                wanted->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ControlText(HWND dialog, int id) {
    const HWND control = ::GetDlgItem(dialog, id);
    const auto length = ::SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const auto copied =
        ::SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// A drop of these paths, as the shell makes it: the receiver reads and frees it.
HGLOBAL MakeDrop(const std::vector<std::string>& paths) {
    std::size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& path : paths) size += path.size() + 1;
    const HGLOBAL memory = ::GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* at = reinterpret_cast<char*>(drop) + sizeof(DROPFILES);
    for (const std::string& path : paths) {
        std::copy(path.begin(), path.end(), at);
        at += path.size() + 1;  // the NUL is there already
    }
    ::GlobalUnlock(memory);
    return memory;
}

// The console's report (standard output) for the definition file and the targets, run in `dir`.
std::string ConsoleReport(const TempDir& dir, const std::string& definitions,
                          const std::string& target) {
    const std::string reportPath = dir / "console-report.txt";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE report =
        ::CreateFileA(reportPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = report;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::string line = "\"" + ExecutableDirectory() + "\\kavex-cli.exe\" -d \"" + definitions +
                       "\" \"" + target + "\"";
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(report);
    if (!started) return "kavex-cli.exe did not start";
    ::WaitForSingleObject(process.hProcess, 120000);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return wintest::ReadFile(reportPath);
}

// What the driving thread saw; the main thread checks it once the window has closed.
struct Seen {
    std::vector<std::string> failures;
    bool replaceEnabledAfterDrop = false;
    std::string versionMenuText;
    bool presetAllChecked = false;
    std::string presetIncludeText;
    std::string messageBox;
    std::string infoVersion;
    std::string infoPage;
    bool infoOpenedBySeventeen = false;
};

void DriveWindow(DWORD windowThread, const std::string& dropped, Seen& seen) {
    const auto fail = [&seen](const char* what) { seen.failures.emplace_back(what); };
    HWND main = nullptr;
    if (!WaitFor(
            [&] { return (main = FindDialog(windowThread, L"Torvane Version2.10")) != nullptr; })) {
        fail("the main window did not show");
        return;
    }
    char menuText[256] = {};
    ::GetMenuStringA(::GetSystemMenu(main, FALSE), 0x0010, menuText, 256, MF_BYCOMMAND);
    seen.versionMenuText = menuText;

    ::PostMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({dropped})), 0);
    const HWND replace = ::GetDlgItem(main, IDC_REPLACE);
    seen.replaceEnabledAfterDrop = WaitFor([&] { return ::IsWindowEnabled(replace) != FALSE; });

    ::PostMessageA(replace, BM_CLICK, 0, 0);
    HWND settings = nullptr;
    if (WaitFor([&] { return (settings = FindDialog(windowThread, L"設定")) != nullptr; })) {
        seen.presetAllChecked = ::IsDlgButtonChecked(settings, IDC_TARGET_ALL) == BST_CHECKED &&
                                ::IsDlgButtonChecked(settings, IDC_REPLACE_ALL) == BST_CHECKED &&
                                ::IsDlgButtonChecked(settings, IDC_FILTER_ALL) == BST_CHECKED;
        seen.presetIncludeText = ControlText(settings, IDC_INCLUDE_EXTS);
        ::PostMessageA(::GetDlgItem(settings, IDOK), BM_CLICK, 0, 0);
        // The run is over when its report is in the Message box and the window takes input.
        if (!WaitFor([&] {
                return FindDialog(windowThread, L"設定") == nullptr && ::IsWindowEnabled(main) &&
                       !ControlText(main, IDC_MESSAGE_BOX).empty();
            })) {
            fail("the run did not end");
        }
        seen.messageBox = ControlText(main, IDC_MESSAGE_BOX);
    } else {
        fail("the run settings dialog did not show");
    }

    for (const WPARAM command : {WPARAM{0x0010}, WPARAM{0x0011}}) {
        ::PostMessageA(main, WM_SYSCOMMAND, command, 0);
        HWND info = nullptr;
        if (!WaitFor([&] {
                return (info = FindDialog(windowThread, L"Kavexのﾊﾞｰｼﾞｮﾝ情報")) != nullptr;
            })) {
            fail("the information dialog did not show");
            break;
        }
        if (command == 0x0010) {
            seen.infoVersion = ControlText(info, IDC_VERSION_BOX);
            seen.infoPage = ControlText(info, IDC_PAGE_BOX);
        } else {
            seen.infoOpenedBySeventeen = true;
        }
        ::PostMessageA(::GetDlgItem(info, IDOK), BM_CLICK, 0, 0);
        if (!WaitFor([&] { return FindDialog(windowThread, L"Kavexのﾊﾞｰｼﾞｮﾝ情報") == nullptr; }))
            fail("the information dialog did not close");
    }
    ::PostMessageA(main, WM_COMMAND, IDCANCEL, 0);
}

// Console lines: CR LF as LF, one LF after the last line.
std::string AsConsoleLines(std::string text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines + "\n";
}

void MakeTree(const std::string& root) {
    wintest::MakeFolder(root);
    const std::string folder = root + "\\" + Sjis("表フォルダ");
    wintest::MakeFolder(folder);
    wintest::MakeFolder(folder + "\\" + Sjis("ソ"));
    wintest::WriteFile(folder + "\\" + Sjis("ソース.txt"), Sjis("表とソと能\r\n表示\r\n"));
    wintest::WriteFile(folder + "\\" + Sjis("ソ") + "\\" + Sjis("表.c"), Sjis("表 abc\r\n"));
    wintest::WriteFile(folder + "\\" + Sjis("能.txt"), Sjis("ソフト\r\n"));
}

TEST(WindowDriveTest, DropReplaceAndTheConsolesReport) {
    TempDir dir;
    wintest::WriteFile(dir / "defs.txt", Sjis("表>裏\r\nソ>ゾ\r\nabc>xyz\r\n"));
    MakeTree(dir / "window");
    MakeTree(dir / "console");

    winapp::MemorySettingsStore store;  // the test leaves the registry alone
    store.SetText("m_sPath", dir / "defs.txt");
    Seen seen;
    {
        winapp::CKavexDlg dialog(store);
        std::thread driver(DriveWindow, ::GetCurrentThreadId(),
                           dir / "window" + "\\" + Sjis("表フォルダ"), std::ref(seen));
        (void)dialog.DoModal();
        driver.join();
    }
    for (const std::string& failure : seen.failures) ADD_FAILURE() << failure;

    EXPECT_EQ(seen.versionMenuText, Sjis("Torvane のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    EXPECT_TRUE(seen.replaceEnabledAfterDrop);
    EXPECT_TRUE(seen.presetAllChecked);
    EXPECT_EQ(seen.presetIncludeText, "txt,c,cpp,h");
    const std::string console =
        ConsoleReport(dir, dir / "defs.txt", dir / "console" + "\\" + Sjis("表フォルダ"));
    EXPECT_EQ(AsConsoleLines(seen.messageBox), console);
    EXPECT_NE(seen.messageBox.find(Sjis("裏")), std::string::npos);
    // The names were changed whole, 表 and ソ with their 0x5C bytes.
    EXPECT_TRUE(FileExists(dir / "window" + "\\" + Sjis("裏フォルダ\\ゾ\\裏.c")));
    EXPECT_EQ(wintest::ReadFile(dir / "window" + "\\" + Sjis("裏フォルダ\\ゾース.txt")),
              Sjis("裏とゾと能\r\n裏示\r\n"));

    EXPECT_EQ(seen.infoVersion, "Version2.00");
    EXPECT_EQ(seen.infoPage, Sjis(window::InfoPageText(window::kFirstInfoPage)));
    EXPECT_TRUE(seen.infoOpenedBySeventeen);
    // The settings confirmed are stored when the window object goes.
    EXPECT_EQ(store.Number("m_nES1"), 0);
    EXPECT_EQ(store.Text("m_sES2"), "txt,c,cpp,h");
    EXPECT_EQ(store.Text("m_sES3"), "exe,dll");
}

}  // namespace
}  // namespace kavex
