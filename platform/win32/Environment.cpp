/*
 * Windows answers to questions about the process and its user: environment variables, the home
 * folder, local time, the token's user id, the process id and an open-file limit. Each function
 * stands alone and keeps no state between calls.
 */
#include "platform/Environment.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

#include "platform/win32/WinError.h"

namespace kavex::platform {

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvironmentValue("USERPROFILE");
    if (!home.empty()) return home;
    const std::string drive = EnvironmentValue("HOMEDRIVE");
    const std::string path = EnvironmentValue("HOMEPATH");
    // Both parts are needed: a drive without a path, or a path without a drive, gives an empty
    // string, as when neither is set.
    return drive.empty() || path.empty() ? std::string() : drive + path;
}

std::optional<std::tm> LocalTime(std::time_t seconds) {
    std::tm local{};
    // localtime_s reports failure with a nonzero return, which becomes an empty optional.
    if (::localtime_s(&local, &seconds) != 0) return std::nullopt;
    return local;
}

// The id of the user the process's token names, the one file owners are compared with.
std::uint32_t RunningUserId() {
    HANDLE token = nullptr;
    // 0xFFFFFFFEu is returned whenever the token or its user cannot be read.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return 0xFFFFFFFEu;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
    std::uint32_t id = 0xFFFFFFFEu;
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        id = win32::IdOfSid(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid);
    }
    ::CloseHandle(token);
    return id;
}

std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

// Handles are not counted against a soft limit of the process.
std::uint64_t OpenFileLimit() { return 0; }

}  // namespace kavex::platform
