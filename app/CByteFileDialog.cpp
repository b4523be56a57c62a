/*
 * Lists a folder's entries by their raw byte names, shows them converted to text, and gives back
 * the chosen path as bytes. The current folder is held as bytes in m_sFolder. SetFolder normalises
 * it and calls ListFolder, which refills the model through the selected type's patterns and
 * forgets the last pick. Moving through the list records the picked entry's bytes next to the text
 * the name box shows. accept resolves that text, or a typed name, into m_sChosen, which ChosenPath
 * hands back after the dialog ends with Accepted.
 */
#include "app/CByteFileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cctype>

#include "app/DesktopOpener.h"
#include "app/QtText.h"
#include "platform/FileSystem.h"

namespace kavex::app {
namespace {

// Looks the text up under the "QFileDialog" translation context, so the labels use the
// translations of Qt's own file dialog.
QString QtText(const char* text) { return QCoreApplication::translate("QFileDialog", text); }

bool IsFolder(const std::string& path) {
    return platform::GetPathKind(path) == platform::PathKind::Folder;
}

// A name that starts with '/' replaces the folder. Otherwise exactly one slash goes between them,
// so "/home" + "a.txt" and "/" + "a" give "/home/a.txt" and "/a".
std::string Joined(const std::string& folder, const std::string& name) {
    if (name.starts_with('/')) return name;
    return folder + (folder.ends_with('/') ? "" : "/") + name;
}

// Compares byte by byte after passing each byte through std::tolower as unsigned char, so "apple"
// sorts before "Banana". A name that is a prefix of another comes first.
bool NameBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

// "display text (p1 p2)": the display text, and the patterns.
QString DisplayOf(const QString& nameFilter) {
    // Searches for the last " (" so that brackets inside the display text survive: "Text files
    // (*.txt *.log)" gives "Text files".
    const qsizetype open = nameFilter.lastIndexOf(QStringLiteral(" ("));
    return open < 0 ? nameFilter : nameFilter.left(open);
}

QStringList PatternsOf(const QString& nameFilter) {
    const qsizetype open = nameFilter.lastIndexOf(QStringLiteral(" ("));
    // Without " (" or a closing ')', the filter matches everything. Otherwise the text between
    // them is split on spaces, and empty parts are skipped: "T (*.a)" has size 7 and open 1, so
    // mid(3, 3) gives "*.a".
    if (open < 0 || !nameFilter.endsWith(QLatin1Char(')'))) return {QStringLiteral("*")};
    return nameFilter.mid(open + 2, nameFilter.size() - open - 3)
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

void CByteFileModel::List(const std::string& folder,
                          const std::vector<QRegularExpression>& patterns) {
    // The reset brackets the whole refill, so views drop their old rows. The list is cleared
    // first, so a folder that cannot be listed shows as empty, with no message.
    beginResetModel();
    m_entries.clear();
    if (platform::Result<std::vector<platform::DirectoryEntry>> listing =
            platform::ListDirectory(folder)) {
        for (platform::DirectoryEntry& entry : *listing) {
            Entry row{std::move(entry.name), entry.isFolder};
            // Folders are always kept, and no patterns keeps every file. Names are matched as
            // converted text, so a byte that does not convert is matched as its replacement mark.
            if (!row.folder && !patterns.empty()) {
                const QString shown = ToQString(row.name);
                const bool matches = std::any_of(patterns.begin(), patterns.end(),
                                                 [&](const QRegularExpression& pattern) {
                                                     return pattern.match(shown).hasMatch();
                                                 });
                if (!matches) continue;
            }
            m_entries.push_back(std::move(row));
        }
    }
    // Folders come before files, and each group is ordered by NameBefore.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return NameBefore(a.name, b.name);
    });
    endResetModel();
}

int CByteFileModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant CByteFileModel::data(const QModelIndex& index, int role) const {
    // A row past the end, which a stale index can name, gives an empty value instead of reaching
    // At.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& entry = At(index.row());
    if (role == Qt::DisplayRole) return ToQString(entry.name);
    if (role == Qt::DecorationRole) {
        return QApplication::style()->standardIcon(entry.folder ? QStyle::SP_DirIcon
                                                                : QStyle::SP_FileIcon);
    }
    return {};
}

CByteFileDialog::CByteFileDialog(QWidget* owner, const FileDialogRequest& request)
    : QDialog(owner), m_request(request) {
    setObjectName(QStringLiteral("CByteFileDialog"));
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    setWindowTitle(save ? QtText("Save As") : QtText("Open"));
    resize(560, 380);

    auto* grid = new QGridLayout(this);
    m_pFolderBox = new QLineEdit(this);
    m_pFolderBox->setObjectName(QStringLiteral("folderEdit"));
    auto* up = new QToolButton(this);
    up->setObjectName(QStringLiteral("toParentButton"));
    up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setToolTip(QtText("Parent Directory"));
    // Goes up to the last slash, so "/home/u" becomes "/home". A slash at index 0, as in "/home",
    // or no slash at all, gives "/".
    connect(up, &QToolButton::clicked, this, [this] {
        const std::size_t slash = m_sFolder.find_last_of('/');
        SetFolder(slash == 0 || slash == std::string::npos ? "/" : m_sFolder.substr(0, slash));
    });
    grid->addWidget(new QLabel(QtText("Look in:"), this), 0, 0);
    grid->addWidget(m_pFolderBox, 0, 1);
    grid->addWidget(up, 0, 2);

    m_pModel = new CByteFileModel(this);
    m_pList = new QListView(this);
    m_pList->setObjectName(QStringLiteral("listView"));
    m_pList->setModel(m_pModel);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // activated (double-click or Enter on a row) enters a folder or accepts a file. currentChanged
    // only fills the name box.
    connect(m_pList, &QListView::activated, this,
            [this](const QModelIndex& index) { OnEntryActivated(index); });
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { OnEntryChosen(index); });
    grid->addWidget(m_pList, 1, 0, 1, 3);

