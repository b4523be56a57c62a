/*
 * Thin POSIX wrappers for the environment, the user and process ids, local time and the open-file
 * limit. Each reports failure as an empty string, nullopt or 0 rather than an error.
 */
#include "platform/Environment.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace kavex::platform {

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    // The lookup uses the real user id, while RunningUserId reports the effective one.
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return {};
}

std::optional<std::tm> LocalTime(std::time_t seconds) {
    std::tm local{};
    // localtime_r fills the caller's tm, not a shared static buffer.
    if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    return local;
}

std::uint32_t RunningUserId() { return static_cast<std::uint32_t>(::geteuid()); }

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

std::uint64_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // An unlimited soft limit becomes UINT64_MAX; a failed query gives 0.
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace kavex::platform
