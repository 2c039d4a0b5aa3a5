// SPDX-License-Identifier: MIT
#include "ui/main/ActionCell.h"

#include "operations/windows/MainWindowModel.h"
#include "ui/common/DisplayRowTreeModel.h"
#include "ui/common/Symbols.h"
#include "ui/common/TableCells.h"
#include "ui/common/TextStyles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>

namespace kelvane::ui {

using operations::ActiveOperation;
using operations::DisplayRow;
using operations::FileStatusEntry;

namespace {

using Kind = RowAction;
using engine::FileCompressionStatus;

// Horizontal gap, in pixels, between neighbouring buttons of one cell.
constexpr int spacing = 4;

int iconSide(bool mini) { return mini ? 10 : 12; }
int buttonHeight(bool mini) { return mini ? 17 : 21; }
int padding(bool mini) { return mini ? 6 : 8; }

// Padding on both sides, the icon, a 4-pixel gap and the title's advance in the button font. A
// full-size button with a 30-pixel title is 16 + 12 + 4 + 30 = 62 pixels wide.
int buttonWidth(const ActionButton& button, const QFont& base)
{
    const QFontMetrics metrics(ActionCell::buttonFont(base, button.mini));
    return 2 * padding(button.mini) + iconSide(button.mini) + 4 + metrics.horizontalAdvance(button.title);
}

// Compress buttons are always prominent, which paint turns into the accent fill; only the caller
// decides whether they are mini.
ActionButton compressButton(QString title, QString toolTip, bool mini)
{
    return {Kind::compress, std::move(title), std::move(toolTip), true, mini};
}

// Decompress buttons are never prominent and never mini.
ActionButton decompressButton(QString title, QString toolTip)
{
    return {Kind::decompress, std::move(title), std::move(toolTip), false, false};
}

}  // namespace

// Mount has no bulk operation, so it maps to nothing; perform uses that to send it to serveAgain
// instead.
std::optional<ActiveOperation::Kind> bulkKindOf(RowAction action)
{
    switch (action) {
    case RowAction::compress: return ActiveOperation::Kind::compress;
    case RowAction::decompress: return ActiveOperation::Kind::decompress;
    case RowAction::mount: break;
    }
    return std::nullopt;
}

void ActionCell::perform(operations::MainWindowModel& model, RowAction action, const DisplayRow& row)
{
    if (const auto kind = bulkKindOf(action))
        model.performRowAction(*kind, row);
    else
        model.serveAgain(row);
}

// For a file: no buttons for a child whose file or folder is unserved. A top-level file that is
// unserved, or a row not served, gets mount. Otherwise the compression status decides: compressed
// gives decompress, uncompressed gives a mini compress without a tooltip, and any other status
// gives none. A folder gets mount when it or any file under it is unserved; otherwise it gets one
// button per nonzero count. Compressable 3 and compressed 0 give only "圧縮 3".
std::vector<ActionButton> ActionCell::buttons(const DisplayRow& row, const FileStatusEntry& entry,
                                              const DisplayRow* folder)
{
    const ActionButton mount{Kind::mount, QStringLiteral("マウント"),
                             QStringLiteral("このフォルダを kelvanefs でマウントし直します"), true, false};
    const bool unserved = entry.as<FileStatusEntry::unserved>() != nullptr;
    if (row.kind == DisplayRow::DisplayKind::file) {
        // Nothing else is worth doing before the file reads right again; a
        // folder's file leaves that to its folder's row.
        if (row.id.isChild() && (unserved || (folder && (folder->notServed || (folder->folderAggregate &&
                                                                              folder->folderAggregate->unservedCount >= 1)))))
            return {};
        if (unserved || row.notServed)
            return {mount};
        const engine::FileCompressionInfo* info = entry.info();
        // Without compression info the status is unknown, so no action is offered.
        if (!info)
            return {};
        switch (info->status.kind()) {
        case FileCompressionStatus::Kind::compressed:
            return {decompressButton(QStringLiteral("解除"), QStringLiteral("圧縮を解除して元の状態に戻します"))};
        case FileCompressionStatus::Kind::uncompressed:
            return {compressButton(QStringLiteral("圧縮"), QString(), true)};
        case FileCompressionStatus::Kind::incompressible:
        case FileCompressionStatus::Kind::datalessCloud: return {};
        }
        return {};
    }
    if (row.notServed || (row.folderAggregate && row.folderAggregate->unservedCount >= 1))
        return {mount};
    if (!row.folderAggregate)
        return {};
    std::vector<ActionButton> result;
    const long long compressable = row.folderAggregate->compressableCount;
    const long long compressed = row.folderAggregate->compressedCount;
    if (compressable >= 1)
        result.push_back(compressButton(QStringLiteral("圧縮 %1").arg(compressable),
                                        QStringLiteral("配下の未圧縮ファイル %1 件を一括で圧縮します").arg(compressable),
                                        false));
    if (compressed >= 1)
        result.push_back(decompressButton(QStringLiteral("解除 %1").arg(compressed),
                                          QStringLiteral("配下の圧縮済みファイル %1 件を一括で解除します").arg(compressed)));
    return result;
}

// A font set in pixels reports a point size of −1, so 10 points stands in for it. Sizes are scaled
// to 80 % for mini and 90 % otherwise, so 10 points gives 8 or 9.
QFont ActionCell::buttonFont(const QFont& base, bool mini)
{
    QFont font = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(size * (mini ? 0.8 : 0.9));
    return font;
}

// Buttons are centred as a group. When they are wider than the cell they start at its left edge
// and run past it. Heights are clamped to the cell and centred vertically. Painting, clicks and
// tooltips all go through this, so hit areas match what is drawn.
std::vector<QRect> ActionCell::buttonRects(const QRect& cell, const std::vector<ActionButton>& buttons,
                                           const QFont& font)
{
    std::vector<QRect> rects;
    if (buttons.empty())
        return rects;
    const int total = widthFor(buttons, font);
    int x = cell.x() + std::max(0, (cell.width() - total) / 2);
    for (const ActionButton& button : buttons) {
        const int width = buttonWidth(button, font);
        const int height = std::min(buttonHeight(button.mini), cell.height());
        rects.emplace_back(x, cell.y() + (cell.height() - height) / 2, width, height);
        x += width + spacing;
    }
    return rects;
}

// The spacing goes before every button but the first: widths 62 and 58 give 62 + 4 + 58 = 124.
int ActionCell::widthFor(const std::vector<ActionButton>& buttons, const QFont& font)
{
    int total = 0;
    for (const ActionButton& button : buttons)
        total += buttonWidth(button, font) + (total ? spacing : 0);
    return total;
}

// Measures both folder buttons with five-digit counts for the first two bounds and seven-digit
// counts for the third, each with the 8-pixel margin that sizeHint also adds.
ColumnWidth ActionCell::columnBounds(const QFont& font)
{
    const auto both = [&font](const QString& count) {
        return widthFor({compressButton(QStringLiteral("圧縮 ") + count, {}, false),
                         decompressButton(QStringLiteral("解除 ") + count, {})},
                        font) +
               8;
    };
    const int fits = both(QStringLiteral("88888"));
    return {fits, fits, both(QStringLiteral("8888888"))};
}

// --- the delegate -------------------------------------------------------------------

ActionCellDelegate::ActionCellDelegate(OnAction onAction, QObject* parent)
    : QStyledItemDelegate(parent), onAction_(std::move(onAction))
{
}

// The row under the index's parent is passed as the folder. A model of another type, or an index
// without a row, gives no buttons.
std::vector<ActionButton> ActionCellDelegate::buttonsAt(const QModelIndex& index)
{
    const auto* model = qobject_cast<const DisplayRowTreeModel*>(index.model());
    const DisplayRow* row = model ? model->row(index) : nullptr;
    if (!row)
        return {};
    return ActionCell::buttons(*row, model->entry(*row), model->row(index.parent()));
}

// Each button is drawn by the style as a push button in the reduced font. It is sunken while the
// mouse holds it. Prominent buttons take the accent fill with the selection's text colour, and the
// icon is tinted in whichever text colour the button ends up with.
void ActionCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell's own content is empty: this draws its background and selection.
    QStyledItemDelegate::paint(painter, option, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    const std::vector<ActionButton> buttons = buttonsAt(index);
    const std::vector<QRect> rects = ActionCell::buttonRects(option.rect, buttons, option.font);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const ActionButton& button = buttons[i];
        QStyleOptionButton opt;
        opt.rect = rects[i];
        opt.text = button.title;
        opt.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (pressed_ == index && pressedButton_ == static_cast<int>(i))
            opt.state |= QStyle::State_Sunken;
        opt.palette = option.palette;
        if (button.prominent) {
            opt.palette.setColor(QPalette::Button, accentFill(option.palette, option.palette.currentColorGroup()));
            opt.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::HighlightedText));
        }
        const int side = iconSide(button.mini);
        const char16_t* icon = button.kind == Kind::compress     ? u"arrow.down.right.and.arrow.up.left"
                               : button.kind == Kind::decompress ? u"arrow.up.left.and.arrow.down.right"
                                                                 : u"externaldrive.fill";
        opt.icon = symbolIcon(icon, opt.palette.color(QPalette::ButtonText));
        opt.iconSize = QSize(side, side);
        const QFont font = ActionCell::buttonFont(option.font, button.mini);
        opt.fontMetrics = QFontMetrics(font);
        const bool keyFocus = keyView_ && keyView_->hasFocus() && keyCell_ == index && keyButton_ == static_cast<int>(i);
        if (keyFocus)
            opt.state |= QStyle::State_HasFocus;
        painter->save();
        painter->setFont(font);
        style->drawControl(QStyle::CE_PushButton, &opt, painter, widget);
        if (keyFocus)
            paintFocusRing(painter, opt.rect, opt.palette.color(QPalette::Button), opt.palette);
        painter->restore();
    }
}

