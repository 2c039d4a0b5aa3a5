// SPDX-License-Identifier: MIT
#include "ui/windows/LogScreen.h"

#include "display/Formatters.h"
#include "ui/common/ColumnWidths.h"
#include "ui/common/PageParts.h"
#include "ui/common/Shell.h"
#include "ui/common/SortArrowHeader.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/common/WindowGeometry.h"
#include "ui/common/WindowKeys.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane::ui {

using operations::HistoryFilterModel;
using operations::HistoryModel;

namespace {

using OperationFilter = HistoryFilterModel::OperationFilter;
using ResultFilter = HistoryFilterModel::ResultFilter;

// The content pages, in the stack's order.
enum Page { noHistoryPage, noMatchPage, tablePage };

QColor green()
{
    return onWindow(QColor(0x2e, 0x9d, 0x48));
}
QColor red()
{
    return onWindow(QColor(0xd7, 0x37, 0x2f));
}

// The cells' tones as this window's colours, and the result as its symbol.
class HistoryCellLook final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::ForegroundRole && role != Qt::DecorationRole)
            return QIdentityProxyModel::data(index, role);
        const auto tone = QIdentityProxyModel::data(index, HistoryModel::toneRole).value<HistoryModel::Tone>();
        if (role == Qt::DecorationRole) {
            if (index.column() != HistoryModel::result)
                return {};
            const QPalette palette = QApplication::palette();
            static const QIcon succeeded = symbolIcon(u"checkmark.circle.fill", readableOnRows(green(), palette));
            static const QIcon failed = symbolIcon(u"xmark.circle.fill", readableOnRows(red(), palette));
            return tone == HistoryModel::Tone::positive ? succeeded : failed;
        }
        // Readable on either colour of the rows.
        const QPalette palette = QApplication::palette();
        switch (tone) {
        case HistoryModel::Tone::plain: return {};
        case HistoryModel::Tone::secondary: return readableOnRows(page::secondaryColor(), palette);
        case HistoryModel::Tone::accent: return readableOnRows(palette.color(QPalette::Highlight), palette);
        case HistoryModel::Tone::positive: return readableOnRows(green(), palette);
        case HistoryModel::Tone::negative: return readableOnRows(red(), palette);
        }
        return {};
    }
};

// The detail column is cut at its end, not in the middle like the paths.
class ElideRightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

QWidget* emptyState(const QString& title, const QString& description)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("emptyTitle"));
    titleLabel->setFont(page::font(page::FontRole::title2));
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* descriptionLabel = new QLabel(description);
    descriptionLabel->setAlignment(Qt::AlignCenter);
    descriptionLabel->setStyleSheet(page::colorCss(page::secondaryColor()));
    layout->addWidget(titleLabel);
    layout->addWidget(descriptionLabel);
    layout->addStretch();
    return page;
}

QLabel* footerFigure(const QString& objectName, const QColor& color)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setFont(page::font(page::FontRole::callout));
    label->setStyleSheet(page::colorCss(readableOn(color, QApplication::palette().color(QPalette::Window))));
    return label;
}

// The minimums add up to 686 px, inside the 704 px the table has in a window
// of the least width (720 px, less its frame and a vertical scroll bar), so
// the window never scrolls sideways; the ideals fill a 960 px window.
const std::vector<ColumnWidth>& columnBounds()
{
    static const std::vector<ColumnWidth> bounds{{112, 150, 180}, {40, 60, 80},  {120, 320},     {60, 90, 110},
                                                 {60, 90, 110},   {60, 90, 110}, {76, 100, 130}, {50, 80, 100},
                                                 {36, 60, 80},    {72, 200}};
    return bounds;
}

}  // namespace

