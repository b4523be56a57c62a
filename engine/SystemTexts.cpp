/*
 * Builds the system's fixed texts once, at construction, by converting UTF-8 literals into the
 * given code page through platform::FromUtf8. The work is split into three loaders: one for a run,
 * one for start-up recovery and one for undo, and the constructor calls all three before the
 * object can be used. The formatting methods then assemble status and error lines from converted
 * fixed parts and decimal numbers, which are appended as ASCII digits without going through the
 * code page.
 */
#include "engine/SystemTexts.h"

#include <charconv>
#include <cstring>
#include <iterator>

namespace kavex {

SystemTexts::SystemTexts(const platform::CodePage& codePage) {
    LoadRunTexts(codePage);
    LoadRecoveryTexts(codePage);
    LoadUndoTexts(codePage);
}

void SystemTexts::LoadRunTexts(const platform::CodePage& codePage) {
    // The lambda holds the code page by reference; it lives only for this call, while the
    // constructor's argument is still alive.
    const auto text = [&codePage](std::string_view utf8) {
        return platform::FromUtf8(utf8, codePage);
    };
    // Plain ASCII, so it is stored as written and not passed through the conversion.
    captionLevel1 = "Error Lv.01";
    captionError = text("エラー");
    definitionReadFailed = text("定義ファイルの読み込みに失敗しました。");
    tooManyDefinitions = text("置換定義数が９９９９個を超えています！");
    tooManyTargets = text("ファイル数が９９９９個を超えています！");
    // A text ending in CR LF leads into a path on the next line; a text starting with CR LF, like
    // the two notes below, follows a path and begins a line of its own.
    writeFailedBefore = text("ファイルの書き込みに失敗したため、置換を中止しました。\r\n");
    restoredNote = text("\r\nファイルは元の内容に戻しました。");
    notRestoredNote = text("\r\nファイルを元の内容に戻せませんでした。");
    journalFailed = text("ファイルの元の内容を保存できないため、置換を中止しました。\r\n");
    detailKeepFailed =
        text("置換の明細を一時フォルダーに保存できないため、置換を中止しました。\r\n");
    detailLost = text("（置換の明細の残りを一時ファイルから読み込めませんでした）");
    journalKeptNote =
        text("\r\n元の内容は次のファイルに保存してあり、次回の起動時に戻します。\r\n");
    journalRemoveFailed = text("記録ファイルを削除できないため、置換を中止しました。\r\n");
    statusPreparing = text("置換の計算＆準備中・・・");
    statusData = text("データの置換中・・・");
    logStart = text("------------------開始------------------");
    logTotal = text("トータル：");
    logDepthRange = text("階層範囲：");
    logDataHeader = text("-----------結果：データの置換-----------");
    logNameHeader = text("---------結果：ファイル名の置換---------");
    nameEnd = text("]：");
    readOpenFailed = text("オープン(読み込み時)に失敗");
    writeOpenFailed = text("オープン(書き込み時)に失敗");
    noMatch = text("該当文字列なし。");
    replacedCount = text("個の文字列を置換");
    unchanged = text("変化なし");
    renameFailed = text("ミス");
    unlistedFolder = text("一覧を読めなかったフォルダ：");
    // These four private parts are not handed out directly; DefinitionError, DataStatus and
    // NameStatus put numbers between them.
    m_sDefinitionErrorBefore = text("【");
    m_sDefinitionErrorAfter = text("】行目に定義エラーがあります。");
    m_sDataStatus = text("データの置換中　File:");
    m_sNameStatus = text("名前の置換中(");
}

void SystemTexts::LoadRecoveryTexts(const platform::CodePage& codePage) {
    const auto text = [&codePage](std::string_view utf8) {
        return platform::FromUtf8(utf8, codePage);
    };
    captionRecovery = text("置換の復元");
    recoveryRestored =
        text("前回の置換が途中で中断されていたため、次のファイルを元の内容に戻しました。");
    recoveryKept =
        text("次のファイルは元の内容に戻せませんでした。元の内容は記録ファイルに残してあります。");
    recoveryEntry = text("　記録ファイル：");
    recoveryReason = text("　理由：");
    keptDamaged = text("記録ファイルが壊れています");
    keptFileReplaced = text("ファイルが削除されたか、別のファイルに置き換えられています");
    keptFileChanged = text("ファイルがその後変更されています");
    keptFileBusy = text("ファイルが他のプログラムで使用中です");
    keptWriteFailed = text("ファイルの書き込みに失敗しました");
    keptNotPrivate = text("記録ファイルが実行中のユーザーだけのファイルではありません");
    journalFolderUnsafe = text(
        "次の記録フォルダーは安全に使えないため、使用しません。置換は開始されません。\r\n");
    folderOwnedByAnother = text("所有者が実行中のユーザーではありません");
    folderWritableByOthers = text("グループまたは他のユーザーが書き込めます");
    folderNotAFolder = text("フォルダーではありません");
    folderUnreadable = text("読み取れません");
}

void SystemTexts::LoadUndoTexts(const platform::CodePage& codePage) {
    const auto text = [&codePage](std::string_view utf8) {
        return platform::FromUtf8(utf8, codePage);
    };
    undoLogStart = text("--------------元に戻す：開始--------------");
    undoLogRun = text("元に戻す置換：");
    undoLogNameHeader = text("-------結果：ファイル名を元に戻す-------");
    undoLogDataHeader = text("---------結果：データを元に戻す---------");
    undoTakenBack = text("元に戻した→");
    undoContentsTakenBack = text("元の内容に戻した");
    undoFileReplaced = text("ファイルが削除されたか、別のファイルに置き換えられているため残した");
    undoFileChanged = text("置換の後に変更されているため残した");
    undoNewNameGone = text("置換後の名前が見つからないため残した");
    undoOldNameTaken = text("元の名前が別のファイルに使われているため残した");
    undoRenameFailed = text("名前を戻せなかった");
    captionUndo = text("元に戻す");
    undoConfirm = text("次の置換を元に戻しますか？\r\n");
    undoAllTakenBack = text("置換を元に戻しました。");
    undoSomeLeft = text("置換を元に戻しましたが、次の報告で「残した」ものは元に戻していません。");
    undoNothing = text("元に戻せる置換がありません。");
    undoBusy = text("この置換は実行中か、別のプログラムが元に戻している最中です。");
    undoRunDefinitionFile = text("定義ファイル：");
    undoRunTargets = text("対象：");
    undoRunFiles = text("内容を変更したファイル：");
    undoRunNames = text("変更した名前：");
    previewFirstLine =
        text("プレビュー：ファイルは一つも変更していません。以下は置換を実行した場合の報告です。");
}

// The converted prefix, the path's bytes unchanged, then the C library's text for the errno in
// parentheses. That text comes from std::strerror and is not converted to the code page.
std::string SystemTexts::UnlistedFolderLine(std::string_view path, int error) const {
    std::string line = unlistedFolder;
    line.append(path).append(" (").append(std::strerror(error)).append(")");
    return line;
}

std::string SystemTexts::DefinitionError(std::int64_t line) const {
    return m_sDefinitionErrorBefore + std::to_string(line) + m_sDefinitionErrorAfter;
}

std::string SystemTexts::DataStatus(std::int64_t index, std::int64_t count, std::int64_t done,
                                    std::int64_t total) const {
    // Index 3 of 10 files, with 2048 of 4096 bytes done, gives the status prefix followed by "3/10
    // Size:2048/4096B".
    return m_sDataStatus + std::to_string(index) + "/" + std::to_string(count) +
           " Size:" + std::to_string(done) + "/" + std::to_string(total) + "B";
}

// Builds a new string on each call; a caller reporting many targets can use FormatNameStatus to
// keep reusing one buffer.
std::string SystemTexts::NameStatus(std::int64_t index, std::int64_t count) const {
    std::string text;
    FormatNameStatus(text, index, count);
    return text;
}

void SystemTexts::FormatNameStatus(std::string& out, std::int64_t index,
                                   std::int64_t count) const {
    // A signed 64-bit value has at most 19 digits plus a minus sign, so the 24-byte buffer always
    // holds it and to_chars never runs out of room.
    const auto appendNumber = [&out](std::int64_t number) {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
        out.append(digits, end);
    };
    // assign replaces the old contents but keeps the string's capacity; index 5 of 120 then gives
    // the prefix followed by "5/120)".
    out.assign(m_sNameStatus);
    appendNumber(index);
    out += '/';
    appendNumber(count);
    out += ')';
}

}  // namespace kavex
