// The main window's preview of a run and its undo of the last run (the popup menu's last items).
#include <QMessageBox>
#include <QPushButton>
#include <optional>

#include "app/CKavexDlg.h"
#include "app/ScopedFlag.h"
#include "engine/Journal.h"
#include "engine/PathHelpers.h"
#include "engine/RunRecord.h"
#include "engine/SystemTexts.h"
#include "platform/CodePage.h"

namespace kavex::app {
namespace {

// The run "元に戻す(&U)" takes back: the newest kept, when it was not taken back already.
std::optional<RunSummary> RunToTakeBack(const JournalSettings& journal) {
    const std::vector<RunSummary> runs = ListRuns(journal);
    if (runs.empty() || runs.front().undone) return std::nullopt;
    return runs.front();
}

// The run as the confirmation names it: its id and time, the definition file, the targets and
// what it changed, one item a line.
std::string RunDescription(const RunSummary& run, const SystemTexts& texts) {
    std::string text = run.id + " " + RunDateTime(run.createdNs);
    text.append(kLineBreak).append(texts.undoRunDefinitionFile).append(run.definitionFile);
    for (const std::string& target : run.targets) {
        text.append(kLineBreak).append(texts.undoRunTargets).append(target);
    }
    text.append(kLineBreak).append(texts.undoRunFiles).append(std::to_string(run.filesChanged));
    text.append(kLineBreak).append(texts.undoRunNames).append(std::to_string(run.namesChanged));
    return text;
}

}  // namespace

bool CKavexDlg::CanPreview() const {
    // Exactly when "置換" may be clicked: its rule is checked at the same moments.
    return m_pReplaceButton->isEnabled();
}

bool CKavexDlg::CanUndo() const {
    return RunToTakeBack(JournalSettingsFromEnvironment()).has_value();
}

void CKavexDlg::OnPreview() {
    if (!AskRunSettings()) return;
    RunAndReport(true, SystemTexts(platform::ProcessCodePage()).previewFirstLine);
}

void CKavexDlg::OnUndo() {
    const SystemTexts texts(platform::ProcessCodePage());
    const JournalSettings journal = JournalSettingsFromEnvironment();
    const std::optional<RunSummary> run = RunToTakeBack(journal);
    if (!run) {
        ShowMessageBox(texts.undoNothing, texts.captionUndo);
        return;
    }
    if (!AskYesNo(texts.undoConfirm + RunDescription(*run, texts), texts.captionUndo)) return;
    UndoReport report;
    {
        const ScopedFlag running(m_bRunning);
        // A take-back that was killed is finished by the recovery first, as at start.
        (void)RecoverJournalAtStart(*this, journal);
        // By its id: a run made since the question is not the one confirmed. A stop signal
        // during the recovery leaves the run as it is.
        if (StopRequested()) return CloseIfStopped();
        report = UndoRun(journal, run->id);
    }
    switch (report.refusal) {
        case UndoRefusal::None:
            MessageLog = (report.AnyLeft() ? texts.undoSomeLeft : texts.undoAllTakenBack) +
                         std::string(kLineBreak) + UndoLog(report, texts);
            UpdateData(false);
            break;
        case UndoRefusal::Busy:
            ShowMessageBox(texts.undoBusy, texts.captionUndo);
            break;
        case UndoRefusal::NoRun:
        case UndoRefusal::UnknownRun:
        case UndoRefusal::AlreadyUndone:
            ShowMessageBox(texts.undoNothing, texts.captionUndo);
            break;
    }
    CloseIfStopped();
}

bool CKavexDlg::AskYesNo(std::string_view text, std::string_view caption) {
    const QString shownText = ToMultiLineText(text);
    const QString shownCaption = ToQString(caption);
    if (m_questionHandler) return m_questionHandler(shownText, shownCaption);
    if (StopRequested()) return false;
    QMessageBox box(QMessageBox::Question, shownCaption, shownText,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace kavex::app