// HistoryModel takes over the container and is bound to the context. The filter model is handed
// *records_ by reference, so records_ has to be built before history_ in this initializer list.
LogScreen::LogScreen(std::shared_ptr<store::ModelContainer> container, store::ModelContext& context, Shell& shell,
                     QWidget* parent)
    : QWidget(parent, Qt::Window), shell_(shell),
      records_(std::make_unique<HistoryModel>(std::move(container), context)),
      history_(std::make_unique<HistoryFilterModel>(*records_))
{
    setWindowTitle(QStringLiteral("履歴ログ"));
    installWindowKeys(this, EscapeKey::closes);
    // 720 px is the least width that the column minimums in columnBounds are fitted to, so the
    // table never needs a horizontal scroll bar.
    setMinimumSize(720, 480);
    // Rows a filter hides or a reload drops leave the view's selection, which
    // is not the user's choice. Connected before the view is, so the flag is
    // up when the view reports it; shownChanged puts it down again.
    for (const auto aboutToChange : {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted})
        connect(history_.get(), aboutToChange, this, [this] { syncingSelection_ = true; });
    // A layout change, such as a sort, and a full reset raise the flag in the same way as rows
    // being added or removed.
    connect(history_.get(), &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { syncingSelection_ = true; });
    connect(history_.get(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { syncingSelection_ = true; });
    // The view is built only after the handlers above are connected. Its model therefore connects
    // to history_ later, and the flag is already up when the view reacts.
    build();
    // 960 × 640 is passed along with the key. 960 px is the width that the column ideals in
    // columnBounds are set to fill.
    WindowGeometry::keep(this, "logWindowGeometry", QSize(960, 640));
    // Once the shown rows change, the view's selection is rebuilt from the model's id set. The
    // page and footer are then redrawn. restoreViewSelection also lowers syncingSelection_, which
    // ends the window opened by the about-to-change signals.
    connect(history_.get(), &HistoryFilterModel::shownChanged, this, [this] {
        restoreViewSelection();
        refreshView();
    });
    // If the change came from the view, takeViewSelection has the flag up, so the view is not
    // written back over itself. Otherwise the model's choice is copied into the view.
    connect(history_.get(), &HistoryFilterModel::selectionChanged, this, [this] {
        if (!syncingSelection_)
            restoreViewSelection();
        refreshChrome();
    });
    // Chooses the first page and fills the toolbar and footer text before the window is first
    // shown.
    refreshView();
}

// content_ is a child of this widget and owns the table and its proxy. Member destructors run
// after this body but before QWidget deletes its children, so without this line the models would
// be freed while the table still shows them.
LogScreen::~LogScreen()
{
    // The table goes before the models it shows.
    delete content_;
}

// The content stack gets stretch 1, so it takes all spare height between the toolbar and the
// divider. build has to run before refreshView, which uses every widget it creates.
void LogScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildToolbar());
    outer->addWidget(buildContent(), 1);
    outer->addWidget(page::divider());
    outer->addWidget(buildFooter());
}

