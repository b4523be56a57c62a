/*
 * Chooses where the default definition file lives and creates it empty when it is missing. The
 * file goes next to the executable when that folder is writable and is not an installed bin
 * folder; otherwise it goes under the user's data folder, which is XDG_DATA_HOME, else
 * HOME/.local/share, else the home from the password database.
 */
#include "app/DefaultDefinition.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/PathHelpers.h"

namespace kavex::app {
namespace {

// Trailing slashes are dropped but a lone root stays: "/a//" gives "/a", and "///" gives "/".
std::string WithoutFinalSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string Joined(const std::string& folder, const char* name) {
    const std::string base = WithoutFinalSlash(folder);
    // The root is not doubled: Joined("/", "x") gives "/x". An empty folder gives "/x" too.
    return (base == "/" ? std::string() : base) + "/" + name;
}

// Makes the folder and every missing folder above it; failures show in the file's creation.
void MakeFolders(const std::string& folder) {
    // The search starts at 1 so a leading slash makes no empty prefix. For "/a/b" it tries "/a",
    // then "/a/b". mkdir errors, including folders that already exist, are ignored.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty()) (void)mkdir(part.c_str(), 0777);
        if (slash == std::string::npos) break;
    }
}

}  // namespace

bool IsWritableFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::string probe = Joined(folder, ".kavex-write-test-XXXXXX");
    // mkstemp replaces the XXXXXX with a unique name and creates the file, so the test really
    // writes there; the file is closed and removed straight away.
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::string UserDataFolder() {
    const char* dataHome = getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is taken, as the XDG base directory rules ask; a relative or
    // empty one falls through to the home folder.
    if (dataHome != nullptr && dataHome[0] == '/') return WithoutFinalSlash(dataHome);
    std::string home;
    if (const char* variable = getenv("HOME"); variable != nullptr && variable[0] != '\0') {
        home = variable;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr) {
        home = entry->pw_dir;
    }
    return Joined(home.empty() ? "/" : home, ".local/share");
}

bool IsInstalledProgramFolder(const std::string& executableFolder) {
    const std::string folder = WithoutFinalSlash(executableFolder);
    const std::size_t slash = folder.rfind('/');
    // Installed means the folder's last part is "bin" and a sibling share holds kavex.desktop. For
    // "/usr/bin" the check is "/usr/share/applications/kavex.desktop"; for "/bin" the empty prefix
    // becomes "/".
    if (slash == std::string::npos || folder.substr(slash + 1) != "bin") return false;
    const std::string prefix = folder.substr(0, slash);
    return FileExists(Joined(prefix.empty() ? "/" : prefix, "share/applications/kavex.desktop"));
}

std::string DefaultDefinitionPathFor(const std::string& executableFolder,
                                     const std::string& userDataFolder) {
    // The install test comes first, so an installed folder is never probed with a temporary file.
    if (!IsInstalledProgramFolder(executableFolder) && IsWritableFolder(executableFolder))
        return Joined(executableFolder, "default.txt");
    return Joined(userDataFolder, "kavex/default.txt");
}

std::string DefaultDefinitionPath() {
    return DefaultDefinitionPathFor(ExecutableDirectory(), UserDataFolder());
}

void CreateDefinitionFileIfMissing(const std::string& path) {
    if (FileExists(path)) return;
    const std::size_t slash = path.rfind('/');
    // slash > 0 skips making folders for a path directly under the root. The result of the empty
    // write is not checked.
    if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
    (void)WriteWholeFile(path, "");
}

}  // namespace kavex::app
