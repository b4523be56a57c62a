/*
 * Shows the run's report in one of two faces of a stacked layout: a plain-text editor while the
 * text has at most kEditableLines lines, and otherwise a list view over CLogLinesModel. The model
 * keeps the bytes once, an index of where each line starts, and a heap of the longest lines, which
 * the row delegate uses to measure the widest row. Show picks the face and moves the focus proxy
 * to it, and Take reads back from whichever face is current. In the list face, Ctrl+C (caught by
 * the event filter) and the context menu both copy through CopySelection.
 */
#include "app/CMessageBox.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <algorithm>
#include <cstring>
#include <limits>

#include "app/CUniformRowDelegate.h"

namespace kavex::app {
namespace {

// How many of the longest lines are measured: bytes are only a guide to the drawn width.
constexpr std::size_t kMeasuredLines = 16;

// More than `limit` lines?
bool HasMoreLinesThan(std::string_view bytes, std::size_t limit) {
    if (bytes.empty()) return limit == 0;  // memchr takes no null pointer, even for no bytes
    // Lines are counted as LF plus one, so "a\nb\n" has three lines, the last one empty; with a
    // limit of 2 the second LF makes the count 3 and the function returns true without reading
    // further.
    std::size_t lines = 1;
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while ((at = static_cast<const char*>(
                std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr) {
        if (++lines > limit) return true;
        ++at;
    }
    return false;
}

}  // namespace

void CLogLinesModel::SetText(std::string_view bytes) {
    // The reset brackets the whole rebuild, so views drop their rows before the bytes and offsets
    // they read are replaced.
    beginResetModel();
    m_sBytes.assign(bytes);
    m_starts.clear();
    m_wideStarts.clear();
    m_longestLines.clear();
    // Either every start goes to m_wideStarts or every start goes to m_starts, never some to each;
    // LineCount and LineStart pick whichever vector is not empty.
    const bool wide = m_sBytes.size() > std::numeric_limits<std::uint32_t>::max();
    const auto addStart = [&](std::size_t start) {
        if (wide) {
            m_wideStarts.push_back(start);
        } else {
            m_starts.push_back(static_cast<std::uint32_t>(start));
        }
    };
    // An empty text leaves both start vectors empty, so LineCount and rowCount are 0 and no line
    // is measured.
    if (!m_sBytes.empty()) {
        // A text that ends with LF ends with an empty line, as in a text box.
        addStart(0);
        const char* begin = m_sBytes.data();
        const char* end = begin + m_sBytes.size();
        for (const char* at = begin;
             (at = static_cast<const char*>(
                  std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;) {
            // The next line starts just after the LF, so "ab\r\ncd" gives starts 0 and 4.
            ++at;
            addStart(static_cast<std::size_t>(at - begin));
        }
    }
    // A heap whose front is the shortest of the kept lines, the first to give way.
    const auto longer = [this](std::size_t a, std::size_t b) {
        return Line(a).size() > Line(b).size();
    };
    // At most kMeasuredLines indices are kept, and a line replaces the front only when it is
    // strictly longer, so among lines of equal length the earlier ones stay.
    for (std::size_t index = 0; index < LineCount(); ++index) {
        if (m_longestLines.size() < kMeasuredLines) {
            m_longestLines.push_back(index);
            std::push_heap(m_longestLines.begin(), m_longestLines.end(), longer);
        } else if (Line(index).size() > Line(m_longestLines.front()).size()) {
            std::pop_heap(m_longestLines.begin(), m_longestLines.end(), longer);
            m_longestLines.back() = index;
            std::push_heap(m_longestLines.begin(), m_longestLines.end(), longer);
        }
    }
    endResetModel();
}

std::size_t CLogLinesModel::LineCount() const {
    return m_wideStarts.empty() ? m_starts.size() : m_wideStarts.size();
}

std::size_t CLogLinesModel::LineStart(std::size_t index) const {
    return m_wideStarts.empty() ? m_starts[index] : m_wideStarts[index];
}

std::string_view CLogLinesModel::Line(std::size_t index) const {
    const std::size_t start = LineStart(index);
    // A line other than the last ends at the byte before the next start, which is its LF; the last
    // line runs to the end of the text.
    std::size_t end = index + 1 < LineCount() ? LineStart(index + 1) - 1 : m_sBytes.size();
    if (end > start && m_sBytes[end - 1] == '\r') --end;
    return std::string_view(m_sBytes).substr(start, end - start);
}

// The rows must be sorted and free of duplicates, which CopySelection ensures before calling this.
QString CLogLinesModel::LinesText(const std::vector<std::size_t>& rows) const {
    // Runs of consecutive rows are converted in one piece.
    QString text;
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t last = i;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) ++last;
        const std::size_t start = LineStart(rows[i]);
        const std::string_view lastLine = Line(rows[last]);
        // The piece ends where the last row's line ends, so CR LF pairs between rows stay inside
        // the piece while a CR at the very end is dropped. For rows {2,3,7}, rows 2 and 3 form one
        // piece, then an LF, then row 7.
        const std::size_t end =
            static_cast<std::size_t>(lastLine.data() - m_sBytes.data()) + lastLine.size();
        if (!text.isEmpty() || i > 0) text += QLatin1Char('\n');
        text += ToMultiLineText(std::string_view(m_sBytes).substr(start, end - start));
        i = last + 1;
    }
    return text;
}

QString CLogLinesModel::AllText() const { return ToMultiLineText(m_sBytes); }

int CLogLinesModel::WidestLineWidth(const QFont& font) const {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const std::size_t index : m_longestLines) {
        widest = std::max(widest, metrics.horizontalAdvance(ToQString(Line(index))));
    }
    return widest;
}

int CLogLinesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Lines beyond the largest int cannot be reached as rows.
    return static_cast<int>(std::min<std::size_t>(LineCount(), std::numeric_limits<int>::max()));
}

QVariant CLogLinesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= LineCount()) {
        return {};
    }
    return ToQString(Line(static_cast<std::size_t>(index.row())));
}