// Both filter buttons come first, then Copy. A spacer that expands pushes the search field to the
// right end.
QWidget* LogScreen::buildToolbar()
{
    auto* toolbar = new QToolBar;
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    operationButton_ = buildFilterButton<OperationFilter>(QStringLiteral("operationFilter"),
                                                          QStringLiteral("arrow.triangle.2.circlepath"),
                                                          QStringLiteral("操作"), &HistoryFilterModel::setOperationFilter);
    toolbar->addWidget(operationButton_);
    resultButton_ = buildFilterButton<ResultFilter>(QStringLiteral("resultFilter"), QStringLiteral("checkmark.circle"),
                                                    QStringLiteral("結果"), &HistoryFilterModel::setResultFilter);
    toolbar->addWidget(resultButton_);

    // The action is added to the window itself as well as to the toolbar, so its window-wide
    // Ctrl+C works wherever focus is in this window.
    copyAction_ = new QAction(symbolIcon(QStringLiteral("doc.on.doc")), QStringLiteral("コピー"), this);
    copyAction_->setObjectName(QStringLiteral("copy"));
    copyAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copyAction_->setShortcutContext(Qt::WindowShortcut);
    // Called without ids, so the declaration's default argument decides the set. refreshChrome's
    // tooltip names either the selected rows or the shown rows.
    connect(copyAction_, &QAction::triggered, this, [this] { copyAsTSV(); });
    addAction(copyAction_);
    toolbar->addAction(copyAction_);

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("search"));
    searchField_->setPlaceholderText(QStringLiteral("パスで検索"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMaximumWidth(260);
    // Every edit goes through setSearchQuery, which passes the text on to the filter model.
    connect(searchField_, &QLineEdit::textChanged, this, &LogScreen::setSearchQuery);
    toolbar->addWidget(searchField_);
    return toolbar;
}

// A drop-down of a filter's exclusive choices, "all" checked.
template <class Filter>
QToolButton* LogScreen::buildFilterButton(const QString& objectName, const QString& symbol, const QString& title,
                                          void (HistoryFilterModel::*choose)(Filter))
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(symbolIcon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    menu->addSection(title);
    auto* group = new QActionGroup(menu);
    // Each choice is the enum value cast from 0 up to choiceCount − 1. Both filter enums must
    // therefore be numbered from zero with no gaps and have at least choiceCount values.
    for (int choice = 0; choice < HistoryFilterModel::choiceCount; ++choice) {
        const auto filter = static_cast<Filter>(choice);
        QAction* action = menu->addAction(HistoryFilterModel::label(filter));
        action->setCheckable(true);
        // Filter{} is the zero value, so only the first choice starts checked. The action group
        // keeps the checks exclusive after that.
        action->setChecked(filter == Filter{});
        group->addAction(action);
        // The member-function pointer is applied to the filter model, so one template serves both
        // the operation and the result filters.
        connect(action, &QAction::triggered, this, [this, choose, filter] { (history_.get()->*choose)(filter); });
    }
    button->setMenu(menu);
    return button;
}

QWidget* LogScreen::buildContent()
{
    // Pages are inserted at the indices of the Page enum, and refreshView switches between them by
    // the same values.
    content_ = new QStackedWidget;
    content_->setObjectName(QStringLiteral("content"));
    content_->insertWidget(noHistoryPage, emptyState(QStringLiteral("履歴がまだありません"),
                                                     QStringLiteral("圧縮 / 解除を実行するとここに記録されます")));
    content_->insertWidget(noMatchPage,
                           emptyState(QStringLiteral("該当する履歴なし"), QStringLiteral("フィルタを変更してください")));
    content_->insertWidget(tablePage, buildTable());
    return content_;
}

QTableView* LogScreen::buildTable()
{
    table_ = new QTableView;
    table_->setHorizontalHeader(new SortArrowHeader(table_));
    table_->setObjectName(QStringLiteral("history"));
    // An identity proxy keeps rows one-to-one with history_. viewSelection and
    // restoreViewSelection rely on this when they use view row numbers as history_ rows.
    auto* look = new HistoryCellLook(table_);
    look->setSourceModel(history_.get());
    table_->setModel(look);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSortingEnabled(true);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* header = table_->horizontalHeader();
    // The indicator is set from the model's current sort before sortIndicatorChanged is connected,
    // so this first setting does not call setSortOrder.
    header->setSortIndicator(history_->sortColumn(), history_->sortOrder());
    ColumnWidths::apply(header, columnBounds());
    connect(header, &QHeaderView::sortIndicatorChanged, this, &LogScreen::setSortOrder);
    // Selections made by the user in the view reach the model only through takeViewSelection.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LogScreen::takeViewSelection);
    connect(table_, &QWidget::customContextMenuRequested, this, &LogScreen::showContextMenu);
    // Only the detail column ends its text with an ellipsis. Every other column keeps the
    // ElideMiddle mode set above.
    table_->setItemDelegateForColumn(HistoryModel::detail, new ElideRightDelegate(table_));
    return table_;
}

QWidget* LogScreen::buildFooter()
{
    // namedBox returns the footer widget and its left-to-right layout, with 16/10 px margins and
    // 12 px spacing.
    auto [footer, layout] = page::namedBox(QStringLiteral("footer"), QBoxLayout::LeftToRight, {16, 10, 16, 10}, 12);
    countsLabel_ = footerFigure(QStringLiteral("counts"), page::secondaryColor());
    dotLabel_ = new QLabel(QStringLiteral("·"));
    savedLabel_ = footerFigure(QStringLiteral("saved"), green());
    deleteButton_ = new QPushButton(symbolIcon(QStringLiteral("trash")), QStringLiteral("全削除"));
    deleteButton_->setObjectName(QStringLiteral("deleteAll"));
    // Red as far as the button's face lets it read.
    deleteButton_->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }")
                                     .arg(readableOnEach(red(),
                                                         {deleteButton_->palette().color(QPalette::Button),
                                                          deleteButton_->palette().color(QPalette::Button).lighter(125)},
                                                         deleteButton_->palette().color(QPalette::ButtonText))
                                              .name()));
    // Clicking only asks for confirmation. Deletion happens in deleteAllLogs, and only from the
    // dialog's destructive button.
    connect(deleteButton_, &QPushButton::clicked, this, &LogScreen::confirmDeleteAll);
    layout->addWidget(countsLabel_);
    layout->addWidget(dotLabel_);
    layout->addWidget(savedLabel_);
    // The stretch keeps the counts on the left and pushes the delete button to the right edge.
    layout->addStretch();
    layout->addWidget(deleteButton_);
    return footer;
}

