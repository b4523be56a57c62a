/*
 * Tests MainWindowRules against FakeControls, which stores each control's text in a field and
 * records every dialog and editor request. A test sets typed text, the list count and dialog
 * answers, calls one rules method, then checks both RunSettings and the controls. The fixture
 * gives each test its own temporary folder, settings and log. These are all built before the rules
 * object that refers to them. The tests cover exchanging texts, the replace button's state, the
 * start-up path, and the open, edit, save-as and default commands.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "WindowTestFolder.h"
#include "engine/PathHelpers.h"
#include "window/DefaultDefinition.h"
#include "window/MainWindowRules.h"

namespace kavex::test {
namespace {

// Controls that hold their texts and record what the rules asked of them.
class FakeControls final : public window::MainWindowControls {
public:
    std::string pathBox;
    std::string messageBox;
    std::size_t targets = 0;
    // Stays empty until the rules call EnableReplaceButton, so a test can tell a button never
    // refreshed from one disabled.
    std::optional<bool> replaceEnabled;
    std::optional<std::string> openAnswer;  // nothing: the dialog is cancelled
    // Like openAnswer: empty means the save dialog is cancelled, and both start empty.
    std::optional<std::string> saveAnswer;
    std::vector<std::string> openInitialFiles;
    std::vector<std::string> filters;
    std::vector<std::string> saveExtensions;
    std::vector<std::string> edited;

    std::string PathBoxText() const override { return pathBox; }
    void ShowPathBoxText(const std::string& bytes) override { pathBox = bytes; }
    std::string MessageBoxText() const override { return messageBox; }
    void ShowMessageBoxText(const std::string& bytes) override { messageBox = bytes; }
    std::size_t TargetListCount() const override { return targets; }
    void EnableReplaceButton(bool enabled) override { replaceEnabled = enabled; }
    // Each dialog records its arguments and returns the preset answer, so a test checks both what
    // was asked and how the rules used the reply.
    std::optional<std::string> AskOpenPath(const std::string& initialFile,
                                           std::string_view filter) override {
        openInitialFiles.push_back(initialFile);
        filters.emplace_back(filter);
        return openAnswer;
    }
    std::optional<std::string> AskSavePath(std::string_view filter,
                                           std::string_view defaultExtension) override {
        filters.emplace_back(filter);
        saveExtensions.emplace_back(defaultExtension);
        return saveAnswer;
    }
    void OpenInEditor(const std::string& path) override { edited.push_back(path); }
};

class MainWindowRulesTest : public ::testing::Test {
protected:
    TempDir dir;
    RunSettings settings;
    std::string messageLog;
    FakeControls controls;
    // Members are constructed in declaration order, so settings, messageLog and controls exist
    // before rules is given references to them.
    window::MainWindowRules rules{settings, messageLog, controls};
    // 表 in Shift_JIS ends in 0x5C, the backslash: the name must pass whole.
    const std::string sjisName = std::string("\x95\x5C") + ".txt";
};

TEST_F(MainWindowRulesTest, ExchangeMovesBothTextsEachWay) {
    settings.m_sPath = "a\x95\x5C.txt";
    messageLog = "line one\r\nline two";
    // false moves settings and log into the controls; true moves the control texts back. Each way
    // the bytes pass unchanged, the 0x5C byte and CR LF included.
    rules.UpdateData(false);
    EXPECT_EQ(controls.pathBox, settings.m_sPath);
    EXPECT_EQ(controls.messageBox, messageLog);

    controls.pathBox = "typed";
    controls.messageBox = "edited\r\n";
    rules.UpdateData(true);
    EXPECT_EQ(settings.m_sPath, "typed");
    EXPECT_EQ(messageLog, "edited\r\n");
}

// The button follows the typed path and the list's count each time it is refreshed.
TEST_F(MainWindowRulesTest, RefreshTakesTheTypedPathFirst) {
    WriteFile(dir / "def.txt", "a>b");
    // Only an existing path together with at least one target enables the button; the folder
    // itself counts as existing, while a missing file and the empty path do not.
    const struct {
        std::string typed;
        std::size_t targets;
        bool enabled;
    } rows[] = {{dir / "def.txt", 1, true},
                {dir / "def.txt", 0, false},
                {dir / "missing.txt", 2, false},
                {dir.Path(), 2, true},
                {"", 2, false}};
    for (const auto& row : rows) {
        controls.pathBox = row.typed;
        controls.targets = row.targets;
        rules.RefreshReplaceButton();
        // RefreshReplaceButton first copies the typed path into settings, then judges it.
        EXPECT_EQ(settings.m_sPath, row.typed);
        ASSERT_TRUE(controls.replaceEnabled.has_value());
        EXPECT_EQ(*controls.replaceEnabled, row.enabled) << row.typed << " " << row.targets;
    }
}

TEST_F(MainWindowRulesTest, StartKeepsAStoredPathToAMissingFile) {
    settings.m_sPath = dir / "gone.txt";
    // A stored path to a missing file is shown as it is and not created; with no targets the
    // button is disabled.
    rules.InitialiseDialog();
    EXPECT_EQ(settings.m_sPath, dir / "gone.txt");
    EXPECT_FALSE(FileExists(dir / "gone.txt"));
    EXPECT_EQ(controls.pathBox, dir / "gone.txt");
    EXPECT_EQ(controls.replaceEnabled, false);
}

TEST_F(MainWindowRulesTest, StartFillsAnEmptyPathWithTheDefaultFile) {
    // This is the real per-user location, so the test notes whether the file existed and removes
    // it afterwards only if this run made it.
    const std::string defaultPath = window::DefaultDefinitionPath();
    const bool existed = FileExists(defaultPath);
    rules.InitialiseDialog();
    EXPECT_EQ(settings.m_sPath, defaultPath);
    EXPECT_EQ(controls.pathBox, defaultPath);
    EXPECT_TRUE(FileExists(defaultPath));
    EXPECT_EQ(controls.replaceEnabled, false);  // the list is empty at start
    if (!existed) {
        std::string content = "x";
        // content starts non-empty, so the check proves ReadWholeFile replaced it with the empty
        // file's bytes.
        EXPECT_TRUE(ReadWholeFile(defaultPath, content));
        EXPECT_EQ(content, "");
        (void)std::remove(defaultPath.c_str());
    }
}

TEST_F(MainWindowRulesTest, ClearEmptiesTheLogAndKeepsTheTypedPath) {
    WriteFile(dir / "def.txt", "a>b");
    messageLog = "report";
    controls.messageBox = "report";
    controls.pathBox = dir / "def.txt";
    controls.targets = 0;  // the window has emptied its list
    // Clearing empties both the log and the message box but keeps the typed path, which is also
    // copied into settings; the button is refreshed against the empty list.
    rules.OnListCleared();
    EXPECT_EQ(messageLog, "");
    EXPECT_EQ(controls.messageBox, "");
    EXPECT_EQ(settings.m_sPath, dir / "def.txt");
    EXPECT_EQ(controls.pathBox, dir / "def.txt");
    EXPECT_EQ(controls.replaceEnabled, false);
}

TEST_F(MainWindowRulesTest, OpenTakesEveryConfirmedChoice) {
    settings.m_sPath = dir / sjisName;
    controls.pathBox = "typed but not exchanged";
    controls.openAnswer = dir / sjisName;  // the current path: taken all the same
    rules.OnOpenDefinition();
    // The open dialog gets an empty initial file, not the current path.
    EXPECT_EQ(controls.openInitialFiles, std::vector<std::string>{""});
    EXPECT_EQ(controls.filters, std::vector<std::string>{window::kDefinitionFileFilter});
    EXPECT_EQ(settings.m_sPath, dir / sjisName);
    EXPECT_EQ(controls.pathBox, dir / sjisName);        // replaces the typed text
    EXPECT_FALSE(controls.replaceEnabled.has_value());  // no command refreshes "置換"

    controls.pathBox = "typed";
    // A cancelled dialog changes neither the settings nor the typed text.
    controls.openAnswer.reset();
    rules.OnOpenDefinition();
    EXPECT_EQ(settings.m_sPath, dir / sjisName);
    EXPECT_EQ(controls.pathBox, "typed");
}

TEST_F(MainWindowRulesTest, PromptOpenPathTakesOnlyAChangedPath) {
    std::string path = "same";
    int asked = 0;
    // answer builds an ask function that counts its calls and returns chosen; asked is captured by
    // reference and chosen by value, so each function keeps its own reply.
    const auto answer = [&](std::optional<std::string> chosen) {
        return [&asked, chosen](const std::string&) {
            ++asked;
            return chosen;
        };
    };
    // An empty filter returns false without asking. With the filter, an unchanged choice or a
    // cancel returns false and leaves path alone, and only a different choice is written and
    // returns true. These three calls each ask once, so asked reaches 3.
    EXPECT_FALSE(window::PromptOpenPath(path, "", answer("other")));
    EXPECT_EQ(asked, 0);  // an empty filter shows nothing
    EXPECT_FALSE(window::PromptOpenPath(path, window::kDefinitionFileFilter, answer("same")));
    EXPECT_FALSE(window::PromptOpenPath(path, window::kDefinitionFileFilter, answer({})));
    EXPECT_EQ(path, "same");
    EXPECT_TRUE(window::PromptOpenPath(path, window::kDefinitionFileFilter, answer("other")));
    EXPECT_EQ(path, "other");
    EXPECT_EQ(asked, 3);
}

TEST_F(MainWindowRulesTest, EditOpensThePathAsTyped) {
    settings.m_sPath = dir / "old.txt";
    controls.pathBox = dir / sjisName;
    // Edit takes the typed text, stores it in settings and opens that path in the editor.
    rules.OnEditDefinition();
    EXPECT_EQ(controls.edited, std::vector<std::string>{dir / sjisName});
    EXPECT_EQ(settings.m_sPath, dir / sjisName);
}

// The copy's source is the path last exchanged, not text typed since; its bytes arrive whole.
TEST_F(MainWindowRulesTest, SaveAsCopiesTheExchangedFileThenSwitchesToTheCopy) {
    // The length 13 covers the twelve written characters plus the literal's terminating NUL, so
    // the content holds two NUL bytes; a constructor without a length would stop at the first.
    const std::string content = std::string("\x95\x5C>\x83\x5C\r\nx>y\0z", 13);
    WriteFile(dir / "current.txt", content);
    settings.m_sPath = dir / "current.txt";
    controls.pathBox = dir / "typed.txt";
    // The destination already exists, so the copy must overwrite it.
    WriteFile(dir / sjisName, "old copy");
    controls.saveAnswer = dir / sjisName;
    rules.OnSaveDefinitionAs();
    EXPECT_EQ(controls.saveExtensions, std::vector<std::string>{"txt"});
    EXPECT_EQ(controls.filters, std::vector<std::string>{window::kDefinitionFileFilter});
    EXPECT_EQ(ReadFile(dir / sjisName), content);
    EXPECT_EQ(settings.m_sPath, dir / sjisName);
    EXPECT_EQ(controls.pathBox, dir / sjisName);
    // The typed path is neither used as the source nor created.
    EXPECT_FALSE(FileExists(dir / "typed.txt"));
}

TEST_F(MainWindowRulesTest, SaveAsCancelledOrFailingCopy) {
    settings.m_sPath = dir / "current.txt";  // missing: the copy fails silently
    controls.pathBox = "typed";
    // No saveAnswer is set, so the dialog is cancelled and nothing changes.
    rules.OnSaveDefinitionAs();
    EXPECT_EQ(settings.m_sPath, dir / "current.txt");
    EXPECT_EQ(controls.pathBox, "typed");

    controls.saveAnswer = dir / "copy.txt";
    // The source is missing, so no copy is made, yet settings and the path box still switch to the
    // chosen path.
    rules.OnSaveDefinitionAs();
    EXPECT_FALSE(FileExists(dir / "copy.txt"));
    EXPECT_EQ(settings.m_sPath, dir / "copy.txt");
    EXPECT_EQ(controls.pathBox, dir / "copy.txt");
}

TEST_F(MainWindowRulesTest, DefaultNamesTheDefaultFileWithoutMakingIt) {
    settings.m_sPath = dir / "other.txt";
    controls.pathBox = "typed";
    // The default command sets settings and the path box to the default path without refreshing
    // the button.
    rules.OnDefaultDefinition();
    EXPECT_EQ(settings.m_sPath, window::DefaultDefinitionPath());
    EXPECT_EQ(controls.pathBox, window::DefaultDefinitionPath());
    EXPECT_FALSE(controls.replaceEnabled.has_value());
}

}  // namespace
}  // namespace kavex::test
