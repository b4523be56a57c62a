#include <gtest/gtest.h>

#include "engine/PathHelpers.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "window/DefaultDefinition.h"

namespace kavex::test {
namespace {

// A folder is writable when a file can be made in it; the probe leaves nothing behind. A missing
// folder and a file stand for a folder we cannot write, as root too.
TEST(DefaultDefinitionTest, WritableFolder) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    EXPECT_TRUE(window::IsWritableFolder(dir.Path()));
    EXPECT_TRUE(window::IsWritableFolder(dir.Path() + "/"));
    EXPECT_FALSE(window::IsWritableFolder(dir / "missing"));
    EXPECT_FALSE(window::IsWritableFolder(dir / "file"));
    EXPECT_FALSE(window::IsWritableFolder(""));
    EXPECT_EQ(ReadFile(dir / "file"), "x");
    // Only "file" is left in the folder.
    EXPECT_TRUE(window::IsWritableFolder(dir.Path()));
    EXPECT_EQ(platform::ListDirectory(dir.Path())->size(), 1u);
}

// Beside the executable when its folder is writable, else in the user's data folder; an installed
// program (a "bin" folder beside share/applications/kavex.desktop, ~/.local/bin say) always in the
// user's data folder, though its folder is writable.
TEST(DefaultDefinitionTest, PathForTheExecutableFolder) {
    TempDir dir;
    MakeFolder(dir / "local/bin");
    MakeFolder(dir / "local/share/applications");
    WriteFile(dir / "local/share/applications/kavex.desktop", "[Desktop Entry]\n");
    MakeFolder(dir / "home/bin");  // a personal bin folder: no desktop entry beside it
    MakeFolder(dir / "local/sbin");
    MakeFolder(dir / "build/app");
    const struct {
        std::string executableFolder, expected;
    } cases[] = {
        {dir.Path(), dir / "default.txt"},
        {dir.Path() + "/", dir / "default.txt"},
        {dir / "read-only", "/data/kavex/default.txt"},
        {dir / "local/bin", "/data/kavex/default.txt"},
        {dir / "local/bin/", "/data/kavex/default.txt"},
        {dir / "home/bin", dir / "home/bin/default.txt"},
        {dir / "local/sbin", dir / "local/sbin/default.txt"},
        {dir / "build/app", dir / "build/app/default.txt"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(window::DefaultDefinitionPathFor(row.executableFolder, "/data"), row.expected)
            << row.executableFolder;
    }
}

// $XDG_DATA_HOME when absolute, else the home folder's .local/share.
TEST(DefaultDefinitionTest, UserDataFolder) {
    ScopedEnvironment home("HOME", "/home/someone");
    const struct {
        const char* dataHome;
        std::string expected;
    } cases[] = {{"/xdg/data", "/xdg/data"},
                 {"/xdg/data/", "/xdg/data"},
                 {"relative", "/home/someone/.local/share"},
                 {nullptr, "/home/someone/.local/share"}};
    for (const auto& row : cases) {
        ScopedEnvironment dataHome("XDG_DATA_HOME", row.dataHome);
        EXPECT_EQ(window::UserDataFolder(), row.expected)
            << (row.dataHome ? row.dataHome : "unset");
    }
}

// A missing file is made empty, with its missing folders; an existing one is left as it is.
TEST(DefaultDefinitionTest, CreateDefinitionFileIfMissing) {
    TempDir dir;
    const std::string path = dir / "data/kavex/default.txt";
    window::CreateDefinitionFileIfMissing(path);
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(ReadFile(path), "");
    WriteFile(path, "a>b");
    window::CreateDefinitionFileIfMissing(path);
    EXPECT_EQ(ReadFile(path), "a>b");
}

}  // namespace
}  // namespace kavex::test
