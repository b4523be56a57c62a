// The definition file in another encoding than the run's code page: converted before it is parsed
// (--definitions-encoding), and the hint given when a file that fails to parse reads as another
// encoding.
//
//   kavex::cli::ConvertedDefinitions converted = kavex::cli::ConvertDefinitions(path, "UTF-8", cp);
//   if (!converted.error.empty()) { ... }  // "defs.txt: line 3 holds a character ..."
//   std::string hint = kavex::cli::EncodingHint(path, cp);  // empty when none fits
#pragma once

#include <optional>
#include <string>

#include "platform/CodePage.h"

namespace kavex::cli {

struct ConvertedDefinitions {
    // The file as the run reads it, in the code page and cut at its first NUL; nothing when the
    // file cannot be read (the run then says so itself) or cannot be converted.
    std::optional<std::string> content;
    std::string error;  // why it cannot be converted, naming the line
};

// The definition file converted from the iconv charset `encoding` to the code page. A byte order
// mark at its start is dropped.
[[nodiscard]] ConvertedDefinitions ConvertDefinitions(const std::string& path,
                                                      const std::string& encoding,
                                                      const platform::CodePage& codePage);

// After the file failed to parse on a line holding bytes above 0x7F: a line naming --code-page and
// --definitions-encoding when the file reads as another likely encoding than the code page, else
// nothing.
[[nodiscard]] std::string EncodingHint(const std::string& path,
                                       const platform::CodePage& codePage);

}  // namespace kavex::cli
