// SPDX-License-Identifier: MIT
#include "ui/common/RowCellDelegate.h"

#include "ui/common/DisplayRowTreeModel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

namespace kelvane::ui {

// The clock is created on first use and never deleted, so it outlives every viewport that
// registers with it. All spinners read one shared angle, so they turn in step.
SpinnerClock& SpinnerClock::shared()
{
    static SpinnerClock* clock = new SpinnerClock;
    return *clock;
}

SpinnerClock::SpinnerClock()
{
    // At 80 ms a tick and 30 degrees a step, a spinner makes one full turn in 12 ticks, about 0.96
    // s.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, &SpinnerClock::tick);
}

void SpinnerClock::keepTurning(QWidget* viewport)
{
    // A viewport is registered at most once between ticks, however many spinner cells it paints.
    for (const auto& known : viewports_)
        if (known == viewport)
            return;
    viewports_.emplace_back(viewport);
    // The timer starts only when idle, because restarting it on every paint would push the next
    // tick back each time.
    if (!timer_.isActive())
        timer_.start();
}

void SpinnerClock::tick()
{
    // The angle steps 0, 30, …, 330 and then wraps back to 0.
    angle_ = (angle_ + 30) % 360;
    // The list is taken and emptied before any update runs, so a viewport stays registered only if
    // its next paint calls keepTurning again.
    auto viewports = std::move(viewports_);
    // A moved-from vector is valid but unspecified, so clear() makes sure registration starts from
    // an empty list.
    viewports_.clear();
    // The timer stops only on a tick that finds no registrations. It therefore runs one idle tick
    // after the last spinner stops painting.
    for (const auto& viewport : viewports)
        if (viewport && viewport->isVisible())
            viewport->update();
    // A view that still shows a spinner asks again while it repaints.
    if (viewports.empty())
        timer_.stop();
}

void RowCellDelegate::paintSpinner(QPainter* painter, const QRect& rect, const QColor& color, int angle)
{
    // The arc sits in a square of the smaller side, inset 1.5 px so the 2 px pen stays inside. For
    // example, a 14×14 rect at (0,0) gives a box of (1.5, 1.5, 11, 11).
    const int side = std::min(rect.width(), rect.height());
    const QRectF box(rect.x() + 1.5, rect.y() + (rect.height() - side) / 2.0 + 1.5, side - 3.0, side - 3.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // Qt arc angles are in sixteenths of a degree, with positive meaning counter-clockwise.
    // Negating the angle moves the arc clockwise as it grows. The 270-degree span leaves a
    // 90-degree gap.
    painter->drawArc(box, -angle * 16, 270 * 16);
    painter->restore();
}

namespace {

// What the cell is painted on: the selection, or the row's own colour.
QColor cellBackground(const QStyleOptionViewItem& option)
{
    const QPalette& palette = option.palette;
    // Selection takes precedence over the alternating row colour.
    if (option.state & QStyle::State_Selected)
        return palette.color(QPalette::Highlight);
    return palette.color(option.features & QStyleOptionViewItem::Alternate ? QPalette::AlternateBase : QPalette::Base);
}

// Each tone made readable on the row it is drawn on: an accent or a fixed
// colour that a desktop's palette brings too close to a row's colour is
// lightened or darkened until it reads.
QColor toneColor(Tone tone, const QStyleOptionViewItem& option)
{
    const QPalette& palette = option.palette;
    const QColor background = cellBackground(option);
    // On a selected row every tone becomes the highlighted-text colour.
    if (option.state & QStyle::State_Selected)
        return readableOn(palette.color(QPalette::HighlightedText), background);
    switch (tone) {
    case Tone::primary: return readableOn(palette.color(QPalette::Text), background);
    case Tone::secondary: {
        const QColor text = palette.color(QPalette::Text);
        // The secondary tone is 62% text and 38% row colour per channel. Black text on a white row
        // gives 0.38 grey before the readability adjustment.
        const auto mix = [](float a, float b) { return a * 0.62f + b * 0.38f; };
        return readableOn(QColor::fromRgbF(mix(text.redF(), background.redF()), mix(text.greenF(), background.greenF()),
                                           mix(text.blueF(), background.blueF())),
                          background);
    }
    case Tone::tint: return readableOn(palette.color(QPalette::Highlight), background);  // the accent, as everywhere
    // Fixed colours are still passed through readableOn against the actual row colour.
    case Tone::warning: return readableOn(QColor(0xd9, 0x6c, 0x00), background);
    case Tone::cloud: return readableOn(QColor(0x1c, 0x71, 0xd8), background);
    }
    // This is reached only for a tone value that has no case above.
    return palette.color(QPalette::Text);
}

}  // namespace

void RowBackgroundDelegate::paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    // The style is asked to draw the item with its text and icon removed. It draws only the
    // selection, alternate-row and focus background, and the delegate paints the content on top.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    // Without a widget in the option, the application style draws the background.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

void RowCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Any model other than DisplayRowTreeModel gets the default painting.
    const auto* model = qobject_cast<const DisplayRowTreeModel*>(index.model());
    if (!model) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    paintRowBackground(painter, option, index);

    const CellContent cell = model->cell(index);
    // There is 4 px of padding at each side. Each piece painted below moves the left edge of
    // `area` further right.
    QRect area = option.rect.adjusted(4, 0, -4, 0);
    const QColor color = toneColor(cell.tone, option);

    // The name column always gets a folder or document icon in the tint colour, whatever the
    // cell's own tone.
    if (static_cast<MainColumn>(index.column()) == MainColumn::name) {
        const auto* row = model->row(index);
        const bool folder = row && row->kind == operations::DisplayRow::DisplayKind::folder;
        const int side = std::min(16, area.height());
        const QRect iconRect(area.x(), area.y() + (area.height() - side) / 2, side, side);
        // With an area starting at x=4, the icon covers 4..19 and the rest of the cell starts at
        // 26.
        paintSymbol(*painter, iconRect, folder ? u"folder.fill" : u"doc.fill", toneColor(Tone::tint, option));
        area.setLeft(iconRect.right() + 7);
    }
    if (cell.spinner) {
        const int side = std::min(14, area.height());
        const QRect spin(area.x(), area.y() + (area.height() - side) / 2, side, side);
        // The angle comes from the shared clock. Registering the viewport below makes sure the
        // next tick repaints it at the next step.
        paintSpinner(painter, spin, toneColor(Tone::secondary, option), SpinnerClock::shared().angle());
        area.setLeft(spin.right() + 5);
        // Only scroll-area widgets can register, so a spinner drawn into any other widget stays at
        // one angle.
        if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget))
            SpinnerClock::shared().keepTurning(view->viewport());
    }
    if (!cell.symbol.isEmpty()) {
        const int side = std::min(14, area.height());
        const QRect symbolRect(area.x(), area.y() + (area.height() - side) / 2, side, side);
        paintSymbol(*painter, symbolRect, cell.symbol, color);
        area.setLeft(symbolRect.right() + 5);
    }
    // Icons, spinner and symbol are already drawn, so a cell without text still shows them.
    if (cell.text.isEmpty())
        return;
    painter->save();
    QFont font = cell.monospacedDigits ? monospacedDigitsFont(option.font) : option.font;
    // A clickable cell is drawn without underline even when the font carries one.
    if (cell.clickable)
        font.setUnderline(false);
    painter->setFont(font);
    painter->setPen(color);
    // The text is cut to the space left after the icons, using the cell's own elide mode.
    const QString shown = QFontMetrics(font).elidedText(cell.text, cell.elide, area.width());
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter->restore();
}

bool RowCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    // Non-tooltip events and invalid indexes go to the base delegate.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return RowBackgroundDelegate::helpEvent(event, view, option, index);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    // An empty tip hides any tooltip left from a previous cell. Returning true keeps the base
    // delegate from showing one of its own.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Passing the cell rect hides the tooltip once the pointer leaves this cell.
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view, option.rect);
    return true;
}

QSize RowCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The row is at least the font height plus 8. A 16 px line height gives 24 px.
    size.setHeight(std::max(size.height(), QFontMetrics(option.font).height() + 8));
    return size;
}

}  // namespace kelvane::ui
