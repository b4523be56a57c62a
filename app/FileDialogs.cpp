/*
 * Turns '|'-separated filter strings into Qt name filters and asks for a path through
 * CByteFileDialog, or through an installed answer function when one is set. FileDialogAnswer swaps
 * its function in and puts the previous one back on destruction, so nested instances unwind in
 * reverse order. PromptOpenPath and PromptSavePath build a request and turn a cancelled choice
 * into false.
 */
#include "app/FileDialogs.h"

#include <utility>

#include "app/CByteFileDialog.h"
#include "app/QtText.h"

namespace kavex::app {
namespace {

// The only test hook of the dialogs; empty outside tests.
FileDialogAnswer::Answer& InstalledAnswer() {
    static FileDialogAnswer::Answer answer;
    return answer;
}

}  // namespace

QStringList NameFiltersOf(std::string_view filter) {
    // For example, "Text|*.txt;*.log|All|*.*||" gives "Text (*.txt *.log)" and "All (*)". The loop
    // ends at an empty description or at a description left without a pattern part.
    const QStringList parts =
        QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()))
            .split(QLatin1Char('|'));
    QStringList nameFilters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            // "*.*" becomes "*" so that names without a dot are listed too.
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        nameFilters.append(parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')'));
    }
    return nameFilters;
}

std::unique_ptr<CByteFileDialog> MakeFileDialog(QWidget* owner, const FileDialogRequest& request) {
    return std::make_unique<CByteFileDialog>(owner, request);
}

std::optional<std::string> AskForFile(QWidget* owner, const FileDialogRequest& request) {
    // With an answer installed no dialog is built; an empty answer counts as cancel.
    if (const FileDialogAnswer::Answer& answer = InstalledAnswer()) {
        const std::optional<QString> chosen = answer(request);
        if (!chosen) return std::nullopt;
        return FromQString(*chosen);
    }
    const std::unique_ptr<CByteFileDialog> dialog = MakeFileDialog(owner, request);
    // A dialog that is not accepted gives nullopt; otherwise the path comes from ChosenPath.
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->ChosenPath();
}

FileDialogAnswer::FileDialogAnswer(Answer answer)
    : m_previous(std::exchange(InstalledAnswer(), std::move(answer))) {}

FileDialogAnswer::~FileDialogAnswer() { InstalledAnswer() = std::move(m_previous); }

bool PromptOpenPath(QWidget* owner, std::string& path, std::string_view filter) {
    // The lambda is the asking step handed to window::PromptOpenPath; it builds an Open request
    // from the filter and whatever initial file that function passes in.
    return window::PromptOpenPath(path, filter, [&](const std::string& initialFile) {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::Open;
        request.nameFilters = NameFiltersOf(filter);
        request.initialFile = ToQString(initialFile);
        return AskForFile(owner, request);
    });
}

bool PromptSavePath(QWidget* owner, std::string& path, std::string_view filter,
                    std::string_view defaultExtension) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.nameFilters = NameFiltersOf(filter);
    request.defaultSuffix =
        QString::fromUtf8(defaultExtension.data(), static_cast<qsizetype>(defaultExtension.size()));
    std::optional<std::string> chosen = AskForFile(owner, request);
    // On cancel `path` keeps its old value; it is replaced only by a chosen file.
    if (!chosen) return false;
    path = std::move(*chosen);
    return true;
}

}  // namespace kavex::app
