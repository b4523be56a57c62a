// The Message box: the run's report, CR LF between lines, shown in one of two faces. A text of up
// to kEditableLines lines is an editable plain-text box (Enter inserts a line break); a longer one,
// a report of millions of lines say, is a list of its lines over the report's own bytes, which
// lays out only the lines on screen and converts a line to Unicode only to draw it: it reaches the
// box in time linear in its size and is held in about its own size. Lines are selected by the
// mouse and the keyboard (Ctrl+A all of them) and copied with Ctrl+C or the context menu.
//
//   CMessageBox box(parent);
//   box.Show(MessageLog);          // exchange to the control
//   MessageLog = box.Take();       // exchange from it: the very bytes when nobody edited them
#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/QtText.h"

class QListView;
class QPlainTextEdit;
class QStackedLayout;

namespace kavex::app {

// The lines of a text as a list model; a line ends at LF, and a CR before that LF is not shown.
class CLogLinesModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void SetText(std::string_view bytes);
    [[nodiscard]] const std::string& Text() const { return m_sBytes; }
    [[nodiscard]] std::size_t LineCount() const;
    [[nodiscard]] std::string_view Line(std::size_t index) const;
    // The rows' lines joined by LF, as the clipboard takes them.
    [[nodiscard]] QString LinesText(const std::vector<std::size_t>& rows) const;
    [[nodiscard]] QString AllText() const;
    // The widest line's width in `font`, measured over the longest lines by byte count.
    [[nodiscard]] int WidestLineWidth(const QFont& font) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    [[nodiscard]] std::size_t LineStart(std::size_t index) const;

    std::string m_sBytes;
    // Where each line starts: 32-bit offsets while the text is shorter than 4 GiB.
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint64_t> m_wideStarts;
    std::vector<std::size_t> m_longestLines;  // a few of the longest lines, by bytes
};

class CMessageBox : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t kEditableLines = 2000;

    explicit CMessageBox(QWidget* parent = nullptr);

    void Show(std::string_view bytes);
    [[nodiscard]] std::string Take() const;
    // The face shown now: the editable box, or the list of lines (nullptr while not shown).
    [[nodiscard]] QPlainTextEdit& Editor() const { return *m_pEditor; }
    [[nodiscard]] QListView* LinesView() const;
    // Copies the selected lines of the list (all of the editable box's selection) to the
    // clipboard.
    void CopySelection() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowLinesContextMenu(const QPoint& position);

    QStackedLayout* m_pFaces = nullptr;
    QPlainTextEdit* m_pEditor = nullptr;
    QListView* m_pLines = nullptr;
    CLogLinesModel* m_pLinesModel = nullptr;
    ExchangedText m_editorText;
};

}  // namespace kavex::app