// At least one text line plus 8 pixels high, and wide enough for this row's buttons plus the same
// margin columnBounds uses.
QSize ActionCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), QFontMetrics(option.font).height() + 8));
    size.setWidth(std::max(size.width(), ActionCell::widthFor(buttonsAt(index), option.font) + 8));
    return size;
}

// A press or double-click only records which button it hit. The action fires on release, and only
// over that same button of the same cell, so dragging off a button cancels it. The pressed state
// is cleared on every release. Returning true whenever a button is hit keeps the view from
// selecting the row.
bool ActionCellDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const std::vector<ActionButton> buttons = buttonsAt(index);
    const std::vector<QRect> rects = ActionCell::buttonRects(option.rect, buttons, option.font);
    int hit = -1;
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(mouse->position().toPoint()))
            hit = static_cast<int>(i);
    if (type != QEvent::MouseButtonRelease) {
        pressed_ = hit >= 0 ? QPersistentModelIndex(index) : QPersistentModelIndex();
        pressedButton_ = hit;
        return hit >= 0;  // a press on a button does not select the row
    }
    const bool clicked = hit >= 0 && pressed_ == index && pressedButton_ == hit;
    pressed_ = QPersistentModelIndex();
    pressedButton_ = -1;
    if (!clicked)
        return hit >= 0;
    const auto* model = qobject_cast<const DisplayRowTreeModel*>(index.model());
    const DisplayRow* row = model ? model->row(index) : nullptr;
    if (row && onAction_) {
        const DisplayRow copy = *row;  // the call may replace the model's rows
        onAction_(buttons[static_cast<std::size_t>(hit)].kind, copy);
    }
    return true;
}

