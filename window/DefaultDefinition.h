// Where the default definition file lives, and the start-up rule that gives a first start a
// definition file to work with.
//
// On Windows it is default.txt beside the executable, as for any portable program there.
//
// Elsewhere, an installed program (its executable in a folder named "bin" whose parent holds
// share/applications/kavex.desktop, as `cmake --install` lays it out under any prefix, ~/.local
// too) keeps default.txt in the user's data folder ($XDG_DATA_HOME/kavex/default.txt, else
// ~/.local/share/kavex/default.txt). Any other copy (portable, a build folder, a personal ~/bin)
// keeps it beside the executable, unless it cannot write there.
//
//   const std::string path = kavex::window::DefaultDefinitionPath();
//   kavex::window::CreateDefinitionFileIfMissing(path);
#pragma once

#include <string>

namespace kavex::window {

// True when a file can be made in the folder. It is tried (a temporary file made and removed at
// once) rather than deduced from permission bits, which say nothing for root and nothing about a
// read-only mount.
[[nodiscard]] bool IsWritableFolder(const std::string& folder);

// $XDG_DATA_HOME when it is an absolute path, else the home folder + "/.local/share".
[[nodiscard]] std::string UserDataFolder();

// True for the "bin" folder of an installation: its parent holds
// share/applications/kavex.desktop.
[[nodiscard]] bool IsInstalledProgramFolder(const std::string& executableFolder);

// executableFolder + "/default.txt" for a copy that is not installed and whose folder is writable,
// else userDataFolder + "/kavex/default.txt".
[[nodiscard]] std::string DefaultDefinitionPathFor(const std::string& executableFolder,
                                                   const std::string& userDataFolder);
// The default definition file of this program.
[[nodiscard]] std::string DefaultDefinitionPath();

// Makes an empty file of that name, and the folders above it, when nothing of that name exists. A
// file that cannot be made is not reported: a later run reports the missing definition file.
void CreateDefinitionFileIfMissing(const std::string& path);

}  // namespace kavex::window
