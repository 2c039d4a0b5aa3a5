// SPDX-License-Identifier: MIT
#include "ui/main/BulkRunControls.h"

#include "operations/rows/FileStatusCache.h"
#include "operations/windows/MainWindowModel.h"
#include "ui/common/DisplayRowTreeModel.h"
#include "ui/common/RowTreeView.h"
#include "ui/common/SheetPresenter.h"
#include "ui/common/TableCells.h"
#include "ui/main/ActionCell.h"
#include "ui/main/BottomActionBar.h"
#include "operations/rows/BulkSelection.h"
#include "ui/sheets/OperationProgressSheet.h"
#include "ui/sheets/ProgressTexts.h"
#include "ui/main/RowWalks.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>

#include <set>

namespace kelvane::ui {

using operations::ActiveOperation;
using operations::DisplayRow;
using operations::MainWindowModel;
using operations::BulkSelection;
using operations::SelectionStatistics;

// Wires the table's action column, the bottom bar, the large-run confirmation and the progress
// sheet to the model. The object is parented to the window, so it lives as long as the window
// does.
BulkRunControls::BulkRunControls(MainWindowModel& model, RowTreeView& table, DisplayRowTreeModel& rows,
                                 SheetPresenter& sheets, QWidget* window, std::function<void()> openHistory)
    : QObject(window),
      model_(model),
      table_(table),
      rows_(rows),
      sheets_(sheets),
      window_(window),
      openHistory_(std::move(openHistory))
{
    const int actionColumn = static_cast<int>(MainColumn::action);
    // The delegate is parented to the table. Its clicks go straight to ActionCell::perform on the
    // model.
    auto* actions = new ActionCellDelegate(
        [this](RowAction action, const DisplayRow& row) { ActionCell::perform(model_, action, row); }, &table_);
    actions->takeKeysOf(&table_);
    table_.setItemDelegateForColumn(actionColumn, actions);

    bar_ = new BottomActionBar;
    connect(bar_, &BottomActionBar::selectAllRequested, this, &BulkRunControls::selectAllRows);
    connect(bar_, &BottomActionBar::compressRequested, this,
            [this] { startBulkOperation(ActiveOperation::Kind::compress); });
    connect(bar_, &BottomActionBar::decompressRequested, this,
            [this] { startBulkOperation(ActiveOperation::Kind::decompress); });
    // Clear goes straight to the table. The resulting selectionChanged then schedules the bar
    // update like any other selection change.
    connect(bar_, &BottomActionBar::clearRequested, &table_, &QAbstractItemView::clearSelection);

    // The bar follows the selection, the rows, the cache and the items, once per turn.
    barTimer_.setSingleShot(true);
    barTimer_.setInterval(0);
    connect(&barTimer_, &QTimer::timeout, this, &BulkRunControls::updateBar);
    // If the table has no selection model yet, selection changes are not followed here. Only the
    // other signals and explicit calls refresh the bar.
    if (table_.selectionModel())
        connect(table_.selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &BulkRunControls::scheduleBarUpdate);
    connect(&rows_, &QAbstractItemModel::modelReset, this, &BulkRunControls::scheduleBarUpdate);
    connect(&model_, &MainWindowModel::derivedRowsChanged, this, &BulkRunControls::scheduleBarUpdate);
    // Only a change in the derived rows can change which buttons the top-level rows need, so only
    // that signal widens the column.
    connect(&model_, &MainWindowModel::derivedRowsChanged, this, &BulkRunControls::widenActionColumn);
    connect(&model_, &MainWindowModel::itemsChanged, this, &BulkRunControls::scheduleBarUpdate);
    connect(&model_.cache(), &operations::FileStatusCache::versionChanged, this, &BulkRunControls::scheduleBarUpdate);

    connect(&model_, &MainWindowModel::pendingLargeOpChanged, this, &BulkRunControls::pendingLargeOpChanged);
    connect(&model_, &MainWindowModel::operationProgressChanged, this, &BulkRunControls::operationProgressChanged);
    // The bar is filled at once rather than on the next turn. A run that is already in progress
    // gets its sheet straight away.
    updateBar();
    if (model_.operationProgress())
        operationProgressChanged();
}

// --- the bottom bar -----------------------------------------------------------------

void BulkRunControls::scheduleBarUpdate()
{
    // A zero-interval single-shot timer merges bursts. Example: a selection change and a cache
    // version change in the same turn both land here, but updateBar runs once.
    if (!barTimer_.isActive())
        barTimer_.start();
}

namespace {

// The selected rows a bulk run may take: none of an item no live mount
// serves, where a run could only fail (its own row offers the mount).
std::vector<DisplayRow> runnableRows(const std::vector<DisplayRow>& shown, const std::set<operations::RowId>& selected)
{
    // The first pass collects the registered items whose rows are marked not served.
    std::set<operations::ItemId> unserved;
    for (const DisplayRow& row : shown)
        if (row.notServed && row.registeredItemID)
            unserved.insert(*row.registeredItemID);
    std::vector<DisplayRow> rows = RowWalks::selectedRows(shown, selected);
    if (!unserved.empty())
        std::erase_if(rows, [&](const DisplayRow& row) {
            // A child row belongs to its itemID. A top-level row belongs to its registeredItemID.
            // Rows with neither are always kept.
            const std::optional<operations::ItemId> item = row.id.isChild() ? std::optional(row.id.itemID) : row.registeredItemID;
            return item && unserved.contains(*item);
        });
    return rows;
}

}  // namespace

// Summarises the current selection for the bar. selectionCount counts every selected row, while
// the compress, decompress and oversized counts cover only runnable rows. Example: 3 rows are
// selected and one of them lies under an unserved item. The bar says "選択中: 3 件", but the button
// counts come from the other 2.
void BulkRunControls::updateBar()
{
    const std::vector<operations::RowId> ids = table_.selectedIds();
    const std::set<operations::RowId> selected(ids.begin(), ids.end());
    const SelectionStatistics counts = BulkSelection::statistics(runnableRows(model_.displayedRows(), selected),
                                                                 model_.folderAggregates(), model_.cache().entries());
    BottomActionBarValues values;
    values.selectionCount = static_cast<long long>(selected.size());
    values.compressableCount = counts.compressable;
    values.decompressableCount = counts.decompressable;
    values.oversizedSelectedCount = counts.oversized;
    values.currentReduction = model_.reductionStatistics().bytes;
    values.compressedFileCount = model_.reductionStatistics().count;
    values.unreadableFileCount = model_.reductionStatistics().unreadable;
    // Select-all is offered as long as any item is registered.
    values.canSelectAll = !model_.items().empty();
    bar_->setValues(values);
}

// Selects every displayed row by id. The explicit schedule merges with any update that
// selectionChanged also triggers.
void BulkRunControls::selectAllRows()
{
    std::vector<operations::RowId> ids;
    for (const DisplayRow& row : model_.displayedRows())
        ids.push_back(row.id);
    table_.selectIds(ids);
    scheduleBarUpdate();
}

// The selection is read again at click time rather than taken from the bar's figures. The model
// may start the run at once or hold it as a pending large run awaiting confirmation.
void BulkRunControls::startBulkOperation(ActiveOperation::Kind kind)
{
    const std::vector<operations::RowId> ids = table_.selectedIds();
    const std::set<operations::RowId> selected(ids.begin(), ids.end());
    model_.confirmOrStartOperation(kind, BulkSelection::candidates(kind, runnableRows(model_.displayedRows(), selected),
                                                                   model_.folderChildren(), model_.cache().entries()));
}

// Only top-level rows are measured, and the column only ever grows. Example: the buttons need 180
// and the section is 150, so it becomes 196. At 190 or more it is left alone.
void BulkRunControls::widenActionColumn()
{
    // Wide enough for the buttons of every top-level row.
    int needed = 0;
    for (int r = 0; r < rows_.rowCount(); ++r)
        needed = std::max(needed, ActionCell::widthFor(ActionCellDelegate::buttonsAt(
                                                           rows_.index(r, static_cast<int>(MainColumn::action))),
                                                       table_.font()));
    QHeaderView* header = table_.header();
    const int column = static_cast<int>(MainColumn::action);
    if (needed + 16 > header->sectionSize(column))
        header->resizeSection(column, needed + 16);
}

// --- the large-run confirmation ---------------------------------------------------------

void BulkRunControls::pendingLargeOpChanged()
{
    // Handles three cases: no request closes any box, the same request keeps its box, and a new
    // request replaces the box.
    const auto& pending = model_.pendingLargeOp();
    if (!pending) {
        alertFor_.reset();
        if (alert_)
            alert_->close();
        return;
    }
    if (alert_ && alertFor_ == pending->id)
        return;
    // Closing the old box fires its finished handler. That handler finds the model's pending id no
    // longer matches and so neither confirms nor dismisses.
    if (alert_) {
        alertFor_.reset();
        alert_->close();
    }
    alertFor_ = pending->id;
    auto* alert = new QMessageBox(QMessageBox::Question, QStringLiteral("大きいファイルの処理"),
                                  QStringLiteral("大きいファイルの処理"), QMessageBox::NoButton, window_);
    alert->setObjectName(QStringLiteral("largeOperationAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(
        ProgressTexts::largeOperationMessage(pending->kind, pending->candidates.size(), pending->totalBytes));
    QPushButton* go = alert->addButton(QStringLiteral("続行"), QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("continue"));
    QPushButton* cancel = alert->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    alert->setDefaultButton(go);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    const auto id = pending->id;
    // id is captured by value, so each box answers only the request it was opened for.
    connect(alert, &QMessageBox::finished, this, [this, alert, go, id] {
        // Only the answer to the request on screen counts.
        if (!model_.pendingLargeOp() || model_.pendingLargeOp()->id != id)
            return;
        alertFor_.reset();
        // Any ending other than clicking "続行", such as Escape or closing the box, dismisses the
        // request.
        if (alert->clickedButton() == go)
            model_.confirmPendingLargeOp();
        else
            model_.dismissPendingLargeOp();
    });
    alert_ = alert;
    // open() shows the box window-modal and returns at once. The answer arrives later through
    // finished.
    alert->open();
}

// --- the progress sheet ------------------------------------------------------------------

void BulkRunControls::operationProgressChanged()
{
    const auto& progress = model_.operationProgress();
    // Progress is compared by identity. When a different run's progress replaces it, or it is
    // cleared, the old sheet is dismissed before any new one is made.
    if (sheet_ && (!progress || sheet_->progress() != progress)) {
        sheet_->dismiss();
        sheet_ = nullptr;
    }
    if (!progress || sheet_)
        return;
    // The sheet is told whether a history opener exists.
    auto* sheet = new OperationProgressSheet(progress, static_cast<bool>(openHistory_), window_);
    connect(sheet, &OperationProgressSheet::closeRequested, this, [this, sheet] {
        // Progress is cleared only if this sheet's run is still the current one. A late close from
        // a replaced sheet therefore cannot clear a newer run.
        if (model_.operationProgress() == sheet->progress())
            model_.setOperationProgress(nullptr);
    });
    connect(sheet, &OperationProgressSheet::showLogRequested, this, [this, sheet] {
        if (model_.operationProgress() == sheet->progress())
            model_.setOperationProgress(nullptr);
        if (openHistory_)
            openHistory_();
    });
    sheet_ = sheet;
    // The sheet is handed to the presenter, which shows it over the window.
    sheets_.present(sheet);
}

}  // namespace kelvane::ui
