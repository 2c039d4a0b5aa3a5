// SPDX-License-Identifier: MIT
#include "ui/common/SortArrowHeader.h"

namespace kelvane::ui {

SortArrowHeader::SortArrowHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(true);
}

// The option is built by the same override the painter uses, so the reported arrow matches the one
// drawn.
QStyleOptionHeader::SortIndicator SortArrowHeader::arrow(int section) const
{
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, section);
    return option.sortIndicator;
}

void SortArrowHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Only the sorted section, with the indicator shown, is changed: descending becomes SortDown
    // and anything else SortUp. Every other section keeps the base value.
    if (isSortIndicatorShown() && logicalIndex == sortIndicatorSection())
        option->sortIndicator = sortIndicatorOrder() == Qt::DescendingOrder ? QStyleOptionHeader::SortDown
                                                                            : QStyleOptionHeader::SortUp;
}

}  // namespace kelvane::ui
