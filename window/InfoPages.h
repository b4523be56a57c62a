// The information dialog's pages and their paging, without its controls. Every opening starts at
// page 2; "＞＞" goes 2, 3, 4, 0, 1, 2 and "＜＜" goes 2, 1, 0, 4, 3, 2. The texts are UTF-8,
// their lines separated by CR LF, the last one without a line break.
//
//   std::int32_t page = kavex::window::kFirstInfoPage;
//   page = kavex::window::NextInfoPage(page);
//   Show(kavex::window::InfoPageText(page));
#pragma once

#include <cstdint>
#include <string>

namespace kavex::window {

inline constexpr std::int32_t kInfoPageCount = 5;
inline constexpr std::int32_t kFirstInfoPage = 2;
// The version box's text; the main window's caption carries its own ("Torvane Version2.10").
inline constexpr char kInfoVersion[] = "Version2.00";
inline constexpr char kInfoCaption[] = "Kavexのﾊﾞｰｼﾞｮﾝ情報";

// The text of a page, 0 to 4; empty for any other number.
[[nodiscard]] std::string InfoPageText(std::int32_t page);
[[nodiscard]] std::int32_t NextInfoPage(std::int32_t page);
[[nodiscard]] std::int32_t PreviousInfoPage(std::int32_t page);

}  // namespace kavex::window
