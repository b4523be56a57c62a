// The system's own texts (messages, captions, log lines, status lines), written once here in UTF-8
// and handed out as bytes of a code page: Shift_JIS under code page 932, UTF-8 under UTF-8.
//
//   const kavex::SystemTexts texts(kavex::platform::ProcessCodePage());
//   host.ShowMessageBox(texts.tooManyTargets, texts.captionError);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace kavex {

struct SystemTexts {
    explicit SystemTexts(const platform::CodePage& codePage);

    // Message boxes.
    std::string captionLevel1;         // "Error Lv.01"
    std::string captionError;          // "エラー"
    std::string definitionReadFailed;  // "定義ファイルの読み込みに失敗しました。"
    std::string tooManyDefinitions;  // "置換定義数が９９９９個を超えています！"
    std::string tooManyTargets;      // "ファイル数が９９９９個を超えています！"
    std::string writeFailedBefore;   // text of the stop on a file error, before the path
    std::string restoredNote;        // after the path: the file has its old bytes again
    std::string notRestoredNote;     // after the path: the old bytes could not be put back
    std::string journalFailed;       // text of the stop when a file's old bytes cannot be kept
    std::string detailKeepFailed;    // text of the stop when a file's detail lines cannot be kept
    std::string detailLost;          // the line after detail lines that could not be read back
    std::string journalKeptNote;     // after notRestoredNote: where the old bytes wait, then a path
    std::string journalRemoveFailed;  // text of the stop when an entry cannot be removed

    // The report of a recovery at start: files given their old bytes back, entries kept.
    std::string captionRecovery;   // "置換の復元"
    std::string recoveryRestored;  // before the restored paths
    std::string recoveryKept;      // before the kept entries
    std::string recoveryEntry;     // before the path of a kept entry
    std::string recoveryReason;    // before the reason it was kept
    std::string keptDamaged;
    std::string keptFileReplaced;
    std::string keptFileChanged;
    std::string keptFileBusy;
    std::string keptWriteFailed;
    std::string keptNotPrivate;  // an entry that is not a private file of the running user

    // A journal folder that must not be used: the text before the folder, then the reasons.
    std::string journalFolderUnsafe;
    std::string folderOwnedByAnother;
    std::string folderWritableByOthers;
    std::string folderNotAFolder;
    std::string folderUnreadable;

    // The report of an undo (a run taken back), in the log's format.
    std::string undoLogStart;       // "--------------元に戻す：開始--------------"
    std::string undoLogRun;         // before the run's id, date and time, definition file
    std::string undoLogNameHeader;  // "-------結果：ファイル名を元に戻す-------"
    std::string undoLogDataHeader;  // "---------結果：データを元に戻す---------"
    std::string undoTakenBack;      // a name taken back, before the old path
    std::string undoContentsTakenBack;
    std::string undoFileReplaced;  // the file is gone or another one has its name
    std::string undoFileChanged;   // the file was changed after the run
    std::string undoNewNameGone;
    std::string undoOldNameTaken;
    std::string undoRenameFailed;
    // The window's undo: the confirmation (before the run's description) and the message box.
    std::string captionUndo;        // "元に戻す"
    std::string undoConfirm;        // "次の置換を元に戻しますか？"
    std::string undoAllTakenBack;   // the first line when nothing was left
    std::string undoSomeLeft;       // the first line when something was left
    std::string undoNothing;        // no run can be taken back
    std::string undoBusy;           // the run is still going, or being taken back elsewhere
    // The run in the confirmation: before its definition file, its targets, and the counts of
    // files and names it changed.
    std::string undoRunDefinitionFile;  // "定義ファイル："
    std::string undoRunTargets;         // "対象："
    std::string undoRunFiles;           // "内容を変更したファイル："
    std::string undoRunNames;           // "変更した名前："

    // The window's preview (a dry run): the first line of its report.
    std::string previewFirstLine;  // "プレビュー：ファイルは一つも変更していません。..."

    // Status lines.
    std::string statusPreparing;  // "置換の計算＆準備中・・・"
    std::string statusData;       // "データの置換中・・・"

    // Log lines.
    std::string logStart;       // "------------------開始------------------"
    std::string logTotal;       // "トータル："
    std::string logDepthRange;  // "階層範囲："
    std::string logDataHeader;  // "-----------結果：データの置換-----------"
    std::string logNameHeader;  // "---------結果：ファイル名の置換---------"
    // A target's line (ReportWriter): "[" name, nameEnd, then one of the statuses.
    std::string nameEnd;          // "]："
    std::string readOpenFailed;   // "オープン(読み込み時)に失敗"
    std::string writeOpenFailed;  // "オープン(書き込み時)に失敗"
    std::string noMatch;          // "該当文字列なし。"
    std::string replacedCount;    // "個の文字列を置換", behind the count
    std::string unchanged;        // "変化なし"
    std::string renameFailed;     // "ミス"
    std::string unlistedFolder;   // before the path of a folder whose entries could not be read

    // "一覧を読めなかったフォルダ：" path " (" reason ")"
    [[nodiscard]] std::string UnlistedFolderLine(std::string_view path, int error) const;

    // "【" N "】行目に定義エラーがあります。"
    [[nodiscard]] std::string DefinitionError(std::int64_t line) const;
    // "データの置換中　File:%d/%d Size:%d/%dB"
    [[nodiscard]] std::string DataStatus(std::int64_t index, std::int64_t count, std::int64_t done,
                                         std::int64_t total) const;
    // "名前の置換中(%d/%d)"
    [[nodiscard]] std::string NameStatus(std::int64_t index, std::int64_t count) const;
    // The same into `out`, whose storage is reused from one target to the next.
    void FormatNameStatus(std::string& out, std::int64_t index, std::int64_t count) const;

private:
    // The texts of a run, of start-up recovery and of taking a run back, each in its code page.
    void LoadRunTexts(const platform::CodePage& codePage);
    void LoadRecoveryTexts(const platform::CodePage& codePage);
    void LoadUndoTexts(const platform::CodePage& codePage);

    std::string m_sDefinitionErrorBefore;
    std::string m_sDefinitionErrorAfter;
    std::string m_sDataStatus;
    std::string m_sNameStatus;
};

// CR LF, the bytes that begin every appended log line.
inline constexpr std::string_view kLineBreak = "\r\n";

}  // namespace kavex
