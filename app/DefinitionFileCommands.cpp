// The main window's definition-file commands: "開く(&O)", "編集(&E)", "名前を付けて保存(&S)",
// "デフォルト(&D)", and the start-up default of the definition path; their rules are the window
// rules' (window/MainWindowRules.h), the dialogs and the desktop are Qt's.
#include "app/CKavexDlg.h"
#include "app/DesktopOpener.h"
#include "app/FileDialogs.h"
#include "app/QtText.h"

namespace kavex::app {

void CKavexDlg::EnsureDefaultDefinition() { m_rules.EnsureDefaultDefinition(); }

void CKavexDlg::OnOpenDefinition() { m_rules.OnOpenDefinition(); }

void CKavexDlg::OnEditDefinition() { m_rules.OnEditDefinition(); }

void CKavexDlg::OnSaveDefinitionAs() { m_rules.OnSaveDefinitionAs(); }

void CKavexDlg::OnDefaultDefinition() { m_rules.OnDefaultDefinition(); }

std::optional<std::string> CKavexDlg::AskOpenPath(const std::string& initialFile,
                                                  std::string_view filter) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.nameFilters = NameFiltersOf(filter);
    request.initialFile = ToQString(initialFile);
    return AskForFile(this, request);
}

std::optional<std::string> CKavexDlg::AskSavePath(std::string_view filter,
                                                  std::string_view defaultExtension) {
    std::string path;
    if (!PromptSavePath(this, path, filter, defaultExtension)) return std::nullopt;
    return path;
}

void CKavexDlg::OpenInEditor(const std::string& path) { OpenOnDesktop(FileAddress(path)); }

}  // namespace kavex::app
