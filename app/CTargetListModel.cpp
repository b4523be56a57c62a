/*
 * Presents a TargetList as a flat Qt list model, where each row shows one item's bytes as text for
 * display and tooltip. Every change is wrapped in a model reset. After each change the model
 * copies up to 32 of the items with the most bytes, and WidestItemWidth measures those in a font
 * instead of every row.
 */
#include "app/CTargetListModel.h"

#include <QFontMetrics>
#include <algorithm>

#include "app/QtText.h"

namespace kavex::app {
namespace {

// How many of the longest items are measured: bytes are only a guide to the drawn width.
constexpr std::size_t kMeasuredItems = 32;

}  // namespace

CTargetListModel::CTargetListModel(QObject* parent) : QAbstractListModel(parent) {}

bool CTargetListModel::AddDropped(const std::vector<std::string>& dropped,
                                  const StopRequest& stopRequested) {
    // The reset encloses the add and the re-measure, so a view sees one reset even when the add is
    // stopped and nothing changes.
    beginResetModel();
    const bool added = m_list.AddDropped(dropped, stopRequested);
    KeepLongestItems();
    endResetModel();
    return added;
}

// The heap's comparator puts the fewest bytes at the front. With 32 kept and a shortest of 10
// bytes, a 12-byte item replaces it, but another 10-byte item does not, because the test is
// strict.
void CTargetListModel::KeepLongestItems() {
    const auto longer = [](const std::string* a, const std::string* b) {
        return a->size() > b->size();
    };
    // A heap whose front is the shortest of the kept items, the first to give way.
    std::vector<const std::string*> kept;
    for (const std::string& item : m_list.Items()) {
        if (kept.size() < kMeasuredItems) {
            kept.push_back(&item);
            std::push_heap(kept.begin(), kept.end(), longer);
        } else if (item.size() > kept.front()->size()) {
            std::pop_heap(kept.begin(), kept.end(), longer);
            kept.back() = &item;
            std::push_heap(kept.begin(), kept.end(), longer);
        }
    }
    m_longestItems.clear();
    // The items are copied out so the kept set outlives later changes to the list's vector; heap
    // order is kept, which does not matter since WidestItemWidth takes the maximum.
    for (const std::string* item : kept) m_longestItems.push_back(*item);
}

void CTargetListModel::Clear() {
    beginResetModel();
    m_list.Clear();
    m_longestItems.clear();
    endResetModel();
}

int CTargetListModel::WidestItemWidth(const QFont& font) const {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const std::string& item : m_longestItems) {
        widest = std::max(widest, metrics.horizontalAdvance(ToQString(item)));
    }
    return widest;
}

int CTargetListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, which keeps the list flat.
    return parent.isValid() ? 0 : static_cast<int>(m_list.Count());
}

QVariant CTargetListModel::data(const QModelIndex& index, int role) const {
    // Out-of-range or negative rows give an empty value rather than indexing past the list.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= Count()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return ToQString(Item(static_cast<std::size_t>(index.row())));
    }
    return {};
}

}  // namespace kavex::app
