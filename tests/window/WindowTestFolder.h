// The temporary folder and file helpers of whichever system the window rules' tests run on.
#pragma once

#if defined(_WIN32)
#include "WindowsTestSupport.h"

namespace kavex::test {
using wintest::ReadFile;
using wintest::TempDir;
using wintest::WriteFile;
}  // namespace kavex::test
#else
#include "support/TestSupport.h"
#endif
