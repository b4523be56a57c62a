#include "app/CKavexDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include "app/CMessageBox.h"
#include "app/CRunProgressDlg.h"
#include "app/CRunSettingsDlg.h"
#include "app/CTargetListModel.h"
#include "app/CUniformRowDelegate.h"
#include "app/DialogUnits.h"
#include "app/ProgramIcon.h"
#include "app/RunSettingsStore.h"
#include "app/ScopedFlag.h"
#include "app/StopSignals.h"
#include "engine/PathHelpers.h"
#include "engine/Run.h"
#include "engine/SystemTexts.h"
#include "engine/TargetList.h"
#include "platform/CodePage.h"

namespace kavex::app {
namespace {

// The local path of one line of a text/uri-list, as raw bytes (the names' bytes are
// percent-encoded in the list, whatever their encoding); nothing for another scheme or host.
std::optional<std::string> LocalPathOfUri(const QByteArray& uri) {
    const QUrl url = QUrl::fromEncoded(uri);
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
    // Decoded here rather than by QUrl, which would read the bytes as UTF-8.
    std::string path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    // file:///C:/dir names C:/dir.
    if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) &&
        path[2] == ':') {
        path.erase(0, 1);
    }
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace

std::vector<std::string> DroppedPaths(const QMimeData& mime) {
    std::vector<std::string> paths;
    const QString uriList = QStringLiteral("text/uri-list");
    if (mime.hasFormat(uriList)) {
        const QByteArray list = mime.data(uriList);
        for (QByteArray line : list.split('\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#')) continue;
            if (auto path = LocalPathOfUri(line)) {
                paths.push_back(std::move(*path));
            }
        }
        return paths;
    }
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile()) paths.push_back(FromQString(url.toLocalFile()));
    }
    return paths;
}

CKavexDlg::CKavexDlg(QWidget* parent) : QDialog(parent) {
    m_settings = LoadRunSettings(*OpenSettingsStore());
    CreateControls();
}

CKavexDlg::~CKavexDlg() {
    m_pProgress.reset();
    StoreRunSettings(*OpenSettingsStore(), m_settings);
}

void CKavexDlg::CreateControls() {
    setObjectName(QStringLiteral("CKavexDlg"));
    setWindowTitle(QStringLiteral("Torvane Version2.10"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAcceptDrops(true);
    setFont(DialogFont());
    const DialogUnits units(font());
    setFixedSize(units.Size(271, 263));

    m_pPathBox =
        units.Place(new QLineEdit(this), QStringLiteral("DefinitionPath"), {4, 11, 228, 14});

    m_pMessageBox =
        units.Place(new CMessageBox(this), QStringLiteral("MessageBox"), {6, 187, 198, 68});

    m_pTargetModel = new CTargetListModel(this);
    m_pTargetList =
        units.Place(new QListView(this), QStringLiteral("TargetList"), {6, 60, 255, 110});
    m_pTargetList->setUniformItemSizes(true);
    m_pTargetList->setItemDelegate(new CUniformRowDelegate(
        [model = m_pTargetModel](const QFont& font) { return model->WidestItemWidth(font); },
        m_pTargetList));
    m_pTargetList->setModel(m_pTargetModel);
    m_pTargetList->setSelectionMode(QAbstractItemView::MultiSelection);
    m_pTargetList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTargetList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pTargetList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pTargetList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_pTargetList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { RefreshReplaceButton(); });

    const struct {
        QString text, name;
        QRect place;
    } labels[] = {
        {QStringLiteral(u"置換対象ファイル（ドラッグ＆ドロップ）"),
         QStringLiteral("TargetLabel"),
         {7, 49, 114, 8}},
        {QStringLiteral(u"Message："), QStringLiteral("MessageLabel"), {6, 176, 83, 8}},
    };
    for (const auto& label : labels) {
        KeepTextWhole(*units.Place(new QLabel(label.text, this), label.name, label.place));
    }

    auto* group = units.Place(new QGroupBox(QStringLiteral(u"置換定義ファイル"), this),
                              QStringLiteral("DefinitionGroup"), {0, 0, 270, 46});
    group->lower();  // the frame goes behind the controls it frames

    const struct {
        const char16_t* text;
        const char* name;
        QRect place;
        void (CKavexDlg::*command)();
    } buttons[] = {
        {u"終了", "ExitButton", {211, 241, 50, 14}, &CKavexDlg::OnOK},
        {u"置換", "ReplaceButton", {211, 226, 50, 14}, &CKavexDlg::OnReplace},
        {u"クリア", "ClearButton", {211, 171, 50, 14}, &CKavexDlg::OnClear},
        {u"開く(&O)", "OpenButton", {233, 11, 34, 14}, &CKavexDlg::OnOpenDefinition},
        {u"編集(&E)", "EditButton", {217, 28, 50, 14}, &CKavexDlg::OnEditDefinition},
        {u"名前を付けて保存(&S)",
         "SaveAsButton",
         {144, 28, 71, 14},
         &CKavexDlg::OnSaveDefinitionAs},
        {u"デフォルト(&D)", "DefaultButton", {4, 27, 50, 14}, &CKavexDlg::OnDefaultDefinition},
    };
    std::vector<QPushButton*> made;
    for (const auto& button : buttons) {
        auto* pushButton = units.Place(new QPushButton(QString::fromUtf16(button.text), this),
                                       QString::fromLatin1(button.name), button.place);
        connect(pushButton, &QPushButton::clicked, this,
                [this, command = button.command] { (this->*command)(); });
        made.push_back(pushButton);
    }
    m_pExitButton = made[0];
    m_pReplaceButton = made[1];
    m_pClearButton = made[2];
    m_pExitButton->setDefault(true);

    // The tab chain: "終了", the path box, the Message box, the list, then the other buttons.
    std::vector<QWidget*> chain = {m_pExitButton, m_pPathBox, m_pMessageBox, m_pTargetList};
    chain.insert(chain.end(), made.begin() + 1, made.end());
    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);

    // Drops on the boxes and the list are drops on the window, not text for the boxes.
    m_pPathBox->setAcceptDrops(false);
    m_pTargetList->setAcceptDrops(false);
    m_pTargetList->viewport()->setAcceptDrops(false);
}

