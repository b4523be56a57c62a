#include "window/MainWindowRules.h"

#include "engine/PathHelpers.h"
#include "window/DefaultDefinition.h"

namespace kavex::window {

std::string CommonDialogFilter(std::string_view filter, const platform::CodePage& codePage) {
    std::string converted;
    converted.reserve(filter.size() + 1);
    for (std::size_t at = 0; at < filter.size();) {
        const std::size_t length = codePage.CharacterLength(filter, at);
        if (length == 1 && filter[at] == '|') {
            converted.push_back('\0');
        } else {
            converted.append(filter.substr(at, length));
        }
        at += length;
    }
    // The list ends with an empty entry: a second NUL after the last one.
    if (converted.empty() || converted.back() != '\0') converted.push_back('\0');
    converted.push_back('\0');
    return converted;
}

bool IsVersionInfoSystemCommand(unsigned command) {
    return (command & 0xFFF0u) == kVersionInfoSystemCommand;
}

bool ReplaceButtonEnabled(const std::string& definitionPath, std::size_t targetCount) {
    return targetCount > 0 && FileExists(definitionPath);
}

bool PromptOpenPath(
    std::string& path, std::string_view filter,
    const std::function<std::optional<std::string>(const std::string& initialFile)>& ask) {
    if (filter.empty()) return false;
    std::optional<std::string> chosen = ask(path);
    if (!chosen || *chosen == path) return false;
    path = std::move(*chosen);
    return true;
}

void MainWindowRules::UpdateData(bool fromControls) {
    if (fromControls) {
        m_messageLog = m_controls.MessageBoxText();
        m_settings.m_sPath = m_controls.PathBoxText();
    } else {
        m_controls.ShowMessageBoxText(m_messageLog);
        m_controls.ShowPathBoxText(m_settings.m_sPath);
    }
}

void MainWindowRules::RefreshReplaceButton() {
    UpdateData(true);
    m_controls.EnableReplaceButton(
        ReplaceButtonEnabled(m_settings.m_sPath, m_controls.TargetListCount()));
}

void MainWindowRules::InitialiseDialog() {
    EnsureDefaultDefinition();
    UpdateData(false);
    RefreshReplaceButton();
}

void MainWindowRules::EnsureDefaultDefinition() {
    if (!m_settings.m_sPath.empty()) return;
    const std::string path = DefaultDefinitionPath();
    CreateDefinitionFileIfMissing(path);
    m_settings.m_sPath = path;
}

void MainWindowRules::OnListCleared() {
    RefreshReplaceButton();
    m_messageLog.clear();
    UpdateData(false);
}

void MainWindowRules::OnOpenDefinition() {
    // The dialog starts with no name, so every confirmed choice differs and is taken, also the
    // current path.
    std::string path;
    if (!PromptOpenPath(path, kDefinitionFileFilter, [this](const std::string& initialFile) {
            return m_controls.AskOpenPath(initialFile, kDefinitionFileFilter);
        })) {
        return;
    }
    m_settings.m_sPath = path;
    UpdateData(false);
}

void MainWindowRules::OnEditDefinition() {
    UpdateData(true);  // a path typed into the box is the one opened
    m_controls.OpenInEditor(m_settings.m_sPath);
}

void MainWindowRules::OnSaveDefinitionAs() {
    const std::optional<std::string> path =
        m_controls.AskSavePath(kDefinitionFileFilter, kDefinitionFileExtension);
    if (!path) return;
    // The copy's source is the path as last exchanged, not what was typed into the box since then.
    // A failed copy is not reported: a later run reports a missing definition file.
    (void)CopyFileReplacing(m_settings.m_sPath, *path);
    m_settings.m_sPath = *path;
    UpdateData(false);
}

void MainWindowRules::OnDefaultDefinition() {
    m_settings.m_sPath = DefaultDefinitionPath();
    UpdateData(false);
}

}  // namespace kavex::window