    m_pNameBox = new QLineEdit(this);
    m_pNameBox->setObjectName(QStringLiteral("fileNameEdit"));
    auto* acceptButton = new QPushButton(save ? QtText("&Save") : QtText("&Open"), this);
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    // Enter in either line edit presses this default button, which is why accept looks at the
    // folder box's focus.
    acceptButton->setDefault(true);
    connect(acceptButton, &QPushButton::clicked, this, [this] { accept(); });
    auto* nameLabel = new QLabel(QtText("File &name:"), this);
    nameLabel->setBuddy(m_pNameBox);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(m_pNameBox, 2, 1);
    grid->addWidget(acceptButton, 2, 2);

    m_pTypeBox = new QComboBox(this);
    m_pTypeBox->setObjectName(QStringLiteral("fileTypeCombo"));
    // The combo holds only display texts, and its indices match request.nameFilters, which
    // CurrentPatterns relies on.
    for (const QString& nameFilter : request.nameFilters)
        m_pTypeBox->addItem(DisplayOf(nameFilter));
    // The signal is connected only after the items are added, so filling the combo does not list
    // anything before SetFolder below sets a folder.
    connect(m_pTypeBox, &QComboBox::currentIndexChanged, this, [this] { ListFolder(); });
    auto* cancelButton = new QPushButton(QtText("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(new QLabel(QtText("Files of type:"), this), 3, 0);
    grid->addWidget(m_pTypeBox, 3, 1);
    grid->addWidget(cancelButton, 3, 2);

    std::string start;
    if (!request.initialFile.isEmpty()) {
        // "/home/u/x.txt" has its last slash at 7, so the folder is "/home/u" and the name box
        // gets "x.txt". The max with 1 keeps "/" for "/x.txt". Without an initial file, start
        // stays empty and the current folder is used.
        const std::string initial = AbsolutePath(FromQString(request.initialFile));
        const std::size_t slash = initial.find_last_of('/');
        start = initial.substr(0, std::max<std::size_t>(slash, 1));
        m_pNameBox->setText(ToQString(initial.substr(slash + 1)));
    }
    SetFolder(start);
    m_pNameBox->setFocus();
}

void CByteFileDialog::SetFolder(const std::string& folder) {
    // Strips a trailing "/." and then any trailing slashes except a lone root: "/home/u/." becomes
    // "/home/u", "/home/u//" becomes "/home/u", and "/." empties and then becomes "/".
    std::string absolute = AbsolutePath(folder.empty() ? std::string(".") : folder);
    if (absolute.ends_with("/.")) absolute.resize(absolute.size() - 2);
    while (absolute.size() > 1 && absolute.ends_with('/')) absolute.pop_back();
    if (absolute.empty()) absolute = "/";
    m_sFolder = std::move(absolute);
    m_pFolderBox->setText(ToQString(m_sFolder));
    ListFolder();
}

std::vector<QRegularExpression> CByteFileDialog::CurrentPatterns() const {
    std::vector<QRegularExpression> patterns;
    const int current = m_pTypeBox->currentIndex();
    // An index of -1 (no filters) or one beyond the filters gives no patterns, which keeps every
    // file.
    if (current < 0 || current >= m_request.nameFilters.size()) return patterns;
    for (const QString& pattern : PatternsOf(m_request.nameFilters[current])) {
        // Each wildcard becomes a regular expression that must match the whole name, without
        // regard to case, so "*.TXT" matches "a.txt".
        patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
    }
    return patterns;
}

void CByteFileDialog::ListFolder() {
    m_pModel->List(m_sFolder, CurrentPatterns());
    // The rows have changed, so a pick from the old listing must not lend its bytes to the name
    // box's text any more.
    m_sPickedName.clear();
    m_pickedShown.clear();
}

void CByteFileDialog::OnEntryChosen(const QModelIndex& index) {
    if (!index.isValid()) return;
    const CByteFileModel::Entry& entry = m_pModel->At(index.row());
    // A folder leaves the previous pick and the name box untouched.
    if (entry.folder) return;
    m_sPickedName = entry.name;
    m_pickedShown = ToQString(entry.name);
    m_pNameBox->setText(m_pickedShown);
}

void CByteFileDialog::OnEntryActivated(const QModelIndex& index) {
    if (!index.isValid()) return;
    // A copy, not a reference: SetFolder relists and clears the model's entries, which a reference
    // would still point into.
    const CByteFileModel::Entry entry = m_pModel->At(index.row());
    if (entry.folder) {
        SetFolder(Joined(m_sFolder, entry.name));
        return;
    }
    OnEntryChosen(index);
    accept();
}

void CByteFileDialog::accept() {
    // Different text moves to that folder. The same text only moves the focus. Neither case
    // accepts.
    if (m_pFolderBox->hasFocus()) {  // Enter in the folder box goes there
        const QString typed = m_pFolderBox->text();
        if (typed != ToQString(m_sFolder)) SetFolder(FromQString(typed));
        m_pNameBox->setFocus();
        return;
    }
    const QString typed = m_pNameBox->text();
    if (typed.isEmpty()) return;
    // A name picked in the list keeps its bytes, also those that do not convert.
    const std::string name =
        !m_sPickedName.empty() && typed == m_pickedShown ? m_sPickedName : FromQString(typed);
    std::string path = Joined(m_sFolder, name);
    // A name that is a folder opens it and clears the box, instead of being chosen.
    if (IsFolder(path)) {
        SetFolder(path);
        m_pNameBox->clear();
        return;
    }
    if (m_request.kind == FileDialogRequest::Kind::Save) {
        // The default suffix is added only if the last part has no dot: "notes" with "txt" gives
        // "notes.txt", while "a.b" and ".rc" stay as they are.
        const std::string last = path.substr(path.find_last_of('/') + 1);
        if (last.find('.') == std::string::npos && !m_request.defaultSuffix.isEmpty())
            path += "." + FromQString(m_request.defaultSuffix);
        if (platform::EntryExists(path)) {
            const QString question = QtText("%1 already exists.\nDo you want to replace it?")
                                         .arg(ToQString(path.substr(path.find_last_of('/') + 1)));
            // No is the default button, and any answer other than Yes keeps the dialog open.
            if (QMessageBox::warning(this, windowTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes) {
                return;
            }
        }
    }
    // Set only here, on a confirmed choice, just before the dialog ends with Accepted.
    m_sChosen = std::move(path);
    QDialog::accept();
}

}  // namespace kavex::app
