// Inside the platform layer only: a FileStatus from what stat(2) fills in.
#pragma once

#include <sys/stat.h>

#include "platform/FileStatus.h"

namespace kavex::platform {

[[nodiscard]] FileStatus StatusFromStat(const struct stat& status);

}  // namespace kavex::platform