// With no records at all, noHistoryPage shows even when a filter or search is set. With records of
// which none pass, noMatchPage shows. Otherwise the table shows.
void LogScreen::refreshView()
{
    if (records_->rowCount() == 0)
        content_->setCurrentIndex(noHistoryPage);
    else if (history_->rowCount() == 0)
        content_->setCurrentIndex(noMatchPage);
    else
        content_->setCurrentIndex(tablePage);
    refreshChrome();
}

// Every label, tooltip and enabled state is recomputed from the two models on each call. It keeps
// no copies of its own, so it is safe to call after any change.
void LogScreen::refreshChrome()
{
    const auto operation = history_->operationFilter();
    const auto result = history_->resultFilter();
    // With the "all" choice the button shows just its title. Any other choice appends its label
    // after "操作: ", so the active filter can be seen while the menu is closed.
    operationButton_->setText(operation == OperationFilter::all
                                  ? QStringLiteral("操作")
                                  : QStringLiteral("操作: ") + HistoryFilterModel::label(operation));
    resultButton_->setText(result == ResultFilter::all ? QStringLiteral("結果")
                                                       : QStringLiteral("結果: ") + HistoryFilterModel::label(result));
    const int shown = history_->rowCount();
    const auto selected = history_->selection().size();
    // Copy needs at least one shown row, however many ids are in the selection.
    copyAction_->setEnabled(shown > 0);
    // With nothing selected the tooltip counts the shown rows, for example 12. With 3 rows
    // selected it counts those 3 instead.
    copyAction_->setToolTip(selected == 0 ? QStringLiteral("表示中の %1 件を TSV としてコピー").arg(shown)
                                          : QStringLiteral("選択中の %1 件を TSV としてコピー").arg(selected));
    QString counts = QStringLiteral("履歴: %1 件 / 表示: %2 件").arg(records_->rowCount()).arg(shown);
    if (selected > 0)
        counts += QStringLiteral(" / 選択: %1 件").arg(selected);
    countsLabel_->setText(counts);
    // The figure and its separator dot are visible only when the total is above zero. The text is
    // still set when they are hidden.
    const std::int64_t saved = records_->bytesSaved();
    dotLabel_->setVisible(saved > 0);
    savedLabel_->setVisible(saved > 0);
    savedLabel_->setText(QStringLiteral("累計削減: ") + display::formatBytes(saved));
    // Delete-all depends on the full record count, not on what the filters show.
    deleteButton_->setEnabled(records_->rowCount() > 0);
}

// Serves both the field's textChanged and outside callers. A query that differs from the field is
// written into it, textChanged brings the same text back into the else branch, and so the model is
// set once per change.
void LogScreen::setSearchQuery(const QString& query)
{
    if (searchField_->text() != query)
        searchField_->setText(query);  // comes back here through textChanged
    else
        history_->setSearchQuery(query);
}

void LogScreen::setSortOrder(int column, Qt::SortOrder order)
{
    history_->sort(column, order);
    // An unsortable column's indicator goes back to the sort in force.
    QSignalBlocker block(table_->horizontalHeader());
    // With the header's signals blocked, resetting the indicator does not run setSortOrder again.
    table_->horizontalHeader()->setSortIndicator(history_->sortColumn(), history_->sortOrder());
}