void CKavexDlg::showEvent(QShowEvent* event) {
    if (!std::exchange(m_bInitialised, true)) OnInitDialog();
    QDialog::showEvent(event);
    // A stop signal before the window showed (during start-up recovery, say) closes it now.
    if (m_bStopping) {
        QMetaObject::invokeMethod(
            this, [this] { OnStopSignal(); }, Qt::QueuedConnection);
    }
}

void CKavexDlg::OnInitDialog() {
    UpdateData(false);
    // The desktop owns the window menu and takes no entry of ours there: the information dialog
    // is reached through the popup menu.
    setWindowIcon(ProgramIcon());
    m_rules.InitialiseDialog();
    m_pExitButton->setFocus();
}

bool CKavexDlg::UpdateData(bool fromControls) {
    m_rules.UpdateData(fromControls);
    return true;
}

std::string CKavexDlg::PathBoxText() const { return m_pathText.Take(m_pPathBox->text()); }

void CKavexDlg::ShowPathBoxText(const std::string& bytes) {
    m_pPathBox->setText(m_pathText.Show(bytes));
}

std::string CKavexDlg::MessageBoxText() const { return m_pMessageBox->Take(); }

void CKavexDlg::ShowMessageBoxText(const std::string& bytes) { m_pMessageBox->Show(bytes); }

std::size_t CKavexDlg::TargetListCount() const { return m_pTargetModel->Count(); }

void CKavexDlg::EnableReplaceButton(bool enabled) { m_pReplaceButton->setEnabled(enabled); }

void CKavexDlg::RefreshReplaceButton() { m_rules.RefreshReplaceButton(); }

void CKavexDlg::OnDropFiles(const std::vector<std::string>& paths) {
    // One batch: the list sorts the whole drop once. A stop signal ends a long listing, with
    // nothing added, and then the window.
    if (!m_pTargetModel->AddDropped(paths, [this] { return StopRequested(); })) {
        OnStopSignal();
        return;
    }
    RefreshReplaceButton();
}

void CKavexDlg::OnClear() {
    m_pTargetModel->Clear();
    m_rules.OnListCleared();
}

void CKavexDlg::OnReplace() {
    if (AskRunSettings()) RunAndReport(false, {});
}

bool CKavexDlg::AskRunSettings() {
    CRunSettingsDlg dialog(this);
    dialog.Choice() = window::PresetChoice(m_settings);
    if (dialog.exec() != QDialog::Accepted) return false;
    window::ApplyChoice(dialog.Choice(), m_settings);
    return true;
}

