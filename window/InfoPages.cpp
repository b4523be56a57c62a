/*
 * Holds the information dialog's page texts and steps through them in a ring of five. Texts with
 * several lines are built by joining their lines with CR LF.
 */
#include "window/InfoPages.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "window/AuthorLinks.h"

namespace kavex::window {
namespace {

// Puts CR LF between lines and none after the last. An empty entry gives an empty line: {"a", "",
// "b"} gives "a\r\n\r\nb".
std::string Lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    bool first = true;
    for (const std::string_view line : lines) {
        // std::exchange returns the old flag and clears it, so only the first line has no
        // separator in front of it.
        if (!std::exchange(first, false)) text += "\r\n";
        text += line;
    }
    return text;
}

}  // namespace

std::string InfoPageText(std::int32_t page) {
    switch (page) {
        case 0:
            return "最後に、本ソフトの作製の力になってくださったすべての方に感謝します・・・";
        case 1:
            return "バグ\r\n何らかの障害が出た場合、当方は一切責任は負いませんができることなら･･･\r"
                   "\n"
                   "\r\n機能追加\r\n追加・変更したほうがいい機能、設定で変更できるようにして欲しい"
                   "ことなど\r\n操作性\r\nここはダブルクリックではなくシングルクリックで!とか";
        case 2:
            return Lines({"Torvane はフリーソフトです。",
                          "バグ・機能追加・操作性、何でもお気軽にメールください!", "", "e-mail",
                          kAuthorMailAddress, "URL", kSupportPageAddress});
        case 3:
            return Lines({kAuthorName, "ホームページ", kAuthorPageAddress, "Torvaneサポートページ",
                          kSupportPageAddress, "電子メール", kAuthorMailAddress});
        case 4:
            return "-=<[Your Status]>=-";
        default:
            return {};
    }
}

std::int32_t NextInfoPage(std::int32_t page) {
    page += 1;
    // Stepping past the last page wraps to the start: 4 becomes 5, which is above 4, so it gives
    // 0.
    return page > kInfoPageCount - 1 ? 0 : page;
}

std::int32_t PreviousInfoPage(std::int32_t page) {
    page -= 1;
    // Stepping before the first page wraps to the end: 0 becomes -1, so it gives 4.
    return page < 0 ? kInfoPageCount - 1 : page;
}

}  // namespace kavex::window
