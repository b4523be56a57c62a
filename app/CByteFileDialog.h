// The open and save dialogs over the file system's own bytes. Qt's file dialogs decode every name
// as UTF-8, so in code page 932 a Shift_JIS name is not listed and a UTF-8 one comes back as other
// bytes; this dialog lists each folder's entries by their bytes, shows each name converted from
// the process's code page (a byte that does not convert as a replacement mark), and returns the
// chosen entry's exact bytes. A typed name is converted to the code page's bytes.
//
//   CByteFileDialog dialog(owner, request);
//   dialog.SetFolder(folder);
//   if (dialog.exec() == QDialog::Accepted) path = dialog.ChosenPath();
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "app/FileDialogs.h"

class QComboBox;
class QLineEdit;
class QListView;

namespace kavex::app {

// The entries of one folder, by their bytes: folders first, then the files that match one of the
// patterns, each group in the order of their names' bytes.
class CByteFileModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Entry {
        std::string name;
        bool folder = false;
    };

    using QAbstractListModel::QAbstractListModel;

    void List(const std::string& folder, const std::vector<QRegularExpression>& patterns);
    [[nodiscard]] const Entry& At(int row) const { return m_entries[static_cast<std::size_t>(row)]; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Entry> m_entries;
};

class CByteFileDialog : public QDialog {
    Q_OBJECT

public:
    CByteFileDialog(QWidget* owner, const FileDialogRequest& request);

    // The folder listed (bytes; a relative or empty one is taken from the current folder).
    void SetFolder(const std::string& folder);
    [[nodiscard]] const std::string& Folder() const { return m_sFolder; }
    // The confirmed path's bytes.
    [[nodiscard]] const std::string& ChosenPath() const { return m_sChosen; }

    void accept() override;

private:
    void ListFolder();
    void OnEntryActivated(const QModelIndex& index);
    void OnEntryChosen(const QModelIndex& index);
    [[nodiscard]] std::vector<QRegularExpression> CurrentPatterns() const;

    FileDialogRequest m_request;
    std::string m_sFolder;
    std::string m_sChosen;
    std::string m_sPickedName;  // the bytes of the entry last picked in the list
    QString m_pickedShown;      // ...and its name as the name box showed it
    QLineEdit* m_pFolderBox = nullptr;
    QListView* m_pList = nullptr;
    CByteFileModel* m_pModel = nullptr;
    QLineEdit* m_pNameBox = nullptr;
    QComboBox* m_pTypeBox = nullptr;
};

}  // namespace kavex::app