CMessageBox::CMessageBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MessageBox"));
    m_pFaces = new QStackedLayout(this);
    m_pFaces->setContentsMargins(0, 0, 0, 0);

    m_pEditor = new QPlainTextEdit(this);
    m_pEditor->setObjectName(QStringLiteral("MessageLog"));
    m_pEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pEditor->setTabChangesFocus(true);
    // Neither face accepts drops, so a drop over the box is not taken by it.
    m_pEditor->setAcceptDrops(false);
    m_pFaces->addWidget(m_pEditor);

    m_pLinesModel = new CLogLinesModel(this);
    m_pLines = new QListView(this);
    m_pLines->setObjectName(QStringLiteral("MessageLines"));
    // Uniform sizes let the view lay out from one row's size instead of asking about every line.
    m_pLines->setUniformItemSizes(true);
    m_pLines->setItemDelegate(new CUniformRowDelegate(
        [model = m_pLinesModel](const QFont& font) { return model->WidestLineWidth(font); },
        m_pLines));
    m_pLines->setModel(m_pLinesModel);
    m_pLines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pLines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pLines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pLines->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_pLines->setAcceptDrops(false);
    m_pLines->viewport()->setAcceptDrops(false);
    m_pLines->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pLines, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowLinesContextMenu(position); });
    m_pLines->installEventFilter(this);
    m_pFaces->addWidget(m_pLines);

    // The box starts in the editor face, which is the one used for short texts.
    m_pFaces->setCurrentWidget(m_pEditor);
    setFocusProxy(m_pEditor);
}

void CMessageBox::Show(std::string_view bytes) {
    if (!HasMoreLinesThan(bytes, kEditableLines)) {
        // Emptying the model releases the bytes of an earlier long report.
        m_pLinesModel->SetText({});
        m_pEditor->setPlainText(m_editorText.Show(bytes, true));
        m_pFaces->setCurrentWidget(m_pEditor);
        setFocusProxy(m_pEditor);
        return;
    }
    // The editor is emptied so that it holds no stale text while the list face is current.
    m_pEditor->setPlainText(m_editorText.Show({}, true));
    m_pLinesModel->SetText(bytes);
    m_pFaces->setCurrentWidget(m_pLines);
    setFocusProxy(m_pLines);
}

std::string CMessageBox::Take() const {
    // The list face returns the bytes exactly as they were given to Show.
    if (m_pFaces->currentWidget() == m_pLines) return m_pLinesModel->Text();  // not editable
    return m_editorText.Take(m_pEditor->toPlainText(), true);
}

QListView* CMessageBox::LinesView() const {
    return m_pFaces->currentWidget() == m_pLines ? m_pLines : nullptr;
}

void CMessageBox::CopySelection() const {
    if (m_pFaces->currentWidget() == m_pEditor) {
        m_pEditor->copy();
        return;
    }
    const QItemSelection selection = m_pLines->selectionModel()->selection();
    std::vector<std::size_t> rows;
    bool all = false;
    // A range from row 0 to the last row is taken as the whole text, copied from the original
    // bytes. With 3 lines, the range 0..2 gives 2 + 1 >= 3.
    for (const QItemSelectionRange& range : selection) {
        if (range.top() == 0 &&
            static_cast<std::size_t>(range.bottom()) + 1 >= m_pLinesModel->LineCount()) {
            all = true;
            break;
        }
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(static_cast<std::size_t>(row));
    }
    if (!all && rows.empty()) return;
    if (all) {
        QGuiApplication::clipboard()->setText(m_pLinesModel->AllText());
        return;
    }
    // Overlapping selection ranges can name a row twice, and LinesText needs the rows in ascending
    // order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QGuiApplication::clipboard()->setText(m_pLinesModel->LinesText(rows));
}

bool CMessageBox::eventFilter(QObject* watched, QEvent* event) {
    // The list's own Copy takes only the current line.
    if (watched == m_pLines && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopySelection();
        // Returning true consumes the key press, so the view's own copy, which takes only the
        // current line, does not also run.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CMessageBox::ShowLinesContextMenu(const QPoint& position) {
    // Qt's own texts of a text box's menu, so they follow Qt's translation.
    QMenu menu(this);
    QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
    // Copy can only be chosen while some line is selected.
    copy->setEnabled(m_pLines->selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
    menu.addSeparator();
    QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
    connect(all, &QAction::triggered, m_pLines, &QAbstractItemView::selectAll);
    menu.exec(m_pLines->viewport()->mapToGlobal(position));
}

}  // namespace kavex::app
