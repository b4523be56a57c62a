// The main window: the box with the definition file's path, the sorted list of target files and
// folders dropped on the window, the Message box that shows the run's report, and the buttons that
// start a run, clear the list and manage the definition file. It owns the run settings (loaded when
// the object is made, stored when it is destroyed) and is the host of the replacement run.
//
//   CKavexDlg dialog;   // loads the settings
//   dialog.exec();      // the program's modal loop
//                       // leaving scope stores the settings
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/QtText.h"
#include "engine/RunHost.h"
#include "engine/RunSettings.h"
#include "window/MainWindowRules.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMimeData;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QUrl;

namespace kavex::app {

class CMessageBox;
class CRunProgressDlg;
class CTargetListModel;

// The paths of a drop of local files and folders, in the drop's order, as the file system's bytes.
[[nodiscard]] std::vector<std::string> DroppedPaths(const QMimeData& mime);

class CKavexDlg : public QDialog, public RunHost, private window::MainWindowControls {
    Q_OBJECT

public:
    explicit CKavexDlg(QWidget* parent = nullptr);
    ~CKavexDlg() override;
    CKavexDlg(const CKavexDlg&) = delete;
    CKavexDlg& operator=(const CKavexDlg&) = delete;

    std::string MessageLog;  // the text of the Message box, CR LF between lines

    // The run settings: loaded when the window is made, stored when it is destroyed.
    [[nodiscard]] RunSettings& Settings() { return m_settings; }

    // Exchange between the members and the two boxes: from the controls (true) copies the path
    // box into the definition path and the Message box into MessageLog; to the controls (false)
    // shows them.
    bool UpdateData(bool fromControls = true);

    // Enables "置換" when the definition path names an existing entry and the list is not empty.
    void RefreshReplaceButton();
    // Adds the dropped paths, each folder followed by its contents, then refreshes "置換".
    void OnDropFiles(const std::vector<std::string>& paths);
    // "クリア": empties the list and the Message box.
    void OnClear();
    // "置換": the run settings dialog, then the run when it is confirmed.
    void OnReplace();
    // The popup menu's "プレビュー(&P)...": the run settings dialog, then a dry run whose report,
    // under a first line saying that nothing was changed, goes to the Message box
    // (PreviewUndoCommands.cpp).
    void OnPreview();
    // The popup menu's "元に戻す(&U)": takes back the last run kept, after a confirmation naming
    // it; the Message box tells what was taken back and what was left.
    void OnUndo();
    // Whether the popup menu's items may be chosen: a preview follows "置換"'s rule; an undo needs
    // a kept run not taken back yet.
    [[nodiscard]] bool CanPreview() const;
    [[nodiscard]] bool CanUndo() const;
    [[nodiscard]] bool AllowClose();
    // A stop signal (CStopSignals::Received): a run under way stops at its next question and the
    // window closes after it; with no run, whatever waits for an answer is answered no and the
    // window closes at once.
    void OnStopSignal();
    // The window was closed by a stop signal (the program then ends with the console's status for
    // a cancelled run).
    [[nodiscard]] bool StoppedBySignal() const { return m_bStopping; }
    void OnOK();      // "終了" and Enter: takes the boxes' texts, then ends the modal loop
    void OnCancel();  // Escape and the close box: ends the modal loop without taking them

    // The definition-file commands (DefinitionFileCommands.cpp). None of them refreshes "置換".
    void
    OnOpenDefinition();  // "開く(&O)": a file chosen in an open dialog becomes the definition path
    void OnEditDefinition();  // "編集(&E)": opens the definition path (as typed) in the desktop's
                              // program
    void
    OnSaveDefinitionAs();  // "名前を付けて保存(&S)": copies the file, then switches to the copy
    void
    OnDefaultDefinition();  // "デフォルト(&D)": the definition path becomes the default file's path
    // At start: an empty definition path becomes the default path, and an empty default file is
    // made when there is none.
    void EnsureDefaultDefinition();

    // The popup menu's commands (PopupMenu.h, LinkCommands.cpp).
    void OnCommand(int command);
    void OpenAuthorPage();
    void MailAuthor();
    void DownloadLatest();
    void OpenCompanionService();
    void ShowVersionInfo();
    // Hands the address to the desktop; a message box when no program takes it.
    void OpenOnDesktop(const QUrl& address);

