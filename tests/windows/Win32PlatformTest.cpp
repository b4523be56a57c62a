// The Win32 platform layer as a Japanese Windows runs it (ANSI code page 932, under Wine with
// LANG=ja_JP.UTF-8): code page and conversions, opens without sharing, the read-only attribute,
// listings, renames that never replace, paths whose double-byte characters end in 0x5C, the
// registry store and the journal folder's owner.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "WindowsTestSupport.h"
#include "engine/Journal.h"
#include "engine/JournalFolder.h"
#include "engine/PathHelpers.h"
#include "engine/RunSettingsStore.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"

namespace kavex {
namespace {

using platform::File;
using wintest::Sjis;
using wintest::TempDir;

// The double-byte names in the other tests assume code page 932; this test states that assumption
// and checks that ProcessCodePage agrees with GetACP.
TEST(Win32CodePageTest, ProcessRunsInTheSystemAnsiCodePage) {
    ASSERT_EQ(::GetACP(), 932u) << "run under LANG=ja_JP.UTF-8";
    const platform::CodePage& codePage = platform::ProcessCodePage();
    EXPECT_EQ(codePage.Number(), 932);
    EXPECT_TRUE(codePage.IsLeadByte('\x95'));
    // A lead byte makes its character two bytes long, so CharacterLength at offset 0 of 表 reports
    // 2.
    EXPECT_EQ(codePage.CharacterLength(Sjis("表"), 0), 2u);
}

// One conversion row: source and target charset names, input bytes, the handling of invalid input,
// the expected text and, when conversion stops, the byte offset where it stopped.
struct ConversionCase {
    const char* from;
    const char* to;
    std::string input;
    platform::CharsetConverter::OnInvalid onInvalid;
    std::string expected;
    std::optional<std::size_t> failedAt;
};

// Stop ends at the first bad input, keeps what was converted before it and reports the offset:
// 'ab' then a lone lead byte gives 'ab' with failedAt 2, and é, absent from code page 932, stops
// after 'a' at offset 1. Escape and Substitute carry on and leave failedAt empty, Substitute
// writing the '?' passed to Convert. The UTF-16LE rows check little-endian byte order both ways.
TEST(Win32CodePageTest, ConversionsThroughWindowsCodePages) {
    using Invalid = platform::CharsetConverter::OnInvalid;
    const std::string sjis = Sjis("表ソ能");
    const ConversionCase cases[] = {
        {"CP932", "UTF-8", sjis, Invalid::Stop, "表ソ能", std::nullopt},
        {"UTF-8", "CP932", "表ソ能", Invalid::Stop, sjis, std::nullopt},
        // A lead byte without its trail byte, at the end and in the middle.
        {"CP932", "UTF-8", "ab\x95", Invalid::Stop, "ab", 2},
        {"CP932", "UTF-8", "\x81" "b\x81", Invalid::Escape, "\xEF\xBD\x9C\\x81", std::nullopt},
        {"CP932", "UTF-8", "a\xFF" "b", Invalid::Substitute, "a?b", std::nullopt},
        // A character code page 932 lacks.
        {"UTF-8", "CP932", "a\xC3\xA9", Invalid::Stop, "a", 1},
        {"UTF-8", "UTF-16LE", "a表", Invalid::Stop, std::string("a\0\x68\x88", 4), std::nullopt},
        {"UTF-16LE", "UTF-8", std::string("a\0\x68\x88", 4), Invalid::Stop, "a表", std::nullopt},
        {"EUC-JP", "UTF-8", "\xC9\xBD", Invalid::Stop, "表", std::nullopt},
    };
    for (const ConversionCase& c : cases) {
        // The constructor takes the target first and the source second, the reverse of the row's
        // from and to order.
        platform::CharsetConverter converter(c.to, c.from);
        // ASSERT stops the test on a converter that failed to open, naming the pair.
        ASSERT_TRUE(converter.Valid()) << c.from << " -> " << c.to;
        const platform::CharsetConversion result = converter.Convert(c.input, c.onInvalid, "?");
        EXPECT_EQ(result.text, c.expected) << c.from << " -> " << c.to << ": " << c.input;
        EXPECT_EQ(result.failedAt, c.failedAt) << c.from << " -> " << c.to << ": " << c.input;
    }
    // An unknown charset name shows up as a converter whose Valid() is false.
    EXPECT_FALSE(platform::CharsetConverter("UTF-8", "NO-SUCH-CHARSET").Valid());
}

// An open of File shares nothing: while one is held a second open fails, and while another handle
// is open, even one sharing reads, every open fails; both cases come back as EBUSY.
TEST(Win32FileTest, AnOpenSharesNothing) {
    TempDir dir;
    const std::string path = dir / Sjis("表.txt");
    wintest::WriteFile(path, "data");
    {
        // first lives to the end of this block, so the second open meets a live handle; the block
        // ends before the raw handle below is made.
        platform::Result<File> first = File::Open(path, File::Mode::Read);
        ASSERT_TRUE(first);
        const platform::Result<File> second = File::Open(path, File::Mode::Read);
        EXPECT_EQ(second.Code(), EBUSY);
    }
    // Held by another holder that shares reading: no open here, not even for reading.
    HANDLE other = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(File::Open(path, File::Mode::Read).Code(), EBUSY);
    EXPECT_EQ(File::Open(path, File::Mode::CreateTruncate).Code(), EBUSY);
    ::CloseHandle(other);
    EXPECT_EQ(wintest::ReadFile(path), "data");  // the refused truncating open cut nothing
    // Failures are reported as errno values on Windows too: a folder gives EISDIR, a missing name
    // ENOENT.
    EXPECT_EQ(File::Open(dir.Path(), File::Mode::Read).Code(), EISDIR);
    EXPECT_EQ(File::Open(dir / "missing", File::Mode::Read).Code(), ENOENT);
}

// Read advances the position; WriteAt and ReadExactlyAt take explicit offsets and leave it alone.
// Trace: Read takes '01' leaving the position at 2, WriteAt(8) makes '01234567xy',
// ReadExactlyAt(7, 3) gives '7xy', and the next Read continues at 2 with '23'.
TEST(Win32FileTest, ReadsAndWritesAtOffsetsLeaveThePositionAlone) {
    TempDir dir;
    const std::string path = dir / "f.bin";
    wintest::WriteFile(path, "0123456789");
    platform::Result<File> file = File::Open(path, File::Mode::ReadWrite);
    ASSERT_TRUE(file);
    char two[2];
    ASSERT_TRUE(file->Read(two, 2));
    ASSERT_TRUE(file->WriteAt(8, "xy"));
    char three[3];
    ASSERT_TRUE(file->ReadExactlyAt(7, 3, three));
    EXPECT_EQ(std::string(three, 3), "7xy");
    // Five bytes asked for at offset 9 of a 10-byte file find only one, so the result fails
    // without a system error code.
    EXPECT_EQ(file->ReadExactlyAt(9, 5, three).Code(), 0);  // ends early: code 0
    ASSERT_TRUE(file->Read(two, 2));
    EXPECT_EQ(std::string(two, 2), "23");
    // Truncate cuts to 4 bytes whatever the position, and Close's result is checked before the
    // file is read back.
    ASSERT_TRUE(file->Truncate(4));
    EXPECT_EQ(file->Size().ValueOr(-1), 4);
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(wintest::ReadFile(path), "0123");
}

// SetReadOnly sets the read-only attribute, which the platform reports as the owner's write bit
// being clear; SetPermissions with an owner-writable mode, 0644, clears it again.
TEST(Win32FileTest, ReadOnlyAttributeIsTheOwnersWriteBit) {
    TempDir dir;
    const std::string path = dir / Sjis("ソ.txt");
    wintest::WriteFile(path, "x");
    EXPECT_FALSE(platform::IsReadOnly(path));
    ASSERT_TRUE(platform::SetReadOnly(path, true));
    // Checked with GetFileAttributesA directly, so the attribute itself, not only the platform's
    // view of it, is known to be set.
    EXPECT_NE(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(platform::IsReadOnly(path));
    EXPECT_EQ(platform::StatusOf(path)->permissions & platform::kOwnerWrite, 0u);
    // (That a write open then fails holds on Windows; Wine maps the attribute to the Unix mode,
    // which root, as the tests run, ignores.)
    ASSERT_TRUE(platform::SetPermissions(path, 0644));
    EXPECT_FALSE(platform::IsReadOnly(path));
    EXPECT_TRUE(File::Open(path, File::Mode::ReadWrite));
}

// ListDirectory returns hidden and system entries alongside plain ones, a hidden folder included.
TEST(Win32FileSystemTest, ListingHoldsHiddenAndSystemEntries) {
    TempDir dir;
    wintest::WriteFile(dir / "plain.txt", "");
    wintest::WriteFile(dir / "hidden.txt", "");
    wintest::MakeFolder(dir / Sjis("表"));
    ASSERT_TRUE(::SetFileAttributesA((dir / "hidden.txt").c_str(),
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(::SetFileAttributesA((dir / Sjis("表")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    const auto entries = platform::ListDirectory(dir.Path());
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const platform::DirectoryEntry& entry : *entries) {
        names.push_back(entry.name + (entry.isFolder ? "/" : ""));
    }
    // Sorted so the comparison does not depend on listing order; folders carry a trailing '/' from
    // the loop above.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hidden.txt", "plain.txt", Sjis("表") + "/"}));
}

// The child 表 ends in 0x5C, so OpenChild must keep that byte as part of the name; the walk goes
// down, lists the one file, and OpenParent returns to the starting folder. OpenChild on a path
// down to the file ソ returns ENOTDIR.
TEST(Win32FileSystemTest, FolderWalkOpensChildrenWhoseNamesEndIn5C) {
    TempDir dir;
    wintest::MakeFolder(dir / Sjis("表"));
    wintest::WriteFile(dir / Sjis("表") + "\\" + Sjis("ソ"), "s");
    platform::Result<platform::Folder> top = platform::Folder::Open(dir.Path());
    ASSERT_TRUE(top);
    platform::Result<platform::Folder> child = top->OpenChild(Sjis("表"));
    ASSERT_TRUE(child);
    const auto entries = child->List();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().name, Sjis("ソ"));
    platform::Result<platform::Folder> parent = child->OpenParent();
    ASSERT_TRUE(parent);
    // The parent is matched by device and inode, the identity a folder handle can be compared by.
    EXPECT_TRUE(parent->Is(top->Device(), top->Inode()));
    EXPECT_EQ(top->OpenChild(Sjis("表") + "\\" + Sjis("ソ")).Code(), ENOTDIR);
}

// A run touches an entry met in a listing only while it is still the one listed: the identity a
// listing records and the one read from the opened file must agree, in the dropped folder and
// below it, for names ending in 0x5C too.
TEST(Win32FileSystemTest, ListingsAndOpenFilesAgreeOnIdentity) {
    TempDir dir;
    wintest::MakeFolder(dir / Sjis("表"));
    wintest::WriteFile(dir / "a.txt", "a");
    wintest::WriteFile(dir / Sjis("表") + "\\" + Sjis("ソ.txt"), "s");
    platform::Result<platform::Folder> top = platform::Folder::Open(dir.Path());
    ASSERT_TRUE(top);
    platform::Result<platform::Folder> child = top->OpenChild(Sjis("表"));
    ASSERT_TRUE(child);
    // Each case names a folder handle, the entry in it and that entry's full path: one in the top
    // folder, one below a name ending in 0x5C.
    const struct {
        const platform::Folder* folder;
        std::string name;
        std::string path;
    } cases[] = {
        {&*top, "a.txt", dir / "a.txt"},
        {&*child, Sjis("ソ.txt"), dir / Sjis("表") + "\\" + Sjis("ソ.txt")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        // ListDetail::Status fills each entry's status, which the identity check needs.
        const auto entries = each.folder->List(platform::ListDetail::Status);
        ASSERT_TRUE(entries);
        const auto listed = std::find_if(entries->begin(), entries->end(),
                                         [&](const auto& entry) { return entry.name == each.name; });
        ASSERT_NE(listed, entries->end());
        // An entry's status is optional, so it is asserted before being read.
        ASSERT_TRUE(listed->status);
        const platform::Result<platform::FileStatus> byPath = platform::StatusOf(each.path);
        ASSERT_TRUE(byPath);
        // Both open modes are checked, each against the listing and against StatusOf by path.
        for (const File::Mode mode : {File::Mode::Read, File::Mode::ReadWrite}) {
            platform::Result<File> file = File::OpenInFolder(*each.folder, each.name, mode);
            ASSERT_TRUE(file) << file.Code();
            ASSERT_TRUE(file->OpenedStatus());
            const platform::FileStatus& opened = *file->OpenedStatus();
            EXPECT_EQ(opened.device, listed->status->device);
            EXPECT_EQ(opened.inode, listed->status->inode);
            EXPECT_EQ(opened.device, byPath->device);
            EXPECT_EQ(opened.inode, byPath->inode);
        }
    }
    // EntryStatus describes 表 as an entry of the top folder; it must name the same folder the
    // child handle holds.
    const platform::Result<platform::FileStatus> folderEntry = top->EntryStatus(Sjis("表"));
    ASSERT_TRUE(folderEntry);
    EXPECT_TRUE(child->Is(folderEntry->device, folderEntry->inode));
}

// An existing target gives EEXIST from both the probe and the rename, and the target keeps its
// contents; passing newNameFree as true makes the probe succeed though the target exists.
TEST(Win32FileSystemTest, RenamesNeverReplace) {
    TempDir dir;
    const std::string from = dir / Sjis("表.txt");
    const std::string taken = dir / Sjis("ソ.txt");
    wintest::WriteFile(from, "from");
    wintest::WriteFile(taken, "taken");
    EXPECT_EQ(platform::ProbeRenameNoReplace(from, taken).Code(), EEXIST);
    EXPECT_EQ(platform::RenameNoReplace(from, taken).Code(), EEXIST);
    EXPECT_EQ(wintest::ReadFile(taken), "taken");
    EXPECT_TRUE(platform::ProbeRenameNoReplace(from, taken, /*newNameFree=*/true));
    // Names Windows refuses (or would silently shorten) are refused by the probe and the rename
    // alike, the entry left as it is.
    for (const char* refused : {"a:b", "trailing.", "trailing ", "a?b", "a*b", "a<b", "a|b"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(platform::ProbeRenameNoReplace(from, dir / refused).Code(), EINVAL);
        EXPECT_EQ(platform::RenameNoReplace(from, dir / refused).Code(), EINVAL);
        EXPECT_EQ(wintest::ReadFile(from), "from");
    }
    // Still two entries: none of the refused renames created anything.
    EXPECT_EQ(platform::ListDirectory(dir.Path())->size(), 2u);
    // Within an open folder a new name is a name: one holding a separator of its own is refused;
    // 表's second byte is none.
    platform::Result<platform::Folder> folder = platform::Folder::Open(dir.Path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->RenameNoReplace(Sjis("表.txt"), "sub\\x.txt").Code(), EINVAL);
    // Renaming 表.txt to 表表.txt and back shows names whose bytes include 0x5C are accepted as
    // source and target alike.
    ASSERT_TRUE(folder->RenameNoReplace(Sjis("表.txt"), Sjis("表表.txt")));
    ASSERT_TRUE(folder->RenameNoReplace(Sjis("表表.txt"), Sjis("表.txt")));
    const std::string to = dir / Sjis("能.txt");
    // The probe and the rename agree on a free name, and the contents move with the entry.
    ASSERT_TRUE(platform::ProbeRenameNoReplace(from, to));
    ASSERT_TRUE(platform::RenameNoReplace(from, to));
    EXPECT_EQ(wintest::ReadFile(to), "from");
    // Another spelling of the entry's own name is no other entry.
    wintest::WriteFile(dir / "readme", "r");
    // Windows names are case-insensitive, so README is the same entry as readme: neither call
    // reports EEXIST, and the listing shows the new spelling.
    EXPECT_TRUE(platform::ProbeRenameNoReplace(dir / "readme", dir / "README"));
    ASSERT_TRUE(platform::RenameNoReplace(dir / "readme", dir / "README"));
    const auto entries = platform::ListDirectory(dir.Path());
    ASSERT_TRUE(entries);
    EXPECT_TRUE(std::any_of(entries->begin(), entries->end(),
                            [](const auto& entry) { return entry.name == "README"; }));
}

// The path mixes '\\' and '/' between levels; CreateFolders makes every missing level, and
// CreatePrivateFolder refuses an existing folder with EEXIST.
TEST(Win32FileSystemTest, FoldersAreMadeDownToTheLastOnTrailBytes) {
    TempDir dir;
    // Each level ends in 0x5C: not one of them may be taken for a separator.
    const std::string deep = dir / (Sjis("表") + "\\" + Sjis("ソ") + "/" + Sjis("能"));
    ASSERT_TRUE(platform::CreateFolders(deep));
    EXPECT_EQ(platform::GetPathKind(deep), platform::PathKind::Folder);
    EXPECT_TRUE(platform::CreateFolders(deep));  // what exists is no failure
    EXPECT_EQ(platform::CreatePrivateFolder(deep).Code(), EEXIST);
}

TEST(Win32PathTest, BothSeparatorsSplitAndTrailBytesNever) {
    const platform::CodePage& cp = platform::ProcessCodePage();
    const std::string path = "C:\\" + Sjis("表") + "/" + Sjis("ソ") + "\\" + Sjis("能.txt");
    // Under PathSyntax::Windows both '\\' and '/' count, but a 0x5C that trails a lead byte does
    // not, so the count is 3.
    EXPECT_EQ(SeparatorCount(path, PathSyntax::Windows, cp), 3);
    EXPECT_EQ(LastPathComponent(path), Sjis("能.txt"));
    EXPECT_EQ(DirectoryPart(path), "C:\\" + Sjis("表") + "/" + Sjis("ソ") + "\\");
    EXPECT_EQ(LastPathComponent(Sjis("表")), "");
    // With the code page, LastSeparator finds no separator in 表 alone, its trail byte belonging to
    // the character.
    EXPECT_EQ(LastSeparator(Sjis("表"), PathSyntax::Windows, cp), std::string::npos);
}

// ExecutablePath names an .exe, and ExecutableDirectory joined by '\\' to that file's name must
// rebuild it exactly.
TEST(Win32PathTest, ExecutableFolderComesFromTheModule) {
    const platform::Result<std::string> path = platform::ExecutablePath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ends_with(".exe")) << *path;
    EXPECT_EQ(ExecutableDirectory() + "\\" + LastPathComponent(*path), *path);
}

// Keys are named after the process id so concurrent runs do not share a key, and TearDown deletes
// the whole application key with everything below it.
class RegistryStoreTest : public ::testing::Test {
protected:
    const std::string application = "kavex-test-" + std::to_string(::GetCurrentProcessId());
    // The store opened with these names is expected to map to this key path under
    // HKEY_CURRENT_USER.
    const std::string keyPath = "Software\\Mivra\\" + application + "\\Kavex";

    void TearDown() override {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\Mivra\\" + application).c_str());
    }

    // The type and bytes of a value as the registry holds it.
    std::pair<DWORD, std::string> Raw(const char* name) const {
        // RRF_RT_ANY accepts any value type and RRF_NOEXPAND leaves expandable strings as stored,
        // so the test sees exactly what was written.
        DWORD type = 0;
        char data[256];
        // A value larger than 256 bytes fails the read and shows as REG_NONE with no bytes, like a
        // missing one.
        DWORD size = sizeof data;
        if (::RegGetValueA(HKEY_CURRENT_USER, keyPath.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                           &type, data, &size) != ERROR_SUCCESS) {
            return {REG_NONE, {}};
        }
        // size is in bytes and includes a string's terminating NUL, which the expected values
        // account for.
        return {type, std::string(data, size)};
    }
};

// Numbers are stored as REG_DWORD and texts as REG_SZ under the settings' own field names, and a
// second store on the same key reads every field back, an empty text and an out-of-range number
// included.
TEST_F(RegistryStoreTest, RunSettingsUnderTheirNamesAndTypes) {
    auto store = platform::OpenRegistryStore("Mivra", application, "Kavex");
    EXPECT_EQ(LoadRunSettings(*store).m_sES3, "exe,dll");  // absent: the defaults
    RunSettings settings;
    settings.m_nES1 = 2;
    settings.m_nES2 = 1;
    settings.m_nES3 = 7;  // outside 0 to 2: kept as stored
    settings.m_sES2 = "";
    settings.m_sES3 = "bak";
    settings.m_sPath = "C:\\" + Sjis("表") + "\\defs.txt";
    StoreRunSettings(*store, settings);

    // A REG_DWORD holds 2 as four little-endian bytes.
    EXPECT_EQ(Raw("m_nES1"), (std::pair<DWORD, std::string>{REG_DWORD, std::string("\2\0\0\0", 4)}));
    // REG_SZ data carries its terminating NUL, counted in the size RegGetValue returns.
    EXPECT_EQ(Raw("m_sPath"),
              (std::pair<DWORD, std::string>{REG_SZ, settings.m_sPath + std::string(1, '\0')}));
    // A fresh store object shows the values come from the registry, not from the first store.
    const RunSettings loaded = LoadRunSettings(*platform::OpenRegistryStore("Mivra", application,
                                                                            "Kavex"));
    EXPECT_EQ(loaded.m_nES1, 2);
    EXPECT_EQ(loaded.m_nES2, 1);
    EXPECT_EQ(loaded.m_nES3, 7);
    EXPECT_EQ(loaded.m_sES2, "");
    EXPECT_EQ(loaded.m_sES3, "bak");
    EXPECT_EQ(loaded.m_sPath, settings.m_sPath);
}

// A text the code page cannot carry is stored as REG_BINARY so its bytes survive, and Text returns
// them unchanged.
TEST_F(RegistryStoreTest, BytesTheCodePageCannotCarryComeBackWhole) {
    auto store = platform::OpenRegistryStore("Mivra", application, "Kavex");
    const std::string bytes = "ab\x81";  // a lead byte without its trail byte
    ASSERT_TRUE(store->SetText("m_sES2", bytes));
    EXPECT_EQ(Raw("m_sES2").first, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(store->Text("m_sES2"), bytes);
    EXPECT_EQ(store->Number("m_sES2"), std::nullopt);  // a text is no number
}

// JournalSettingsFromEnvironment roots the journal and run folders in LOCALAPPDATA, joined with
// backslashes.
TEST(Win32JournalTest, JournalAndRunsLiveUnderLocalAppData) {
    const std::string local = platform::EnvironmentValue("LOCALAPPDATA");
    // Asserted first: with the variable empty every expected path below would start with a bare
    // backslash.
    ASSERT_FALSE(local.empty());
    const JournalSettings settings = JournalSettingsFromEnvironment();
    EXPECT_EQ(settings.stateHome, local);
    EXPECT_EQ(settings.folder, local + "\\Kavex\\journal");
    EXPECT_EQ(settings.runsFolder, local + "\\Kavex\\runs");
}

// CreatePrivateFolders makes the nested journal folder owned by the running user, and
// CheckJournalFolder accepts it, nullopt meaning no problem; a plain file at a folder's path is
// rejected as NotAFolder.
TEST(Win32JournalTest, FoldersOfTheUserAreTrusted) {
    TempDir dir;
    const std::string journal = dir / "Kavex\\journal";
    ASSERT_TRUE(platform::CreatePrivateFolders(journal));
    const platform::Result<platform::FileStatus> status = platform::StatusOf(journal);
    ASSERT_TRUE(status);
    // The owner recorded for the new folder is the running user's id.
    EXPECT_EQ(status->owner, platform::RunningUserId());
    EXPECT_EQ(CheckJournalFolder(dir.Path(), journal), std::nullopt);
    // A file where the folder should be is refused.
    wintest::WriteFile(dir / "Kavex\\runs", "");
    const auto problem = CheckJournalFolder(dir.Path(), dir / "Kavex\\runs");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->reason, FolderDistrust::NotAFolder);
}

}  // namespace
}  // namespace kavex