// setKeyFocus and eventFilter both use the view stored here, so keyboard handling starts only
// after this call.
void ActionCellDelegate::takeKeysOf(QAbstractItemView* view)
{
    keyView_ = view;
    view->installEventFilter(this);
}

// Button −1 clears the key focus; only the previously and newly focused cells are repainted.
void ActionCellDelegate::setKeyFocus(const QModelIndex& cell, int button)
{
    const QPersistentModelIndex before = keyCell_;
    keyCell_ = button >= 0 ? QPersistentModelIndex(cell) : QPersistentModelIndex();
    keyButton_ = button;
    for (const QModelIndex& changed : {QModelIndex(before), cell})
        if (changed.isValid())
            keyView_->viewport()->update(keyView_->visualRect(changed));
}

// Losing focus drops the button focus. Keys with Control, Alt or Meta pass through untouched.
bool ActionCellDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != keyView_)
        return false;
    if (event->type() == QEvent::FocusOut) {
        setKeyFocus({}, -1);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QModelIndex current = keyView_->currentIndex();
    const QModelIndex cell = current.isValid() ? current.siblingAtColumn(static_cast<int>(MainColumn::action)) : QModelIndex();
    // The current row moved since a button was focused: start from the row.
    if (keyButton_ >= 0 && keyCell_ != cell)
        setKeyFocus({}, -1);
    const std::vector<ActionButton> buttons = buttonsAt(cell);
    const int count = static_cast<int>(buttons.size());
    switch (key->key()) {
    // Tab steps through the current row's buttons, scrolling the cell into view. With two buttons,
    // Tab goes from none to 0, then to 1, and the next Tab clears the focus and is not consumed,
    // so focus leaves the view.
    case Qt::Key_Tab:
        if (key->modifiers() & Qt::ShiftModifier)
            break;
        if (cell.isValid() && keyButton_ + 1 < count) {
            keyView_->scrollTo(cell);
            setKeyFocus(cell, keyButton_ + 1);
            return true;
        }
        setKeyFocus({}, -1);
        return false;  // on to the next widget
    case Qt::Key_Backtab:
        // From button 0 this moves to −1, which clears the focus but still consumes the key; with
        // no button focused, Backtab passes on.
        if (keyButton_ >= 0) {
            setKeyFocus(cell, keyButton_ - 1);
            return true;
        }
        return false;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused index at or beyond the current count, for example after the row's buttons
        // shrank, is not acted on and the key passes through.
        if (keyButton_ >= 0 && keyButton_ < count) {
            const auto* model = qobject_cast<const DisplayRowTreeModel*>(cell.model());
            const DisplayRow* row = model ? model->row(cell) : nullptr;
            const RowAction action = buttons[static_cast<std::size_t>(keyButton_)].kind;
            if (row && onAction_) {
                const DisplayRow copy = *row;  // the call may replace the model's rows
                onAction_(action, copy);
            }
            return true;
        }
        return false;
    default: break;
    }
    return false;
}

// A tooltip appears only over a button that has one, such as the mini compress button, which has
// none. It is tied to that button's rectangle, so it hides when the cursor leaves it. Anywhere
// else the tooltip is hidden and true is returned, so no item tooltip appears for the cell.
bool ActionCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const std::vector<ActionButton> buttons = buttonsAt(index);
    const std::vector<QRect> rects = ActionCell::buttonRects(option.rect, buttons, option.font);
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(event->pos()) && !buttons[i].toolTip.isEmpty()) {
            QToolTip::showText(event->globalPos(), buttons[i].toolTip, view, rects[i]);
            return true;
        }
    QToolTip::hideText();
    event->ignore();
    return true;
}

}  // namespace kelvane::ui
