// The Windows main window (template 102): the definition file's path, the list of target files and
// folders dropped on it, the Message box with the run's report, and the buttons that start a run,
// clear the list and manage the definition file. It owns the run settings (loaded when the object
// is made, stored when it is destroyed) and is the host of the replacement run. The rules it
// shares with the Qt window are window::MainWindowRules'; this class draws and wires events.
//
//   auto store = kavex::platform::OpenRegistryStore("Mivra", name, "Kavex");
//   kavex::winapp::CKavexDlg dialog(*store);   // loads the settings
//   dialog.DoModal();                          // the program's modal loop
//                                              // leaving scope stores the settings
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunHost.h"
#include "engine/RunSettings.h"
#include "engine/TargetList.h"
#include "platform/SettingsStore.h"
#include "window/MainWindowRules.h"

namespace kavex::winapp {

class CRunProgressDlg;

class CKavexDlg : public RunHost, private window::MainWindowControls {
public:
    explicit CKavexDlg(platform::SettingsStore& store);
    ~CKavexDlg() override;
    CKavexDlg(const CKavexDlg&) = delete;
    CKavexDlg& operator=(const CKavexDlg&) = delete;

    // The modal loop; IDOK or IDCANCEL by the way the window was closed.
    INT_PTR DoModal();

    std::string MessageLog;  // the text of the Message box, CR LF between lines
    [[nodiscard]] RunSettings& Settings() { return m_settings; }

    // RunHost: the window's side.
    void ExchangeFromControls() override { m_rules.UpdateData(true); }
    void ExchangeToControls() override { m_rules.UpdateData(false); }
    [[nodiscard]] const RunSettings& Settings() const override { return m_settings; }
    [[nodiscard]] std::size_t TargetCount() const override { return m_targets.Count(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return m_targets.Items()[index];
    }
    [[nodiscard]] std::vector<UnlistedFolder> UnlistedFolders() const override {
        return m_targets.Unlisted();
    }
    [[nodiscard]] bool TargetIsLinkBelowDroppedFolder(std::size_t index) const override {
        return m_targets.IsLinkBelowDroppedFolder(m_targets.Items()[index]);
    }
    [[nodiscard]] const Listing* TargetListing() const override { return &m_targets.Listed(); }
    void AssignLog(std::string_view text) override { MessageLog.assign(text); }
    void AppendLog(std::string_view text) override { MessageLog.append(text); }
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    // RunHost: the progress dialog's side.
    void OpenProgress() override;
    void SetProgressRange(std::int32_t low, std::int32_t high) override;
    std::int32_t SetProgressPosition(std::int32_t position) override;
    void SetProgressStatus(std::string_view text) override;
    [[nodiscard]] bool TakeCancelRequest() override;
    void CloseProgress() override;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int id, int notification);
    bool OnSysCommand(WPARAM command);
    void OnDropFiles(HDROP drop);
    void OnClear();
    void OnReplace();
    void ShowPopupMenu();
    void PaintMinimized();
    void ShowVersionInfo();
    void OnOK();
    void OnCancel();
    // The list box shows the target list's items in its order.
    void FillTargetList();
    // The common open or save-as dialog; the confirmed full path, or nothing.
    enum class FileDialogKind { Open, Save };
    [[nodiscard]] std::optional<std::string> AskFileName(FileDialogKind kind,
                                                         const std::string& initialFile,
                                                         std::string_view filter,
                                                         std::string_view defaultExtension);

    // The controls as the window's rules see them.
    [[nodiscard]] std::string PathBoxText() const override;
    void ShowPathBoxText(const std::string& bytes) override;
    [[nodiscard]] std::string MessageBoxText() const override;
    void ShowMessageBoxText(const std::string& bytes) override;
    [[nodiscard]] std::size_t TargetListCount() const override { return m_targets.Count(); }
    void EnableReplaceButton(bool enabled) override;
    [[nodiscard]] std::optional<std::string> AskOpenPath(const std::string& initialFile,
                                                         std::string_view filter) override;
    [[nodiscard]] std::optional<std::string> AskSavePath(
        std::string_view filter, std::string_view defaultExtension) override;
    void OpenInEditor(const std::string& path) override;

    platform::SettingsStore& m_store;
    RunSettings m_settings;
    TargetList m_targets;
    window::MainWindowRules m_rules{m_settings, MessageLog, *this};
    std::unique_ptr<CRunProgressDlg> m_pProgress;
    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
};

}  // namespace kavex::winapp
