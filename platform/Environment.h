// What the process was started with: its environment variables and its user.
//
//   const std::string state = kavex::platform::EnvironmentValue("XDG_STATE_HOME");
//   const std::string home = kavex::platform::HomeFolder();
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace kavex::platform {

// The variable's value; empty when it is not set.
[[nodiscard]] std::string EnvironmentValue(const char* name);

// $HOME when it is set and not empty, else the user database's home folder of the running user;
// empty when neither gives one.
[[nodiscard]] std::string HomeFolder();

// The calendar time in the local time zone; nothing when it cannot be converted.
[[nodiscard]] std::optional<std::tm> LocalTime(std::time_t seconds);

// The effective user id: whose files the process creates and may trust.
[[nodiscard]] std::uint32_t RunningUserId();

// The process's id: unique among the processes running now.
[[nodiscard]] std::uint64_t ProcessId();

// How many files the process may hold open at once (its soft limit); 0 where the system sets the
// process no such limit to count against.
[[nodiscard]] std::uint64_t OpenFileLimit();

}  // namespace kavex::platform
