// The values that steer a replacement run, with their defaults. The three choices are stored as
// the integers the settings file holds; the engine reads them through the named values below.
//
//   if (settings.Kinds() == kavex::TargetKinds::FoldersOnly) { ... }
#pragma once

#include <cstdint>
#include <string>

namespace kavex {

// Which entries the run touches (m_nES1).
enum class TargetKinds : std::int32_t { All = 0, FilesOnly = 1, FoldersOnly = 2 };
// What the run replaces (m_nES2).
enum class ReplaceWhat : std::int32_t { NamesAndData = 0, NamesOnly = 1, DataOnly = 2 };
// Which extensions the run takes (m_nES3).
enum class ExtensionFilter : std::int32_t { All = 0, OnlyListed = 1, AllButListed = 2 };

struct RunSettings {
    std::string m_sES3 = "exe,dll";  // exclude list: extensions without the dot, comma-separated
    std::string m_sES2 = "txt,c,cpp,h";  // include list, same form
    std::int32_t m_nES3 = 0;             // ExtensionFilter: 0 all, 1 only m_sES2, 2 all but m_sES3
    std::int32_t m_nES2 = 0;             // ReplaceWhat: 0 names and data, 1 names, 2 data
    std::int32_t m_nES1 = 0;             // TargetKinds: 0 all, 1 files only, 2 folders only
    std::string m_sPath;                 // the definition file
    // A match may begin at any byte, also inside a double-byte character (binary data; the
    // console's --byte-wise). Never set by the window.
    bool m_bByteWise = false;
    // A dry run: both passes go as they would, and nothing is written, renamed or journaled. The
    // report is the one the real run would give; the host hears of each change it would make.
    // Never stored.
    bool m_bDryRun = false;

    // A stored value outside the named ones reads as a value that matches none of them.
    [[nodiscard]] TargetKinds Kinds() const { return static_cast<TargetKinds>(m_nES1); }
    [[nodiscard]] ReplaceWhat Replaces() const { return static_cast<ReplaceWhat>(m_nES2); }
    [[nodiscard]] ExtensionFilter Filter() const { return static_cast<ExtensionFilter>(m_nES3); }
};

}  // namespace kavex
