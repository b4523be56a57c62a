// The file dialogs as the definition-file commands set them up, driven as a user would.
#include <QComboBox>
#include <QListView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/CByteFileDialog.h"
#include "app/FileDialogs.h"
#include "app/QtText.h"

namespace kavex::test {
namespace {

using app::FileDialogRequest;

class FileDialogsTest : public MainWindowFixture {
protected:
    // A shown dialog for `kind` as the commands ask for it, in the test's folder.
    std::unique_ptr<app::CByteFileDialog> ShowDialog(FileDialogRequest::Kind kind) {
        FileDialogRequest request;
        request.kind = kind;
        request.nameFilters = app::NameFiltersOf(app::kDefinitionFileFilter);
        if (kind == FileDialogRequest::Kind::Save) request.defaultSuffix = QStringLiteral("txt");
        auto dialog = app::MakeFileDialog(nullptr, request);
        dialog->SetFolder(dir.Path());
        dialog->show();
        return dialog;
    }
    // Types a file name and confirms it.
    static void Confirm(app::CByteFileDialog& dialog, const QString& name) {
        QLineEdit& nameBox = Child<QLineEdit>(dialog, "fileNameEdit");
        nameBox.setText(name);
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    }
    QString InDir(const char* name) { return app::ToQString(dir / name); }
};

// The filter's two entries, patterns and display texts, and the first in force.
TEST_F(FileDialogsTest, FilterEntries) {
    EXPECT_EQ(
        app::NameFiltersOf(app::kDefinitionFileFilter),
        QStringList({QStringLiteral(u"置換定義ファイル(*.txt,*.dat,*.dif) (*.txt *.dat *.dif)"),
                     QStringLiteral(u"すべてのファイル(*.*) (*)")}));
    EXPECT_TRUE(app::NameFiltersOf("").isEmpty());

    auto dialog = ShowDialog(FileDialogRequest::Kind::Open);
    const QComboBox& types = Child<QComboBox>(*dialog, "fileTypeCombo");
    ASSERT_EQ(types.count(), 2);
    EXPECT_EQ(types.itemText(0), QStringLiteral(u"置換定義ファイル(*.txt,*.dat,*.dif)"));
    EXPECT_EQ(types.itemText(1), QStringLiteral(u"すべてのファイル(*.*)"));
    EXPECT_EQ(types.currentIndex(), 0);
}

// Opening takes the name of a missing file as it is typed, without an added extension.
TEST_F(FileDialogsTest, OpenAcceptsAMissingFile) {
    auto dialog = ShowDialog(FileDialogRequest::Kind::Open);
    Confirm(*dialog, QStringLiteral("missing"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->ChosenPath(), dir / "missing");
}

// Saving adds ".txt" to a name typed without an extension and keeps a typed extension.
TEST_F(FileDialogsTest, SaveAddsTxt) {
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {{"new", "new.txt"}, {"new.dat", "new.dat"}};
    for (const auto& row : cases) {
        auto dialog = ShowDialog(FileDialogRequest::Kind::Save);
        Confirm(*dialog, QString::fromLatin1(row.typed));
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << row.typed;
        EXPECT_EQ(dialog->ChosenPath(), dir / row.saved) << row.typed;
    }
}

// Saving over an existing file asks first: "No" keeps the dialog open, "Yes" confirms.
TEST_F(FileDialogsTest, SaveAsksBeforeOverwriting) {
    WriteFile(dir / "old.txt", "a>b");
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        auto dialog = ShowDialog(FileDialogRequest::Kind::Save);
        bool asked = false;
        WhenModalShown([&](QWidget& modal) {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            ASSERT_NE(box, nullptr);
            asked = true;
            box->button(answer)->click();
        });
        Confirm(*dialog, QStringLiteral("old"));
        EXPECT_TRUE(asked);
        EXPECT_EQ(dialog->result() == QDialog::Accepted, answer == QMessageBox::Yes);
        EXPECT_EQ(dialog->isVisible(), answer == QMessageBox::No);
    }
}

// In code page 932 the dialog lists a Shift_JIS name, a UTF-8 one and one whose bytes convert in
// neither (shown with a replacement mark), and picking each returns its exact bytes; the filter
// holds for them too.
TEST_F(FileDialogsTest, NamesKeepTheirBytesInCodePage932) {
    platform::SetProcessCodePage(platform::CodePage::ShiftJis());
    const std::string sjisName = Sjis("定義.txt");
    const std::string utf8Name = "定義u.txt";
    const std::string brokenName = "\x81\xff.txt";
    for (const std::string& name : {sjisName, utf8Name, brokenName, std::string("skip.bin")})
        WriteFile(dir / name, "a>b");
    MakeFolder(dir / Sjis("フォルダ"));

    auto dialog = ShowDialog(FileDialogRequest::Kind::Open);
    QListView& list = Child<QListView>(*dialog, "listView");
    QAbstractItemModel& model = *list.model();
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row) shown << model.index(row, 0).data().toString();
    EXPECT_EQ(shown.size(), 4) << shown.join(QLatin1Char('|')).toStdString();  // not skip.bin
    EXPECT_EQ(shown.front(), QString::fromUtf8("フォルダ"));  // folders first
    EXPECT_TRUE(shown.contains(QString::fromUtf8("定義.txt")));
    EXPECT_TRUE(shown.contains(QString::fromUtf8("\uFFFD\uFFFD.txt")));

    for (const std::string& name : {sjisName, utf8Name, brokenName}) {
        auto picking = ShowDialog(FileDialogRequest::Kind::Open);
        QListView& view = Child<QListView>(*picking, "listView");
        const auto& byteModel = static_cast<const app::CByteFileModel&>(*view.model());
        int row = 0;
        while (row < byteModel.rowCount() && byteModel.At(row).name != name) ++row;
        ASSERT_LT(row, byteModel.rowCount()) << name;
        view.setCurrentIndex(byteModel.index(row, 0));
        QTest::keyClick(&Child<QLineEdit>(*picking, "fileNameEdit"), Qt::Key_Return);
        EXPECT_EQ(picking->result(), QDialog::Accepted) << name;
        EXPECT_EQ(picking->ChosenPath(), dir / name);
    }

    // Entering a folder by double click, then a typed name is the code page's bytes.
    QModelIndex folder = model.index(0, 0);
    emit list.activated(folder);
    EXPECT_EQ(dialog->Folder(), dir / Sjis("フォルダ"));
    Confirm(*dialog, QString::fromUtf8("新.txt"));
    EXPECT_EQ(dialog->ChosenPath(), dir / Sjis("フォルダ") + "/" + Sjis("新.txt"));
}

// The open prompt shows nothing for an empty filter, and reports no change for the same path.
TEST_F(FileDialogsTest, PromptOpenPathResults) {
    int asked = 0;
    app::FileDialogAnswer answer([&](const FileDialogRequest&) -> std::optional<QString> {
        ++asked;
        return InDir("a.txt");
    });
    std::string path = dir / "a.txt";
    EXPECT_FALSE(app::PromptOpenPath(nullptr, path, ""));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(app::PromptOpenPath(nullptr, path, app::kDefinitionFileFilter));
    EXPECT_EQ(asked, 1);
    path = "other";
    EXPECT_TRUE(app::PromptOpenPath(nullptr, path, app::kDefinitionFileFilter));
    EXPECT_EQ(path, dir / "a.txt");
}

}  // namespace
}  // namespace kavex::test
