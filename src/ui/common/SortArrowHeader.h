// SPDX-License-Identifier: MIT
#pragma once

#include <QHeaderView>
#include <QStyleOptionHeader>

namespace kelvane::ui {

// A header whose arrow points the way the values run: down when the largest
// come first. Qt hands the style the other platform's convention, where a
// descending sort draws an upward arrow. Every sorted table of the windows
// has one.
class SortArrowHeader final : public QHeaderView {
public:
    explicit SortArrowHeader(QWidget* parent = nullptr);
    // The arrow the style is asked to draw over `section` (none where the
    // table is not sorted by it).
    QStyleOptionHeader::SortIndicator arrow(int section) const;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

}  // namespace kelvane::ui
