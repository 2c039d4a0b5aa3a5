// SPDX-License-Identifier: MIT
#include "ui/sheets/SheetWidgets.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/sheets/CandidateTableModel.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane::ui::sheets {

// The Expanding horizontal policy lets the label take whatever width the layout has left.
ElidedLabel* stretchingElidedLabel(Qt::TextElideMode mode, QWidget* parent)
{
    auto* label = new ElidedLabel(mode, parent);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// PlainText makes text containing "<" or "&" show literally. Qt's default AutoText could otherwise
// take it for rich text.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Adds word wrap and selection by mouse and keyboard to a plain label.
QLabel* selectableLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// One point smaller than the application font, in the secondary colour.
QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    setRelativeFontSize(label, -1);
    setSecondaryText(label);
    return label;
}

// readableOn adjusts the wanted colour against the widget's window colour. The result is set for
// WindowText (labels) and Text (item and editable text) alike.
void setTextColor(QWidget* widget, const QColor& wanted)
{
    QPalette palette = widget->palette();
    const QColor color = readableOn(wanted, palette.color(QPalette::Window));
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setRelativeFontSize(QWidget* widget, int delta, bool bold)
{
    // From the application's font, so that setting it again does not add up.
    QFont font = widget->font();
    const QFont base = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels. In that case only the boldness changes.
    // Example: a base of 13 with delta -1 gives 12, and a base of 6.5 with delta -1 is held at 6.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(6.0, base.pointSizeF() + delta));
    // Bold is set on every call, so the default false clears boldness left by an earlier call.
    font.setBold(bold);
    widget->setFont(font);
}

QFrame* horizontalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Names the sheet, sets its title and fixed width, and returns its margined column for the caller
// to fill.
QVBoxLayout* setUpConfirmationSheet(QDialog* sheet, const char* objectName, int width)
{
    sheet->setObjectName(QString::fromLatin1(objectName));
    sheet->setWindowTitle(QStringLiteral("Kelvane"));
    sheet->setFixedWidth(width);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    return layout;
}

// Window-modal: the sheet blocks only its parent window. minimum is the least size, and size is
// the starting size.
void setUpSheet(QDialog* sheet, const QString& title, QSize minimum, QSize size)
{
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(minimum);
    sheet->resize(size);
}

QPushButton* sheetButton(const QString& text, QWidget* parent, const char* objectName, const QIcon& icon)
{
    auto* button = new QPushButton(icon, text, parent);
    // autoDefault off, so Return pressed in the dialog does not press whichever button has focus.
    button->setAutoDefault(false);
    if (objectName)
        button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

// The layout has no parent, so the caller must add it to another layout. A spacing of -1 keeps the
// style's default.
QHBoxLayout* spreadRow(std::initializer_list<QWidget*> leading, std::initializer_list<QWidget*> trailing,
                       QMargins margins, int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margins);
    if (spacing >= 0)
        row->setSpacing(spacing);
    for (QWidget* widget : leading)
        row->addWidget(widget);
    row->addStretch(1);
    for (QWidget* widget : trailing)
        row->addWidget(widget);
    return row;
}

// The symbol keeps its own size at the given alignment, and the text column gets stretch 1.
QHBoxLayout* symbolHeader(QLabel* symbol, Qt::Alignment symbolAlignment, std::initializer_list<QWidget*> lines,
                          int spacing)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(spacing);
    header->addWidget(symbol, 0, symbolAlignment);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    for (QWidget* line : lines)
        column->addWidget(line);
    header->addLayout(column, 1);
    return header;
}

// Returns the row and its label, so the caller can change the text later. A 0–0 range makes the
// bar an indeterminate busy indicator.
BusyRow busyRow(const QString& text, QWidget* parent, QMargins margins, int spacing)
{
    BusyRow busy;
    busy.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(busy.row);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    auto* spinner = new QProgressBar(busy.row);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 10);
    busy.text = plainLabel(text, busy.row);
    setSecondaryText(busy.text);
    layout->addWidget(spinner);
    layout->addWidget(busy.text);
    layout->addStretch(1);
    return busy;
}

// When middle is true, equal stretches above and below centre the widgets vertically. fullWidth
// gets no alignment, so it fills the page's width.
QVBoxLayout* centredColumn(QWidget* page, std::initializer_list<QWidget*> widgets, int spacing, bool middle,
                           const QWidget* fullWidth)
{
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    if (middle)
        layout->addStretch(1);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, widget == fullWidth ? Qt::Alignment() : Qt::AlignHCenter);
    if (middle)
        layout->addStretch(1);
    return layout;
}

// The symbol is drawn in the palette's secondary colour. The heading is titleSize points above the
// application font and bold.
EmptyState emptyState(QWidget* parent, const QString& symbol, int symbolSide, const QString& title, int titleSize,
                      const QString& text, bool centred)
{
    EmptyState empty;
    empty.box = new QWidget(parent);
    auto* icon = new QLabel(empty.box);
    icon->setPixmap(symbolPixmap(symbol, secondaryColor(empty.box->palette()), symbolSide, 2.0));
    QLabel* heading = plainLabel(title, empty.box);
    setRelativeFontSize(heading, titleSize, true);
    empty.text = plainLabel(text, empty.box);
    setSecondaryText(empty.text);
    centredColumn(empty.box, {icon, heading, empty.text}, 8, centred);
    return empty;
}

// The header is installed before the model is set. Sorting is enabled, so header clicks sort the
// model, starting from sortColumn descending.
void setUpCandidateView(QTableView* view, CandidateTable* model, int sortColumn, std::vector<ColumnWidth> widths)
{
    view->setHorizontalHeader(new SortArrowHeader(view));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSortingEnabled(true);
    view->horizontalHeader()->setSortIndicator(sortColumn, Qt::DescendingOrder);
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideMiddle);
    ColumnWidths::apply(view->horizontalHeader(), std::move(widths));
}

// The view must already have its model, since setModel replaces the selection model and this
// connection would stay on the old one.
SelectionLink::SelectionLink(QTableView* view, CandidateTable* model) : QObject(view), view_(view), model_(model)
{
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SelectionLink::takeSelection);
}

void SelectionLink::showSelection()
{
    // syncing_ stays true until this function returns, so takeSelection ignores the
    // selectionChanged that the select call below emits.
    const QScopedValueRollback guard(syncing_, true);
    QItemSelection selection;
    const int lastColumn = model_->columnCount() - 1;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->selection().contains(model_->pathAt(row)))
            selection.select(model_->index(row, 0), model_->index(row, lastColumn));
    // ClearAndSelect also clears rows whose paths have left the selection.
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void SelectionLink::takeSelection()
{
    if (syncing_)
        return;
    // Starts from the model's selection, so paths outside the table's rows stay. Each row then
    // adds or removes its own path. Example: a selection of {a, x} with rows a and b, and only b
    // picked, becomes {x, b}.
    CandidateTable::Paths selection = model_->selection();
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (view_->selectionModel()->isRowSelected(row, {}))
            selection.insert(model_->pathAt(row));
        else
            selection.erase(model_->pathAt(row));
    }
    // Guards the update, so a view change made in response to the new selection is not read back
    // in again.
    const QScopedValueRollback guard(syncing_, true);
    model_->setSelection(std::move(selection));
}

}  // namespace kelvane::ui::sheets
