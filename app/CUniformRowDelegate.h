// A list delegate that gives every row one size, wide enough for the widest row, so a list of many
// rows lays out without measuring each and its horizontal scroll bar reaches the end of every row.
//
//   view->setItemDelegate(new CUniformRowDelegate(
//       [&model](const QFont& font) { return model.WidestItemWidth(font); }, view));
#pragma once

#include <QFontMetrics>
#include <QStyledItemDelegate>
#include <algorithm>
#include <functional>
#include <utility>

namespace kavex::app {

class CUniformRowDelegate : public QStyledItemDelegate {
public:
    using WidestWidth = std::function<int(const QFont&)>;

    CUniformRowDelegate(WidestWidth widestWidth, QObject* parent)
        : QStyledItemDelegate(parent), m_widestWidth(std::move(widestWidth)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int margins = 2 * option.fontMetrics.horizontalAdvance(QLatin1Char(' '));
        size.setWidth(std::max(size.width(), m_widestWidth(option.font) + margins));
        return size;
    }

private:
    WidestWidth m_widestWidth;
};

}  // namespace kavex::app
