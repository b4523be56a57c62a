/*
 * Gives the Windows tests a fresh temporary folder that is deleted with its contents on
 * destruction, whole-file byte input and output through the ANSI Win32 calls, and conversion of
 * UTF-8 literals into code page 932 bytes. TempDir builds child paths with operator/, which the
 * other helpers then take as plain strings. WriteFile and MakeFolder report failure through gtest
 * assertions, which record a fatal failure and return from the helper rather than throw. ReadFile
 * instead returns "<missing>" for a file it cannot open, so a comparison fails with a readable
 * value.
 */
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "platform/CodePage.h"

namespace kavex::wintest {
namespace {

// Depth first: each entry's attributes are reset so read-only files and folders can go, subfolders
// are emptied by recursion, and only then is the folder itself removed.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(child);
            } else {
                ::DeleteFileA(child.c_str());
            }
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(path.c_str());
}

}  // namespace

// GetTempPathA returns the length without the terminating null and a path ending in a backslash,
// so the name is appended directly. A random suffix can name an existing folder, in which case
// CreateDirectoryA fails and another number is drawn, up to 100 times before giving up.
TempDir::TempDir() {
    char base[MAX_PATH + 1] = "";
    const DWORD length = ::GetTempPathA(sizeof base, base);
    if (length == 0) throw std::runtime_error("GetTempPath failed");
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = std::string(base, length) + "kavex-test-" + std::to_string(seed());
        if (::CreateDirectoryA(path.c_str(), nullptr)) {
            m_sPath = std::move(path);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() { RemoveTree(m_sPath); }

std::string TempDir::operator/(std::string_view relative) const {
    return m_sPath + "\\" + std::string(relative);
}

// Share mode 0 keeps other openers out while the bytes are written; CREATE_ALWAYS truncates an
// existing file.
void WriteFile(const std::string& path, std::string_view bytes) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << " error " << ::GetLastError();
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                nullptr);
    ::CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << path;
}

std::string ReadFile(const std::string& path) {
    // Shared with a writer, so a test can follow what a running program writes.
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[4096];
    DWORD count = 0;
    // A successful read of zero bytes marks the end of the file; a failed read stops the loop and
    // keeps what was read so far.
    while (::ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        bytes.append(buffer, count);
    }
    ::CloseHandle(file);
    return bytes;
}

void MakeFolder(const std::string& path) {
    ASSERT_TRUE(::CreateDirectoryA(path.c_str(), nullptr)) << path << " " << ::GetLastError();
}

// The bytes follow code page 932 whatever the process's own code page is, so tests build the same
// literals under any system setting.
std::string Sjis(std::string_view utf8) {
    return platform::FromUtf8(utf8, platform::CodePage::ShiftJis());
}

}  // namespace kavex::wintest