    // The items of the target list, in the list's sorted order.
    [[nodiscard]] const std::vector<std::string>& TargetItems() const;

    // Test hook: message boxes go to `handler` (text, caption) instead of being shown.
    using MessageBoxHandler = std::function<void(const QString& text, const QString& caption)>;
    void SetMessageBoxHandler(MessageBoxHandler handler) {
        m_messageBoxHandler = std::move(handler);
    }
    // Test hook: questions go to `handler` (text, caption), whose answer is taken as Yes (true) or
    // No, instead of being shown.
    using QuestionHandler = std::function<bool(const QString& text, const QString& caption)>;
    void SetQuestionHandler(QuestionHandler handler) { m_questionHandler = std::move(handler); }

    // RunHost: the window's side.
    void ExchangeFromControls() override { UpdateData(true); }
    void ExchangeToControls() override { UpdateData(false); }
    [[nodiscard]] const RunSettings& Settings() const override { return m_settings; }
    [[nodiscard]] std::size_t TargetCount() const override;
    [[nodiscard]] std::string TargetItem(std::size_t index) const override;
    [[nodiscard]] std::vector<UnlistedFolder> UnlistedFolders() const override;
    [[nodiscard]] bool TargetIsLinkBelowDroppedFolder(std::size_t index) const override;
    [[nodiscard]] const Listing* TargetListing() const override;
    [[nodiscard]] const ListedEntry* TargetListed(std::size_t index) const override;
    void AssignLog(std::string_view text) override { MessageLog.assign(text); }
    void AppendLog(std::string_view text) override { MessageLog.append(text); }
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    // RunHost: the progress dialog's side.
    void OpenProgress() override;
    void SetProgressRange(std::int32_t low, std::int32_t high) override;
    std::int32_t SetProgressPosition(std::int32_t position) override;
    void SetProgressStatus(std::string_view text) override;
    [[nodiscard]] bool TakeCancelRequest() override;
    [[nodiscard]] bool StopRequested() override;
    void CloseProgress() override;

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // A right-button release on the window's own surface shows the popup menu.
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void OnClose(QCloseEvent* event);
    // The run settings dialog with the current settings; they are taken when it is confirmed.
    [[nodiscard]] bool AskRunSettings();
    // A run with the settings taken, its report in the Message box with the folders that could not
    // be listed after it; `firstLine` (not empty) goes before the report.
    void RunAndReport(bool dryRun, const std::string& firstLine);
    // The controls as the window's rules see them.
    [[nodiscard]] std::string PathBoxText() const override;
    void ShowPathBoxText(const std::string& bytes) override;
    [[nodiscard]] std::string MessageBoxText() const override;
    void ShowMessageBoxText(const std::string& bytes) override;
    [[nodiscard]] std::size_t TargetListCount() const override;
    void EnableReplaceButton(bool enabled) override;
    [[nodiscard]] std::optional<std::string> AskOpenPath(const std::string& initialFile,
                                                         std::string_view filter) override;
    [[nodiscard]] std::optional<std::string> AskSavePath(
        std::string_view filter, std::string_view defaultExtension) override;
    void OpenInEditor(const std::string& path) override;

    // A question with Yes and No, owned by the window; true for Yes.
    [[nodiscard]] bool AskYesNo(std::string_view text, std::string_view caption);
    // After a run: the window closes when a stop signal came during it.
    void CloseIfStopped();

    RunSettings m_settings;
    window::MainWindowRules m_rules{m_settings, MessageLog, *this};
    QPushButton* m_pExitButton = nullptr;
    QLineEdit* m_pPathBox = nullptr;
    CMessageBox* m_pMessageBox = nullptr;
    QListView* m_pTargetList = nullptr;
    QPushButton* m_pReplaceButton = nullptr;
    QPushButton* m_pClearButton = nullptr;
    CTargetListModel* m_pTargetModel = nullptr;  // the items behind m_pTargetList

    ExchangedText m_pathText;
    std::unique_ptr<CRunProgressDlg> m_pProgress;
    MessageBoxHandler m_messageBoxHandler;
    QuestionHandler m_questionHandler;
    bool m_bInitialised = false;
    bool m_bRunning = false;   // the engine is at work: a stop signal waits for its end
    bool m_bStopping = false;  // a stop signal came: the window closes as soon as it may
};

}  // namespace kavex::app
