// Helpers of the Windows tests (run under Wine with the ANSI code page 932): a temporary folder,
// whole-file input and output, and Shift_JIS literals.
#pragma once

#include <string>
#include <string_view>

namespace kavex::wintest {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_sPath; }
    // Path() + "\" + relative.
    [[nodiscard]] std::string operator/(std::string_view relative) const;

private:
    std::string m_sPath;
};

void WriteFile(const std::string& path, std::string_view bytes);
[[nodiscard]] std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);

// UTF-8 text as Shift_JIS bytes (code page 932).
[[nodiscard]] std::string Sjis(std::string_view utf8);

}  // namespace kavex::wintest