// Every shown row whose log id is in the model's selection is selected across all its columns.
// ClearAndSelect drops any other row. The flag is up throughout, so takeViewSelection ignores the
// selectionChanged this causes.
void LogScreen::restoreViewSelection()
{
    syncingSelection_ = true;
    QItemSelection selected;
    const auto* model = table_->model();
    // Rows are counted on history_ but indexed on the proxy. The two agree because the proxy maps
    // rows one-to-one.
    for (int row = 0; row < history_->rowCount(); ++row)
        if (history_->selection().contains(history_->log(row).id()))
            selected.select(model->index(row, 0), model->index(row, HistoryModel::columnCount_ - 1));
    table_->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
    syncingSelection_ = false;
}

// selectedRows gives one index per row whose columns are all selected, which SelectRows behaviour
// ensures. Each index is mapped to its log's id, so duplicate rows collapse into the set.
LogScreen::Ids LogScreen::viewSelection() const
{
    Ids ids;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        ids.insert(history_->log(index.row()).id());
    return ids;
}

// Changes made while the flag is up come from the model side and are ignored. Otherwise the view's
// ids go to the model with the flag raised, so the model's selectionChanged does not restore the
// view over itself.
void LogScreen::takeViewSelection()
{
    if (syncingSelection_)
        return;
    syncingSelection_ = true;
    history_->selectShown(viewSelection());
    syncingSelection_ = false;
}

void LogScreen::copyAsTSV(const std::optional<Ids>& ids)
{
    // copyText returns an optional. When it is empty, nothing is put on the clipboard.
    if (const auto text = history_->copyText(ids))
        shell_.setClipboardText(*text);
}

// The menu always acts on the whole view selection, not only the row under the cursor. A click on
// empty space, or with no selection, opens no menu.
void LogScreen::showContextMenu(const QPoint& position)
{
    const Ids ids = table_->indexAt(position).isValid() ? viewSelection() : Ids{};
    if (ids.empty())
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // Deleted once it closes, so a menu is not left over for each right-click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(symbolIcon(QStringLiteral("doc.on.doc")),
                                    QStringLiteral("選択行をコピー (%1 件)(&C)").arg(ids.size()));
    // The ids are captured by value when the menu opens, so later selection changes do not alter
    // what this entry copies.
    connect(copy, &QAction::triggered, this, [this, ids] { copyAsTSV(ids); });
    // Positions from customContextMenuRequested and indexAt are both in viewport coordinates, so
    // the viewport is what maps the point to the screen.
    menu->popup(table_->viewport()->mapToGlobal(position));
}

// Returns at once when there is nothing to delete. Otherwise a window-modal box opens and the call
// returns without waiting.
void LogScreen::confirmDeleteAll()
{
    if (records_->rowCount() == 0)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("ログを全削除しますか？"),
                                QStringLiteral("ログを全削除しますか？"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("confirmClear"));
    box->setInformativeText(
        QStringLiteral("履歴ログ %1 件を全て削除します。実ファイルには影響しません。").arg(records_->rowCount()));
    box->setTextFormat(Qt::PlainText);
    QPushButton* remove = box->addButton(QStringLiteral("削除"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("delete"));
    // Only the delete button is connected, so cancelling or closing the box just frees it.
    box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(remove, &QPushButton::clicked, this, &LogScreen::deleteAllLogs);
    // open() does not block. deleteAllLogs runs later, from the button's clicked signal.
    box->open();
}

void LogScreen::deleteAllLogs()
{
    // deleteAll returns an optional failure message. When it is empty the deletion succeeded and
    // nothing is shown.
    const auto failure = records_->deleteAll();
    if (!failure)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("履歴ログ"),
                                QStringLiteral("履歴を削除できませんでした。"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("deleteFailed"));
    box->setTextFormat(Qt::PlainText);
    // The failure text is appended after "詳細: ", and plain-text format keeps it from being read as
    // markup.
    box->setInformativeText(QStringLiteral("詳細: ") + *failure);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

}  // namespace kelvane::ui
