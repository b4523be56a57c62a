// The copy works through File alone, the same on every system.
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex::platform {

Result<void> CopyFileReplacing(const std::string& source, const std::string& destination) {
    Result<File> in = File::Open(source, File::Mode::Read);
    if (!in) return in.Failure();
    // Opening the destination takes it for this process alone before cutting it, so copying a
    // file onto itself fails instead of emptying it.
    Result<File> out = File::Open(destination, File::Mode::CreateTruncate);
    if (!out) return out.Failure();
    char buffer[65536];
    for (;;) {
        const Result<std::size_t> count = in->Read(buffer, sizeof buffer);
        if (!count) return count.Failure();
        if (*count == 0) break;
        if (Result<void> written = out->Write({buffer, *count}); !written) return written;
    }
    return out->Close();
}

}  // namespace kavex::platform
