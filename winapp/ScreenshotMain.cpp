// Shows kavex.exe's window after a sample run and its information dialog, and saves each as a
// 24-bit BMP: kavex_screenshot.exe <main.bmp> <information.bmp>. Used by
// scripts/screenshot-windows.sh under Wine and a virtual display. The sample files live in a
// temporary folder, the settings in memory.
// shellapi.h and shlobj.h (DROPFILES) need windows.h before them.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/PathHelpers.h"
#include "platform/FileSystem.h"
#include "winapp/CKavexDlg.h"
#include "winapp/MemorySettingsStore.h"
#include "winapp/WinText.h"
#include "winapp/resource.h"

namespace {

using kavex::winapp::SystemText;

// Polls done every 20 ms up to 1500 times, about 30 seconds, and returns false if it never held.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Returns the first visible top-level window of the thread whose title equals caption, or null.
HWND FindShown(DWORD thread, const std::string& caption) {
    struct Search {
        const std::string* caption;
        HWND found;
    } search{&caption, nullptr};
    ::EnumThreadWindows(
        thread,
        [](HWND window, LPARAM context) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(context);
            if (::IsWindowVisible(window) &&
                kavex::winapp::WindowText(window) == *wanted->caption) {
                wanted->found = window;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The window as the screen shows it, frame included, into a bottom-up 24-bit BMP file.
bool SaveWindow(HWND window, const char* path) {
    // Copies from the screen, so the window must be painted and uncovered when the copy is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // drawn
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, previous);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    // A positive height makes GetDIBits write rows bottom-up, the order a BMP file stores.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows are padded to a multiple of four bytes, for example width 101 gives 303 bytes and a
    // stride of 304.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                         std::fwrite(&header, sizeof(header), 1, out) == 1 &&
                         std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    return std::fclose(out) == 0 && written;
}

HGLOBAL MakeDrop(const std::string& path) {
    // GHND zeroes the block, which leaves fWide false for an ANSI path and supplies the two
    // trailing zero bytes that end the path and the list.
    const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + path.size() + 2);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    path.copy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), path.size());
    ::GlobalUnlock(memory);
    return memory;
}

// Drops the sample, runs it, saves the window and the information dialog, then closes.
void Drive(DWORD thread, const std::string& sample, const char* mainPath, const char* infoPath,
           bool& saved) {
    // Runs on its own thread and only posts messages, so every window is driven through the main
    // thread's modal loop.
    HWND main = nullptr;
    if (!WaitFor([&] { return (main = FindShown(thread, "Torvane Version2.10")) != nullptr; }))
        return;
    ::PostMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(sample)), 0);
    const HWND replace = ::GetDlgItem(main, IDC_REPLACE);
    // The button is enabled once the drop reaches the target list; if it never is, the window is
    // saved without a run.
    if (WaitFor([&] { return ::IsWindowEnabled(replace) != FALSE; })) {
        ::PostMessageA(replace, BM_CLICK, 0, 0);
        HWND settings = nullptr;
        if (WaitFor(
                [&] { return (settings = FindShown(thread, SystemText("設定"))) != nullptr; })) {
            ::PostMessageA(::GetDlgItem(settings, IDOK), BM_CLICK, 0, 0);
            // The main window is enabled again and the Message box has text once the run has
            // finished.
            WaitFor([&] {
                return ::IsWindowEnabled(main) &&
                       ::GetWindowTextLengthA(::GetDlgItem(main, IDC_MESSAGE_BOX)) > 0;
            });
        }
    }
    // A window saved earlier is overwritten by each capture, and a failed information capture
    // clears saved.
    saved = SaveWindow(main, mainPath);
    ::PostMessageA(main, WM_SYSCOMMAND, 0x0010, 0);
    HWND info = nullptr;
    const std::string infoCaption = SystemText("Kavexのﾊﾞｰｼﾞｮﾝ情報");
    if (WaitFor([&] { return (info = FindShown(thread, infoCaption)) != nullptr; })) {
        saved = SaveWindow(info, infoPath) && saved;
        ::PostMessageA(info, WM_COMMAND, IDOK, 0);
        WaitFor([&] { return FindShown(thread, infoCaption) == nullptr; });
    } else {
        saved = false;
    }
    ::PostMessageA(main, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

// Exits with 2 on wrong arguments, 0 when both images were saved and 1 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavex_screenshot <main.bmp> <information.bmp>\n");
        return 2;
    }
    // A small project whose texts and names say "りんご" where "みかん" is meant.
    char temporary[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temporary);
    // The process id keeps concurrent runs from sharing a folder.
    const std::string folder =
        std::string(temporary) + "kavex-sample-" + std::to_string(::GetCurrentProcessId());
    const std::string root = folder + "\\" + SystemText("果物");
    const std::string box = root + "\\" + SystemText("りんご箱");
    (void)kavex::platform::CreateFolders(box);
    (void)kavex::WriteWholeFile(root + "\\" + SystemText("りんご.txt"),
                                SystemText("りんごを三つ。りんごは赤い。\r\n"));
    (void)kavex::WriteWholeFile(box + "\\" + SystemText("メモ.txt"),
                                SystemText("りんごとバナナ\r\n"));
    (void)kavex::WriteWholeFile(root + "\\readme.txt", "Nothing to see here.\r\n");
    (void)kavex::WriteWholeFile(box + "\\" + SystemText("一覧.csv"),
                                SystemText("名前,数\r\nりんご,3\r\n"));
    const std::string definitions = folder + "\\" + SystemText("定義.txt");
    (void)kavex::WriteWholeFile(definitions, SystemText("りんご>みかん\r\n赤い>橙色だ\r\n"));

    kavex::winapp::MemorySettingsStore store;
    store.SetText("m_sPath", definitions);
    bool saved = false;
    {
        kavex::winapp::CKavexDlg dialog(store);
        // std::ref lets the driver write the caller's flag, which is read only after join; the
        // driver ends the modal loop by posting IDCANCEL.
        std::thread driver(Drive, ::GetCurrentThreadId(), root, argv[1], argv[2], std::ref(saved));
        (void)dialog.DoModal();
        driver.join();
    }
    // The sample, renamed by the run, goes with its folder.
    std::string doomed = folder + '\0';
    SHFILEOPSTRUCTA remove{};
    remove.wFunc = FO_DELETE;
    remove.pFrom = doomed.c_str();
    remove.fFlags = FOF_NO_UI;
    (void)::SHFileOperationA(&remove);
    return saved ? 0 : 1;
}
