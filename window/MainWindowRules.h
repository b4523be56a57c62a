// The main window's rules that are not drawing: the exchange between its members and its two
// boxes, the rule that enables "置換", the start-up steps, the Clear command's steps and the
// definition-file commands. The window gives its controls through MainWindowControls and calls
// these from its event handlers.
//
//   class MyWindow : window::MainWindowControls { ... };
//   window::MainWindowRules rules(settings, messageLog, myWindow);
//   rules.InitialiseDialog();          // after the first exchange to the controls
//   rules.RefreshReplaceButton();      // after each drop and selection change
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/RunSettings.h"
#include "platform/CodePage.h"

namespace kavex::window {

// The file types of the definition file's open and save-as dialogs, written as
// "display text|patterns|" per entry, the patterns of an entry separated by ';'. The first entry is
// in force when a dialog opens.
inline constexpr char kDefinitionFileFilter[] =
    "置換定義ファイル(*.txt,*.dat,*.dif)|*.txt;*.dat;*.dif|すべてのファイル(*.*)|*.*|";
// The extension the save-as dialog adds to a name typed without one.
inline constexpr char kDefinitionFileExtension[] = "txt";

// A filter in the notation above, as code-page bytes, in the common file dialogs' own: each '|' a
// NUL, the whole ending in two NULs. A '|' that is the second byte of a double-byte character (ポ
// is 0x83 0x7C in code page 932) is part of its display text and stays.
[[nodiscard]] std::string CommonDialogFilter(std::string_view filter,
                                             const platform::CodePage& codePage);

// The system-menu entry that opens the information dialog, and its command number.
inline constexpr unsigned kVersionInfoSystemCommand = 0x0010;
// Any system command whose number, its lowest four bits cleared, is 0x0010 (16 to 31) opens it.
[[nodiscard]] bool IsVersionInfoSystemCommand(unsigned command);

// "置換" may be pressed when the definition path names an existing entry (a folder counts, an
// empty path does not) and the list holds at least one target.
[[nodiscard]] bool ReplaceButtonEnabled(const std::string& definitionPath, std::size_t targetCount);

// What the rules need of the main window's controls. Texts are code-page bytes.
class MainWindowControls {
public:
    virtual ~MainWindowControls() = default;

    [[nodiscard]] virtual std::string PathBoxText() const = 0;
    virtual void ShowPathBoxText(const std::string& bytes) = 0;
    // The Message box's lines are kept apart by CR LF on both sides.
    [[nodiscard]] virtual std::string MessageBoxText() const = 0;
    virtual void ShowMessageBoxText(const std::string& bytes) = 0;
    [[nodiscard]] virtual std::size_t TargetListCount() const = 0;
    virtual void EnableReplaceButton(bool enabled) = 0;

    // The open dialog with the file name `initialFile`; the confirmed full path, or nothing.
    [[nodiscard]] virtual std::optional<std::string> AskOpenPath(const std::string& initialFile,
                                                                 std::string_view filter) = 0;
    // The save-as dialog with no file name; the confirmed full path, or nothing.
    [[nodiscard]] virtual std::optional<std::string> AskSavePath(
        std::string_view filter, std::string_view defaultExtension) = 0;
    // Opens the file in the program the system associates with its type; failures are the
    // window's to show or not.
    virtual void OpenInEditor(const std::string& path) = 0;
};

// The open dialog's rule: nothing is shown for an empty filter; a confirmed path is taken only when
// it differs, byte for byte, from `path`. True when `path` changed.
[[nodiscard]] bool PromptOpenPath(
    std::string& path, std::string_view filter,
    const std::function<std::optional<std::string>(const std::string& initialFile)>& ask);

class MainWindowRules {
public:
    MainWindowRules(RunSettings& settings, std::string& messageLog, MainWindowControls& controls)
        : m_settings(settings), m_messageLog(messageLog), m_controls(controls) {}

    // From the controls (true): the path box becomes m_sPath and the Message box the log. To the
    // controls (false): they show them. Never fails.
    void UpdateData(bool fromControls);
    // Takes the boxes' texts, then enables "置換" by its rule.
    void RefreshReplaceButton();
    // The start-up steps after the window's first exchange, its menu and its icon: the default
    // definition path, an exchange to the controls, then "置換"'s state.
    void InitialiseDialog();
    // An empty definition path becomes the default path; an empty default file is made when there
    // is none. A stored path is kept even when its file is missing (a later run reports that).
    void EnsureDefaultDefinition();
    // Clear's steps once the window has emptied its list: "置換" refreshed (so the boxes' texts are
    // taken), the log emptied, both shown.
    void OnListCleared();

    // The definition-file commands. None of them refreshes "置換".
    void OnOpenDefinition();  // "開く(&O)": every confirmed choice is taken
    void OnEditDefinition();  // "編集(&E)": the path as typed is opened
    void OnSaveDefinitionAs();  // "名前を付けて保存(&S)": the file copied, then the copy taken
    void OnDefaultDefinition();  // "デフォルト(&D)": names the default file, present or not

private:
    RunSettings& m_settings;
    std::string& m_messageLog;
    MainWindowControls& m_controls;
};

}  // namespace kavex::window
