#include "platform/FilePrivileges.h"

namespace kavex::platform {

// Windows takes nothing from a file when its contents change: no set-id bits, no capabilities.
FilePrivileges TakePrivileges(const File&) { return {}; }

Result<void> RestorePrivileges(const File&, const FilePrivileges&) { return Success(); }

}  // namespace kavex::platform
