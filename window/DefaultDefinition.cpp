/*
 * Finds where the default definition file lives and makes an empty one when it is missing. On
 * Windows it always sits beside the executable. Elsewhere, an installed-program test and a write
 * probe choose between the executable's folder and the user's data folder. Paths are joined with
 * their trailing slashes removed.
 */
#include "window/DefaultDefinition.h"

#include "engine/PathHelpers.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex::window {
namespace {

std::string WithoutFinalSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string Joined(const std::string& folder, const char* name) {
    const std::string base = WithoutFinalSlash(folder);
    // For the root, the base becomes empty, so "/" joined with "x" gives "/x" and not "//x".
    return (base == "/" ? std::string() : base) + "/" + name;
}

}  // namespace

bool IsWritableFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::string probe = Joined(folder, ".kavex-write-test-XXXXXX");
    if (!platform::File::CreateUnique(probe)) return false;
    (void)platform::RemoveFile(probe);
    return true;
}

std::string UserDataFolder() {
    const std::string dataHome = platform::EnvironmentValue("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, as the XDG base directory rules require.
    if (dataHome.starts_with('/')) return WithoutFinalSlash(dataHome);
    const std::string home = platform::HomeFolder();
    return Joined(home.empty() ? "/" : home, ".local/share");
}

bool IsInstalledProgramFolder(const std::string& executableFolder) {
    const std::string folder = WithoutFinalSlash(executableFolder);
    const std::size_t slash = folder.rfind('/');
    // "/opt/kavex/bin" gives the prefix "/opt/kavex". A path with no slash, or whose last part is
    // not "bin", never counts as installed.
    if (slash == std::string::npos || folder.substr(slash + 1) != "bin") return false;
    const std::string prefix = folder.substr(0, slash);
    return FileExists(Joined(prefix.empty() ? "/" : prefix, "share/applications/kavex.desktop"));
}

std::string DefaultDefinitionPathFor(const std::string& executableFolder,
                                     const std::string& userDataFolder) {
    // The installed test runs first, so the folder of an installed program is never probed with a
    // test file.
    if (!IsInstalledProgramFolder(executableFolder) && IsWritableFolder(executableFolder))
        return Joined(executableFolder, "default.txt");
    return Joined(userDataFolder, "kavex/default.txt");
}

std::string DefaultDefinitionPath() {
#if defined(_WIN32)
    return ExecutableDirectory() + "\\default.txt";
#else
    return DefaultDefinitionPathFor(ExecutableDirectory(), UserDataFolder());
#endif
}

void CreateDefinitionFileIfMissing(const std::string& path) {
    if (FileExists(path)) return;
    // A separator at position 0 names the root, so no folders are made for it.
    const std::size_t slash = LastSeparator(path, kNativePathSyntax, platform::ProcessCodePage());
    // A folder that cannot be made shows as the file's failure to be created.
    if (slash != std::string::npos && slash > 0)
        (void)platform::CreateFolders(path.substr(0, slash));
    (void)WriteWholeFile(path, "");
}

}  // namespace kavex::window
