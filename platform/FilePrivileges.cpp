#include "platform/FilePrivileges.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

namespace kavex::platform {
namespace {

constexpr const char* kCapabilityAttribute = "security.capability";

std::optional<std::string> ReadCapability(int fd) {
    // The attribute is at most a few dozen bytes (struct vfs_ns_cap_data).
    std::string value(64, '\0');
    const ssize_t length = ::fgetxattr(fd, kCapabilityAttribute, value.data(), value.size());
    if (length < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(length));
    return value;
}

}  // namespace

FilePrivileges TakePrivileges(const File& file) {
    const int fd = file.Descriptor();
    FilePrivileges privileges;
    // What the file was at its open is what it is before the rewrite's first write.
    if (const std::optional<FileStatus>& opened = file.OpenedStatus()) {
        privileges.setIdBits = opened->permissions & kSetIdBits;
    } else if (struct stat status {}; ::fstat(fd, &status) == 0) {
        privileges.setIdBits = static_cast<std::uint32_t>(status.st_mode & kSetIdBits);
    }
    privileges.capability = ReadCapability(fd);
    return privileges;
}

Result<void> RestorePrivileges(const File& file, const FilePrivileges& privileges) {
    const int fd = file.Descriptor();
    // The attribute first: changing the mode never drops it, while setting it may be refused.
    if (privileges.capability && ReadCapability(fd) != privileges.capability) {
        const std::string& value = *privileges.capability;
        if (::fsetxattr(fd, kCapabilityAttribute, value.data(), value.size(), 0) != 0) {
            return LastError("fsetxattr");
        }
    }
    if (privileges.setIdBits == 0) return Success();
    struct stat status {};
    if (::fstat(fd, &status) != 0) return LastError("fstat");
    const mode_t wanted = status.st_mode | static_cast<mode_t>(privileges.setIdBits);
    if (wanted == status.st_mode) return Success();
    if (::fchmod(fd, wanted & 07777) != 0) return LastError("fchmod");
    return Success();
}

}  // namespace kavex::platform
