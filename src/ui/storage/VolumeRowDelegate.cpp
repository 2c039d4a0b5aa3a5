// SPDX-License-Identifier: MIT
#include "ui/storage/VolumeRowDelegate.h"

#include "ui/common/VisibleName.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/storage/StorageStyle.h"
#include "ui/storage/VolumeListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace kelvane::ui {

namespace {

using storage_style::TextStyle;

// Draws each row of the volume list: a drive icon, the volume name, its type text and up to two
// badges, with tooltips on the badges. layout() works out every rectangle from the option's rect
// and fonts, and both paint() and helpEvent() use it, so drawing and hit-testing share one
// geometry. The volume for an index comes from the model given at construction. An index with no
// volume gets only the row background. badges() decides which badges apply and in what order, and
// every caller matches its result to layout's badge rectangles by index.
constexpr int kPadding = 6;
constexpr int kIconSize = 22;
constexpr int kSpacing = 8;

}  // namespace

// Keeps the model pointer without owning it, so the model must outlive the delegate.
VolumeRowDelegate::VolumeRowDelegate(const VolumeListModel* model, QObject* parent)
    : RowBackgroundDelegate(parent), model_(model)
{
}

// The encrypted badge comes first, then the compression warning; either, both or neither may
// appear. paint and helpEvent index by this order.
std::vector<VolumeRowDelegate::Badge> VolumeRowDelegate::badges(bool isEncrypted, bool supportsCompression)
{
    std::vector<Badge> list;
    if (isEncrypted)
        list.push_back({QStringLiteral("lock.fill"), QStringLiteral("暗号化ボリューム (LUKS 等)")});
    if (!supportsCompression)
        list.push_back({QStringLiteral("exclamationmark.triangle.fill"),
                        QStringLiteral("透過圧縮 (decmpfs) 非対応のボリューム。Kelvane では圧縮できません。")});
    return list;
}

VolumeRowDelegate::Layout VolumeRowDelegate::layout(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Layout result;
    const volumes::StorageVolume* volume = model_->volumeAt(index);
    // The content area is inset by the padding at the sides and half of it at top and bottom: 6
    // and 3 pixels.
    const QRect area = option.rect.adjusted(kPadding, kPadding / 2, -kPadding, -kPadding / 2);
    const QFontMetrics nameMetrics(storage_style::font(TextStyle::subheadline, option.font));
    const QFontMetrics typeMetrics(storage_style::font(TextStyle::caption, option.font));
    result.icon = QRect(area.left(), area.center().y() - kIconSize / 2, kIconSize, kIconSize);
    const int textLeft = result.icon.right() + 1 + kSpacing;
    // The name and type lines, with one pixel between them, are centred together in the area; the
    // type's top at name.bottom() + 2 is exactly that one-pixel gap.
    const int textHeight = nameMetrics.height() + 1 + typeMetrics.height();
    const int top = area.center().y() - textHeight / 2;
    // The name runs to the area's right edge; paint elides it to this width.
    result.name = QRect(textLeft, top, area.right() - textLeft, nameMetrics.height());
    const QString type = volume ? storage_style::typeText(*volume) : QString();
    // The type rect is exactly as wide as its text, so the badges start right after it.
    result.type = QRect(textLeft, result.name.bottom() + 2, typeMetrics.horizontalAdvance(type), typeMetrics.height());
    if (volume) {
        const int badgeSize = QFontMetrics(storage_style::font(TextStyle::caption2, option.font)).height();
        // Each badge is a square of the caption2 line height, centred on the type line, starting 4
        // pixels after the text and spaced 4 pixels apart.
        int x = result.type.right() + 1 + 4;
        for (std::size_t i = 0; i < badges(volume->isEncrypted, volume->capabilities.supportsCompression).size(); ++i) {
            result.badges.emplace_back(x, result.type.center().y() - badgeSize / 2, badgeSize, badgeSize);
            x += badgeSize + 4;
        }
    }
    return result;
}

void VolumeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const volumes::StorageVolume* volume = model_->volumeAt(index);
    // The background is painted even for rows without a volume.
    paintRowBackground(painter, option, index);
    if (!volume)
        return;

    const Layout rows = layout(option, index);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6f);
    // As drawn on the row (or the selection), and readable there.
    const QColor row = selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base);
    secondary = readableOn(washed(text, row, 0.6), row);
    // On a selected row the icon takes the highlighted text colour; otherwise it takes the accent
    // colour.
    const QColor tint = selected ? text : storage_style::accent(option.widget);

    painter->save();
    // The pixmap is rendered at the device pixel ratio so it stays sharp on high-DPI screens.
    painter->drawPixmap(rows.icon.topLeft(),
                        symbolPixmap(volume->isLocal ? QStringLiteral("internaldrive.fill")
                                                                    : QStringLiteral("externaldrive.fill"),
                                                    tint, kIconSize, painter->device()->devicePixelRatioF()));
    const QFont nameFont = storage_style::font(TextStyle::subheadline, option.font);
    painter->setFont(nameFont);
    painter->setPen(text);
    painter->drawText(rows.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(visibleName(volume->name), Qt::ElideRight,
                                                        rows.name.width()));
    painter->setFont(storage_style::font(TextStyle::caption, option.font));
    painter->setPen(secondary);
    painter->drawText(rows.type, Qt::AlignLeft | Qt::AlignVCenter, storage_style::typeText(*volume));
    const auto list = badges(volume->isEncrypted, volume->capabilities.supportsCompression);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The lock badge uses the secondary text colour. Any other badge, here only the
        // compression warning, is orange made readable against the row palette.
        const QColor color =
            list[i].symbol == QLatin1String("lock.fill") ? secondary : readableOnRows(storage_style::orange(), option.palette);
        painter->drawPixmap(rows.badges[i].topLeft(),
                            symbolPixmap(list[i].symbol, color, rows.badges[i].width(),
                                                        painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

// Height is the taller of the icon and the two text lines plus the padding at top and bottom. For
// example, with 16- and 13-pixel lines: max(22, 16 + 1 + 13) + 12 = 42.
QSize VolumeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int nameHeight = QFontMetrics(storage_style::font(TextStyle::subheadline, option.font)).height();
    const int typeHeight = QFontMetrics(storage_style::font(TextStyle::caption, option.font)).height();
    return {160, std::max(kIconSize, nameHeight + 1 + typeHeight) + kPadding * 2};
}

// Each badge's hit area is grown by 2 pixels on every side. A tooltip event on a row with a volume
// is always consumed: off the badges it hides any tooltip and returns true, so no default item
// tooltip appears there.
bool VolumeRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    const volumes::StorageVolume* volume = model_->volumeAt(index);
    if (event->type() == QEvent::ToolTip && volume) {
        const Layout rows = layout(option, index);
        const auto list = badges(volume->isEncrypted, volume->capabilities.supportsCompression);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (rows.badges[i].adjusted(-2, -2, 2, 2).contains(event->pos())) {
                // The badge rect is passed so the tooltip hides once the pointer leaves the badge.
                QToolTip::showText(event->globalPos(), list[i].help, view, rows.badges[i]);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace kelvane::ui