void CKavexDlg::RunAndReport(bool dryRun, const std::string& firstLine) {
    // The run reports everything itself: its log, and message boxes for what stopped it.
    RunOutcome outcome = RunOutcome::EndedBeforeStart;
    {
        const ScopedFlag running(m_bRunning);
        m_settings.m_bDryRun = dryRun;
        outcome = RunReplacement(*this);
        m_settings.m_bDryRun = false;
    }
    if (outcome != RunOutcome::EndedBeforeStart) {
        if (!firstLine.empty()) MessageLog.insert(0, firstLine + std::string(kLineBreak));
        // Folders that could not be listed are named after the report, whatever its end.
        const SystemTexts texts(platform::ProcessCodePage());
        for (const UnlistedFolder& folder : m_pTargetModel->Unlisted()) {
            MessageLog.append(kLineBreak)
                .append(texts.UnlistedFolderLine(folder.path, folder.error));
        }
        UpdateData(false);
    }
    CloseIfStopped();
}

void CKavexDlg::OnStopSignal() {
    m_bStopping = true;
    // The run asks StopRequested() at its next question; CloseIfStopped follows its end.
    if (m_bRunning) return;
    // Whatever waits for an answer (the popup menu, the settings dialog, a message box, a file
    // dialog) is answered no, so the code that waits returns to the window's own loop.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog != this && dialog->isVisible()) dialog->reject();
    }
    // Closed like the close box; the settings are stored when the window is destroyed.
    QDialog::reject();
}

void CKavexDlg::CloseIfStopped() {
    if (StopRequested()) OnStopSignal();
}

bool CKavexDlg::AllowClose() {
    // No other program can hold this window open (there is no automation object on this
    // platform), so every way of closing closes it.
    return true;
}

void CKavexDlg::OnOK() {
    if (!AllowClose()) return;
    UpdateData(true);
    QDialog::accept();
}

void CKavexDlg::OnCancel() {
    if (!AllowClose()) return;
    QDialog::reject();
}

void CKavexDlg::closeEvent(QCloseEvent* event) { OnClose(event); }

void CKavexDlg::OnClose(QCloseEvent* event) {
    // While a run holds the window disabled, a close request from the desktop waits for its end.
    if (!isEnabled() || !AllowClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);  // turns the request into Cancel
}

void CKavexDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void CKavexDlg::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void CKavexDlg::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = DroppedPaths(*event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    OnDropFiles(paths);
}

const std::vector<std::string>& CKavexDlg::TargetItems() const { return m_pTargetModel->Items(); }

std::size_t CKavexDlg::TargetCount() const { return m_pTargetModel->Count(); }

std::string CKavexDlg::TargetItem(std::size_t index) const { return m_pTargetModel->Item(index); }

std::vector<UnlistedFolder> CKavexDlg::UnlistedFolders() const {
    return m_pTargetModel->Unlisted();
}

bool CKavexDlg::TargetIsLinkBelowDroppedFolder(std::size_t index) const {
    return m_pTargetModel->IsLinkBelowDroppedFolder(index);
}

const Listing* CKavexDlg::TargetListing() const { return &m_pTargetModel->Listed(); }

const ListedEntry* CKavexDlg::TargetListed(std::size_t index) const {
    return m_pTargetModel->ListedAt(index);
}

void CKavexDlg::ShowMessageBox(std::string_view text, std::string_view caption) {
    const QString shownText = ToMultiLineText(text);
    const QString shownCaption = ToQString(caption);
    if (m_messageBoxHandler) {
        m_messageBoxHandler(shownText, shownCaption);
        return;
    }
    if (StopRequested()) {
        // The window is closing for a stop signal: a box would hold it open (a session that ends
        // would wait for it), so its text goes to standard error, as the console writes it.
        const std::string line = std::string(caption) + ": " + std::string(text) + "\n";
        (void)std::fwrite(line.data(), 1, line.size(), stderr);
        return;
    }
    // Before the window shows (the recovery message at start) the box is centred on the screen,
    // not at the corner where the hidden window will appear.
    QMessageBox box(QMessageBox::NoIcon, shownCaption, shownText, QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void CKavexDlg::OpenProgress() {
    m_pProgress = std::make_unique<CRunProgressDlg>();
    m_pProgress->OpenProgress(this);
}

void CKavexDlg::SetProgressRange(std::int32_t low, std::int32_t high) {
    if (m_pProgress) m_pProgress->SetProgressRange(low, high);
}

std::int32_t CKavexDlg::SetProgressPosition(std::int32_t position) {
    return m_pProgress ? m_pProgress->SetProgressPosition(position) : 0;
}

void CKavexDlg::SetProgressStatus(std::string_view text) {
    if (m_pProgress) m_pProgress->SetProgressStatus(text);
}

bool CKavexDlg::TakeCancelRequest() { return m_pProgress && m_pProgress->TakeCancelRequest(); }

bool CKavexDlg::StopRequested() { return m_bStopping || CStopSignals::Pending(); }

void CKavexDlg::CloseProgress() { m_pProgress.reset(); }

}  // namespace kavex::app
