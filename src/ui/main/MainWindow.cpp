// SPDX-License-Identifier: MIT
#include "ui/main/MainWindow.h"

#include "display/RatioDisplayMode.h"
#include "operations/folders/AddItemsFlow.h"
#include "operations/folders/RegisteredItemsQuery.h"
#include "operations/windows/MainWindowModel.h"
#include "platform/qt/Settings.h"
#include "platform/qt/SettingsNotifier.h"
#include "ui/common/DisplayRowTreeModel.h"
#include "ui/common/FirstLaunchAbout.h"
#include "ui/common/ColumnWidths.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"
#include "ui/common/WindowGeometry.h"
#include "ui/common/MenuCommands.h"
#include "ui/common/RowTreeView.h"
#include "ui/common/Shell.h"
#include "ui/common/WindowKeys.h"
#include "ui/main/ActionCell.h"
#include "ui/main/BottomActionBar.h"
#include "ui/main/BulkRunControls.h"
#include "ui/sheets/CloudFolderWarningSheet.h"
#include "ui/main/FilterBar.h"
#include "ui/sheets/FolderRegistrationSheet.h"
#include "ui/main/RowWalks.h"
#include "ui/main/ScanActivityBar.h"
#include "ui/main/StatusDetailPopover.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane::ui {

using operations::ActiveOperation;
using operations::DisplayRow;
using operations::MainWindowModel;

namespace {

// The table's column arrangement (widths, order, hidden columns), as the
// header saves it.
constexpr platform::StringSetting mainTableColumns{"mainTableColumns", ""};

// Builds a placeholder page: the stretches above and below keep the picture, message and button
// centred vertically in whatever height the stacked widget gives it. The widgets end up owned by
// `screen` through its layout, including `button`, which is moved into it. The symbol name is also
// stored as a dynamic "symbol" property on the picture label. With `large`, the message font grows
// by 1.3, so a 13 pt font becomes 16.9 pt.
QWidget* makeScreen(const char16_t* symbol, int iconSize, const QString& text, bool large, QPushButton* button, int spacing)
{
    auto* screen = new QWidget;
    auto* column = new QVBoxLayout(screen);
    column->setSpacing(spacing);
    column->addStretch(1);
    auto* picture = new QLabel;
    picture->setPixmap(symbolPixmap(symbol, secondaryColor(picture->palette()), iconSize, 2.0));
    picture->setAlignment(Qt::AlignCenter);
    picture->setProperty("symbol", QString::fromUtf16(symbol));
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("message"));
    label->setAlignment(Qt::AlignCenter);
    setSecondaryText(label);
    if (large) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        label->setFont(font);
    }
    column->addWidget(picture);
    column->addWidget(label);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return screen;
}

}  // namespace

// Order matters here. The row model must exist before the table takes it. `buildToolBar` must run
// before `buildScreens`, whose clear button connects to `filterBar_`. `restoreColumns` needs the
// table and its model in place. The model's signals are connected before the window pulls the
// current state at the end, so no later change is missed between the two.
MainWindow::MainWindow(MainWindowModel& model, store::ModelContainer& container, Shell& shell,
                       const QString& versionLabel, MainWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      model_(model),
      container_(container),
      shell_(shell),
      hooks_(std::move(hooks)),
      settings_(std::make_unique<platform::Settings>()),
      sheets_(this)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kelvane — ") + versionLabel);
    setAcceptDrops(true);
    WindowGeometry::keep(this, "mainWindowGeometry", QSize(1100, 680));

    // The row model reads from the model's cache and is parented to this window. Its ratio wording
    // is read here once, then again whenever the setting changes or the window is activated.
    rowModel_ = new DisplayRowTreeModel(model_.cache(), this);
    rowModel_->setRatioMode(display::RatioDisplayMode::fromSettings(*settings_));
    // Created without a parent; it becomes a child of the stacked widget in `buildScreens`.
    table_ = new RowTreeView;
    table_->setRowModel(rowModel_);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &MainWindow::showContextMenu);
    connect(table_, &QAbstractItemView::clicked, this, &MainWindow::tableClicked);
    // The row's own buttons, from the keyboard: on the focused row.
    for (const RowAction kind : {RowAction::compress, RowAction::decompress}) {
        // Each key's action lives on the table with a widget-with-children context, so the key
        // only works while focus is inside the table. It acts on the current index, and
        // `runRowAction` checks that the row really offers that button, so the key does nothing on
        // rows without it. Mount has no key, so only these two kinds are bound.
        auto* key = new QAction(table_);
        key->setShortcut(rowActionKey(kind));
        key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        table_->addAction(key);
        connect(key, &QAction::triggered, this, [this, kind] { runRowAction(kind, table_->currentIndex()); });
    }
    installWindowKeys(this, EscapeKey::leftAlone, QuitKey::fromMenu);

    buildToolBar();
    buildScreens();
    restoreColumns();

    // Two entries run this window's own methods. The others hand the command straight to the
    // matching hook from `hooks_`.
    commands_ = new MenuCommandReceiver({{MenuCommand::openAddPanel, [this] { presentOpenPanel(); }},
                                         {MenuCommand::openWizard, hooks_.openWizard},
                                         {MenuCommand::openSearch, hooks_.openSearch},
                                         {MenuCommand::refreshAll, [this] { refreshAll(); }},
                                         {MenuCommand::openStorageStatus, hooks_.openStorageStatus},
                                         {MenuCommand::openLogScreen, hooks_.openLogScreen},
                                         {MenuCommand::openAbout, hooks_.openAbout}},
                                        this);

    // The add flow reports a pending cloud-folder warning or a folder that needs registering
    // through these two signals. Each is answered with a sheet below.
    adding_ = new operations::AddItemsFlow(model_, this);
    connect(adding_, &operations::AddItemsFlow::pendingCloudWarningChanged, this, &MainWindow::cloudWarningChanged);
    connect(adding_, &operations::AddItemsFlow::folderToRegisterChanged, this, &MainWindow::folderToRegisterChanged);

    // Each model signal only says that something changed. The matching slot reads the fresh value
    // back from `model_`.
    connect(&model_, &MainWindowModel::itemsChanged, this, &MainWindow::itemsChanged);
    connect(&model_, &MainWindowModel::derivedRowsChanged, this, &MainWindow::derivedRowsChanged);
    connect(&model_, &MainWindowModel::scanActivityChanged, this, &MainWindow::scanActivityChanged);
    connect(&model_, &MainWindowModel::errorMessageChanged, this, &MainWindow::errorMessageChanged);
    connect(&model_, &MainWindowModel::noticeChanged, this, &MainWindow::noticeChanged);
    // The settings window changes the ratio wording and the reminder while this window is open.
    connect(&platform::SettingsNotifier::instance(), &platform::SettingsNotifier::changed, this,
            [this](const QString& key) {
                namespace keys = platform::settings_keys;
                // Both branches test the key name, so one notification can only match one of them.
                // The reminder is rescheduled only when the hook is set, and it is given the
                // current number of registered items.
                if (key == QLatin1String(keys::ratioDisplayMode.name))
                    rowModel_->setRatioMode(display::RatioDisplayMode::fromSettings(*settings_));
                if (key == QLatin1String(keys::weeklyReminderEnabled.name) && hooks_.rescheduleReminder)
                    hooks_.rescheduleReminder(settings_->value(keys::weeklyReminderEnabled),
                                              static_cast<std::int64_t>(model_.items().size()));
            });

    // Rows that come into view without any state are inspected, a batch per
    // turn of the event loop.
    inspectTimer_.setSingleShot(true);
    // A single-shot, zero-interval timer merges every reset, data change, expansion and scroll
    // that arrives in one turn into one call to `inspectVisibleRows`. `scheduleVisibleInspection`
    // never restarts a running timer.
    inspectTimer_.setInterval(0);
    connect(&inspectTimer_, &QTimer::timeout, this, &MainWindow::inspectVisibleRows);
    connect(rowModel_, &QAbstractItemModel::modelReset, this, &MainWindow::scheduleVisibleInspection);
    connect(rowModel_, &QAbstractItemModel::dataChanged, this, &MainWindow::scheduleVisibleInspection);
    connect(table_, &QTreeView::expanded, this, &MainWindow::scheduleVisibleInspection);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MainWindow::scheduleVisibleInspection);

    query_ = new operations::RegisteredItemsQuery(container_, model_, this);
    // The connections above only report later changes, so the current items, any rows already
    // derived and the right screen are pulled once here.
    itemsChanged();
    if (model_.hasDerivedRows())
        derivedRowsChanged();
    updateScreen();
}

// A load still running is cancelled. Its finish callback also checks a QPointer, in case it still
// runs after the window is gone.
MainWindow::~MainWindow()
{
    if (itemsLoad_)
        itemsLoad_->cancel();
}

// Ctrl+Shift+C compresses and Ctrl+Shift+D decompresses. Mount gets an empty sequence, so its
// context-menu entry shows no key.
QKeySequence MainWindow::rowActionKey(RowAction action)
{
    switch (action) {
    case RowAction::compress: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
    case RowAction::decompress: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    case RowAction::mount: break;
    }
    return {};
}

// --- layout -------------------------------------------------------------------

void MainWindow::buildToolBar()
{
    // The tool bar cannot be moved, floated or hidden: its toggle action is made invisible, so it
    // is not offered in the window's own context menu.
    auto* bar = addToolBar(QStringLiteral("ツールバー"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->toggleViewAction()->setVisible(false);

    // Created here, before `buildScreens`, which connects the no-match screen's clear button to
    // it.
    filterBar_ = new FilterBar(model_);
    bar->addWidget(filterBar_);
    // An expanding blank widget pushes the buttons and the search field after it to the right end
    // of the bar.
    auto* spring = new QWidget;
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spring);

    auto addButton = [&](const QString& name, const char16_t* symbol, const QString& help, std::function<void()> action) {
        // A button whose action is empty is never added. So the wizard and search buttons only
        // appear when their hooks are set.
        if (!action)
            return;
        QAction* a = bar->addAction(symbolIcon(symbol), name);
        a->setToolTip(help);
        a->setObjectName(name);
        // A tool bar's buttons take no focus by default; Tab reaches these.
        if (QWidget* button = bar->widgetForAction(a))
            button->setFocusPolicy(Qt::TabFocus);
        // The action is moved into the slot, which owns it from then on.
        connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
    };
    addButton(QStringLiteral("追加"), u"plus", QStringLiteral("ファイル / フォルダを登録（Ctrl+O）"),
              [this] { presentOpenPanel(); });
    addButton(QStringLiteral("ウィザード"), u"wand.and.stars", QStringLiteral("おすすめのフォルダから登録（Ctrl+Shift+W）"),
              hooks_.openWizard);
    bar->addSeparator();
    addButton(QStringLiteral("検索"), u"magnifyingglass", QStringLiteral("条件でファイルを発掘して登録（Ctrl+F）"),
              hooks_.openSearch);
    addButton(QStringLiteral("更新"), u"arrow.clockwise", QStringLiteral("全項目を再スキャン（Ctrl+R）"),
              [this] { refreshAll(); });

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(QStringLiteral("名前で検索"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(200);
    bar->addWidget(search_);
    // Each edit sends the text to the model as a UTF-8 std::string, via QString::toStdString.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSearchQuery(text.toStdString()); });
    // Clearing the filters also clears the field.
    connect(&model_, &MainWindowModel::filtersChanged, this, [this] {
        const QString query = QString::fromStdString(model_.searchQuery());
        // Compared first because `setText` emits `textChanged`, which would push the same query
        // back into the model again.
        if (search_->text() != query)
            search_->setText(query);
    });
}

void MainWindow::buildScreens()
{
    auto* choose = new QPushButton(QStringLiteral("ファイル / フォルダを選択…"));
    choose->setObjectName(QStringLiteral("chooseItems"));
    // The default button, so Return triggers it on the start screen.
    choose->setDefault(true);
    connect(choose, &QPushButton::clicked, this, &MainWindow::presentOpenPanel);
    // The start screen uses a 64 px picture, the larger message and 16 px spacing. The no-match
    // screen below uses 48 px, normal text and 12 px spacing.
    startScreen_ = makeScreen(u"doc.text.magnifyingglass", 64, QStringLiteral("ファイル / フォルダをドラッグして追加"), true, choose, 16);
    startScreen_->setObjectName(QStringLiteral("startScreen"));

    auto* clear = new QPushButton(QStringLiteral("フィルタをクリア"));
    clear->setObjectName(QStringLiteral("clearFilters"));
    connect(clear, &QPushButton::clicked, filterBar_, &FilterBar::clearAllFilters);
    noMatchScreen_ = makeScreen(u"line.3.horizontal.decrease.circle", 48, QStringLiteral("該当する登録項目がありません"), false, clear, 12);
    noMatchScreen_->setObjectName(QStringLiteral("noMatchScreen"));

    // `updateScreen` picks a page by widget, not by index, so the order pages are added in only
    // fixes their indexes.
    screens_ = new QStackedWidget;
    screens_->addWidget(startScreen_);
    screens_->addWidget(noMatchScreen_);
    screens_->addWidget(table_);

    scanBar_ = new ScanActivityBar;
    // Hidden until `scanActivityChanged` reports a running scan.
    scanBar_->hide();

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(screens_, 1);
    column->addWidget(scanBar_);
    // The bulk-run controls work on the same table, row model and sheet presenter. Their bar sits
    // under the scan bar at the bottom of the window.
    bulkRuns_ = new BulkRunControls(model_, *table_, *rowModel_, sheets_, this, hooks_.openLogScreen);
    column->addWidget(bulkRuns_->bar());
    setCentralWidget(central);
}

QWidget* MainWindow::currentScreen() const { return screens_->currentWidget(); }

void MainWindow::updateScreen()
{
    // The start screen is shown when nothing is registered. The no-match screen is shown only once
    // derived rows exist and none pass the filters; until then the table is shown. For example, 3
    // items with every row filtered out give the no-match screen. 3 items whose rows are not
    // derived yet give the table.
    if (model_.items().empty())
        screens_->setCurrentWidget(startScreen_);
    else if (model_.hasDerivedRows() && model_.displayedRows().empty())
        screens_->setCurrentWidget(noMatchScreen_);
    else
        screens_->setCurrentWidget(table_);
}

// --- columns --------------------------------------------------------------------

void MainWindow::restoreColumns()
{
    // Defaults are laid down first, then the saved header state overrides them. The name and
    // action columns are then forced visible and the sort is reset. Last, `ColumnWidths` takes
    // over the bounds. `saveColumns` does nothing while `restoringColumns_` is set.
    QHeaderView* header = table_->header();
    restoringColumns_ = true;
    std::vector<ColumnWidth> bounds;
    for (int c = 0; c < mainColumnCount; ++c) {
        const auto column = static_cast<MainColumn>(c);
        // The action column's bounds depend on the table font, because they come from
        // `ActionCell`. Every other column takes its minimum, ideal and maximum from `TableCells`.
        bounds.push_back(column == MainColumn::action
                             ? ActionCell::columnBounds(table_->font())
                             : ColumnWidth{TableCells::minimumWidth(column), TableCells::idealWidth(column),
                                           TableCells::maximumWidth(column)});
        header->resizeSection(c, bounds.back().ideal);
        header->setSectionHidden(c, TableCells::hiddenByDefault(column));
    }
    header->setMinimumSectionSize(40);
    // The state is stored as Base64 text. An empty or missing setting decodes to an empty array,
    // which leaves the defaults above in place.
    const QByteArray saved = QByteArray::fromBase64(settings_->value(mainTableColumns).toLatin1());
    if (!saved.isEmpty())
        header->restoreState(saved);
    // These two columns stay visible even if an older saved state hid them.
    for (const MainColumn fixed : {MainColumn::name, MainColumn::action})
        header->setSectionHidden(static_cast<int>(fixed), false);
    // The sort order is not kept: every window starts by name, ascending.
    header->setSortIndicator(static_cast<int>(MainColumn::name), Qt::AscendingOrder);
    columnWidths_ = ColumnWidths::apply(header, std::move(bounds), true);
    restoringColumns_ = false;

    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &MainWindow::showHeaderMenu);
    // Only what the user arranges is kept, not the widths fitted to the window.
    connect(columnWidths_, &ColumnWidths::resizedByUser, this, &MainWindow::saveColumns);
    // A column moved by the user is saved at once. The sort indicator is never saved.
    connect(header, &QHeaderView::sectionMoved, this, &MainWindow::saveColumns);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &MainWindow::applySortIndicator);
}

void MainWindow::saveColumns()
{
    if (restoringColumns_)
        return;
    // Saves the state from `ColumnWidths`, not the raw header, as Base64 Latin-1 text under the
    // same key that `restoreColumns` reads.
    settings_->setValue(mainTableColumns, QString::fromLatin1(columnWidths_->saveState().toBase64()));
}

void MainWindow::showHeaderMenu(const QPoint& at)
{
    QHeaderView* header = table_->header();
    QMenu menu(this);
    // Every column but the action column gets a check item showing whether it is visible. A column
    // that cannot be hidden is listed but disabled.
    for (int c = 0; c < mainColumnCount; ++c) {
        const auto column = static_cast<MainColumn>(c);
        if (column == MainColumn::action)
            continue;
        QAction* action = menu.addAction(TableCells::columnTitle(column));
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(c));
        action->setEnabled(TableCells::canHide(column));
        connect(action, &QAction::toggled, this, [this, column](bool shown) { setColumnShown(column, shown); });
    }
    // `exec` blocks until the menu closes. The menu lives on the stack, so it and its actions are
    // gone when this returns.
    menu.exec(header->mapToGlobal(at));
}

void MainWindow::setColumnShown(MainColumn column, bool shown)
{
    // Checked again here, since this is the only place a column is hidden or shown.
    if (!TableCells::canHide(column))
        return;
    table_->header()->setSectionHidden(static_cast<int>(column), !shown);
    // The remaining columns are refitted to the new visible set before the arrangement is saved.
    columnWidths_->refit();
    saveColumns();
}

void MainWindow::applySortIndicator(int section, Qt::SortOrder order)
{
    const auto column = static_cast<MainColumn>(section);
    // Clicking a column that cannot be sorted must not change the order. The indicator is put back
    // on the model's first sort key: the key value is used as the section number, falling back to
    // section 0 with no sort. The header's signals are blocked, so this slot is not entered again.
    // For example, with the model sorted by key 2 in reverse, the indicator returns to section 2,
    // descending.
    if (!TableCells::sortable(column)) {
        // Not sortable: the indicator goes back to the current sort.
        const auto& current = model_.sortOrder();
        const int back = current.empty() ? 0 : static_cast<int>(current.front().key);
        const Qt::SortOrder backOrder = !current.empty() && current.front().order ==
                                                                  operations::DisplayRowComparator::Order::reverse
                                            ? Qt::DescendingOrder
                                            : Qt::AscendingOrder;
        QSignalBlocker block(table_->header());
        table_->header()->setSortIndicator(back, backOrder);
        return;
    }
    // The columns up to "最終更新" are in the order of the sort keys.
    model_.setSortOrder({{static_cast<operations::DisplayRowComparator::Key>(section),
                          order == Qt::AscendingOrder ? operations::DisplayRowComparator::Order::forward
                                                      : operations::DisplayRowComparator::Order::reverse}});
}

// --- state from the model -----------------------------------------------------------

void MainWindow::itemsChanged()
{
    // The screen is updated first. A task handle comes back only when the model actually starts a
    // reload; otherwise nothing more happens.
    updateScreen();
    const std::optional<operations::TaskHandle> load = model_.reloadIfItemsChanged();
    if (!load)
        return;
    itemsLoad_ = *load;
    // The callback may run after the window is destroyed, so it goes through a QPointer. It
    // reports the loaded item count to the optional `itemsLoaded` hook.
    itemsLoad_->onFinished([self = QPointer<MainWindow>(this)] {
        if (self && self->hooks_.itemsLoaded)
            self->hooks_.itemsLoaded(static_cast<int>(self->model_.items().size()));
    });
}

void MainWindow::derivedRowsChanged()
{
    // The row model gets the filtered, sorted rows before `updateScreen` decides between the table
    // and the no-match screen.
    rowModel_->setRows(model_.displayedRows());
    updateScreen();
}

void MainWindow::scanActivityChanged()
{
    scanBar_->setActivity(model_.scanActivity());
    // The bar is visible only while the model reports an activity; a null activity hides it.
    scanBar_->setVisible(model_.scanActivity() != nullptr);
}

void MainWindow::errorMessageChanged()
{
    // Closing the alert clears the model's error. That path only changes the model.
    showInAlert(errorAlert_, model_.errorMessage(), QStringLiteral("エラー"), QStringLiteral("errorAlert"),
                [this] { model_.setErrorMessage(std::nullopt); });
}

void MainWindow::noticeChanged()
{
    // The item was registered: no failure of what the user asked, so not
    // titled as an error; what it cannot get yet is said in the text.
    showInAlert(noticeAlert_, model_.notice(), QStringLiteral("登録しました"), QStringLiteral("noticeAlert"),
                [this] { model_.setNotice(std::nullopt); });
}

// Shows `text` in `alert`, made (titled `title`, named `name`) for the first
// text and kept for the next ones, or closes it when there is no text;
// `dismissed` runs once the user closes it.
void MainWindow::showInAlert(QPointer<QMessageBox>& alert, const std::optional<std::string>& text, const QString& title,
                             const QString& name, std::function<void()> dismissed)
{
    // Three cases. Without text, an open alert is closed. An alert that is already open just gets
    // the new text, and keeps its title. Otherwise a new window-modal alert is made. Because of
    // WA_DeleteOnClose, the QPointer becomes null once the alert is deleted, so the next text
    // makes a fresh one.
    if (!text) {
        if (alert)
            alert->close();
        return;
    }
    if (alert) {
        alert->setText(QString::fromStdString(*text));
        return;
    }
    alert = new QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::Ok, this);
    alert->setObjectName(name);
    // Plain text, so markup-like characters in a model message are shown as they are.
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, std::move(dismissed));
    alert->setText(QString::fromStdString(*text));
    // `open` returns at once; the answer arrives through `finished`, which runs `dismissed`.
    alert->open();
}

// --- adding items -----------------------------------------------------------------

void MainWindow::presentOpenPanel()
{
    // The picker answers later through the callback. The QPointer keeps a window destroyed
    // meanwhile from being used.
    shell_.pickFilesAndFolders(this, QStringLiteral("登録するファイル / フォルダを選択"),
                               [self = QPointer<MainWindow>(this)](Shell::Paths paths) {
                                   if (self)
                                       self->handleSelectedURLs(paths);
                               });
}

// Paths from the picker and from drops both end up here and go to the add flow.
void MainWindow::handleSelectedURLs(const std::vector<std::filesystem::path>& urls) { adding_->handleSelectedURLs(urls); }

void MainWindow::cloudWarningChanged()
{
    const auto& warning = adding_->pendingCloudWarning();
    // The signal also fires when the warning is cleared. No sheet is shown then.
    if (!warning)
        return;
    auto* sheet = new CloudFolderWarningSheet(warning->url, warning->service, this);
    // The warning's id is captured so that a sheet answered after the warning was replaced or
    // cleared has no effect.
    const auto id = warning->id;
    sheets_.present(sheet, [this, sheet, id] {
        // Only the answer to the warning on screen counts.
        if (!adding_->pendingCloudWarning() || adding_->pendingCloudWarning()->id != id)
            return;
        if (sheet->result() == QDialog::Accepted)
            adding_->continueAfterCloudWarning();
        else
            adding_->cancelCloudWarning();
    });
}

void MainWindow::folderToRegisterChanged()
{
    const auto& folder = adding_->folderToRegister();
    if (!folder)
        return;
    auto* sheet = new FolderRegistrationSheet(*folder, model_.modelContext(), this);
    // The folder registration is finished when the sheet closes, whatever its result.
    sheets_.present(sheet, [this] { adding_->finishFolderRegistration(); });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags carrying URLs are accepted, so other drags show as refused.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Accepting only on enter is not enough: the move event must accept too, or the drop is
    // refused over the window.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::filesystem::path> urls;
    // Only local-file URLs are kept, converted through UTF-8 paths. Others are dropped without
    // notice, so the list handed on may be empty.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            urls.emplace_back(url.toLocalFile().toStdString());
    // Accepted even when nothing usable came with it.
    event->acceptProposedAction();
    handleSelectedURLs(urls);
}

// --- refreshing -------------------------------------------------------------------

void MainWindow::refreshAll() { model_.refreshAll(); }

void MainWindow::refreshSelection(const std::set<operations::RowId>& ids)
{
    // `RowWalks` turns the selected ids into the rows to refresh. The model is only called when at
    // least one row results.
    std::vector<DisplayRow> targets = RowWalks::refreshTargets(model_.displayedRows(), ids);
    if (!targets.empty())
        model_.refreshSelection(targets);
}

void MainWindow::scheduleVisibleInspection()
{
    // Starts the zero-interval timer only when it is idle, so repeated triggers lead to one
    // inspection.
    if (!inspectTimer_.isActive())
        inspectTimer_.start();
}

void MainWindow::inspectVisibleRows()
{
    // Does nothing unless the table is the current page and visible. The timer can fire after a
    // switch to the start or no-match screen.
    if (screens_->currentWidget() != table_ || !table_->isVisible())
        return;
    std::vector<DisplayRow> rows;
    const int bottom = table_->viewport()->height();
    // Walks from the row under the viewport's top-left corner down through `indexBelow`, which
    // includes the children of expanded rows. It stops at the first row whose top lies below the
    // viewport. With a 400 px viewport and 20 px rows, about 21 rows are collected.
    for (QModelIndex index = table_->indexAt(QPoint(1, 1)); index.isValid(); index = table_->indexBelow(index)) {
        if (table_->visualRect(index).top() > bottom)
            break;
        // Also the files of a folder whose own inspection has not reached
        // them yet; an item whose bookmark did not resolve is then shown as
        // missing rather than spinning for ever.
        if (const DisplayRow* row = rowModel_->row(index))
            rows.push_back(*row);
    }
    // All visible rows are passed as copies. The model decides which of them still lack state.
    model_.inspectUninspected(std::move(rows));
}

// --- the table's actions ---------------------------------------------------------------

void MainWindow::removeSelectedRegistrations(const std::set<operations::RowId>& ids)
{
    // Only a registered row names an item; a folder's files are not registrations.
    std::vector<operations::ItemId> items;
    // `RowWalks` gives the selected rows. Rows without a registered item id are skipped.
    for (const DisplayRow& row : RowWalks::selectedRows(model_.displayedRows(), ids))
        if (row.registeredItemID)
            items.push_back(*row.registeredItemID);
    model_.removeRegistrations(items);
    // The selection is cleared after removal, so it does not carry over to rows that move into
    // place.
    table_->clearSelection();
}

void MainWindow::openItems(const std::vector<std::filesystem::path>& urls)
{
    // Each path is opened separately through the shell.
    for (const auto& url : urls)
        shell_.openFile(url);
}

void MainWindow::revealItems(const std::vector<std::filesystem::path>& urls)
{
    // Unresolved paths are left out. The file manager is only called when at least one real path
    // remains.
    std::vector<std::filesystem::path> onDisk;
    for (const auto& url : urls)
        if (!RowWalks::isUnresolved(url))
            onDisk.push_back(url);
    if (!onDisk.empty())
        shell_.showInFileManager(onDisk);
}

void MainWindow::runRowAction(RowAction action, const QModelIndex& index)
{
    // An index with no row, such as an invalid one, does nothing.
    const DisplayRow* row = rowModel_->row(index);
    if (!row)
        return;
    // The buttons are worked out again from the row, its entry and its parent row. The action only
    // runs when that row offers it, so a key press or a stale menu entry cannot run an action the
    // row lacks.
    const auto buttons = ActionCell::buttons(*row, rowModel_->entry(*row), rowModel_->row(index.parent()));
    if (std::any_of(buttons.begin(), buttons.end(), [action](const ActionButton& b) { return b.kind == action; }))
        ActionCell::perform(model_, action, DisplayRow(*row));
}

QMenu* MainWindow::makeContextMenu(const std::set<operations::RowId>& ids)
{
    // Returns null for an empty selection; the caller shows nothing then.
    if (ids.empty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowContextMenu"));
    // Deleted on close, because the menu is shown with `popup` and outlives the call that made it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    // One row: its "操作" buttons first, with the keys that run them.
    if (ids.size() == 1) {
        // Only a single selected row gets its action buttons in the menu. The lookup is by id at
        // column 0.
        const QModelIndex index = rowModel_->indexOfId(*ids.begin(), 0);
        if (const DisplayRow* row = rowModel_->row(index)) {
            const auto buttons = ActionCell::buttons(*row, rowModel_->entry(*row), rowModel_->row(index.parent()));
            for (const ActionButton& button : buttons) {
                // Any kind other than compress or decompress is taken as mount, with the (&M)
                // mnemonic.
                const auto [mnemonic, name] = button.kind == RowAction::compress     ? std::pair{"(&C)", "rowCompress"}
                                              : button.kind == RowAction::decompress ? std::pair{"(&U)", "rowDecompress"}
                                                                                     : std::pair{"(&M)", "rowMount"};
                QAction* action = menu->addAction(button.title + QString::fromLatin1(mnemonic));
                action->setObjectName(QString::fromLatin1(name));
                action->setToolTip(button.toolTip);
                action->setShortcut(rowActionKey(button.kind));
                action->setShortcutVisibleInContextMenu(true);
                // Only the row id is captured. The index is looked up again when the entry is
                // chosen, so a row that moved is still found, and one that is gone does nothing.
                connect(action, &QAction::triggered, this,
                        [this, kind = button.kind, id = row->id] { runRowAction(kind, rowModel_->indexOfId(id, 0)); });
            }
            if (!buttons.empty())
                menu->addSeparator();
        }
    }
    const std::vector<std::filesystem::path> urls = RowWalks::selectedURLs(model_.displayedRows(), ids);
    // Open and reveal appear only when the selection yields paths. Asking the local AI also needs
    // the hook and exactly one path.
    if (!urls.empty()) {
        QAction* open = menu->addAction(symbolIcon(u"arrow.up.forward.app"), QStringLiteral("開く(&O)"));
        open->setObjectName(QStringLiteral("openItems"));
        connect(open, &QAction::triggered, this, [this, urls] { openItems(urls); });
        QAction* reveal = menu->addAction(symbolIcon(u"folder"), QStringLiteral("ファイルマネージャで表示(&F)"));
        reveal->setObjectName(QStringLiteral("revealItems"));
        connect(reveal, &QAction::triggered, this, [this, urls] { revealItems(urls); });
        if (hooks_.askAbout && urls.size() == 1) {
            QAction* ask = menu->addAction(QStringLiteral("ローカル AI に聞く(&A)"));
            ask->setObjectName(QStringLiteral("askAbout"));
            connect(ask, &QAction::triggered, this, [this, url = urls.front()] { hooks_.askAbout(url); });
        }
        menu->addSeparator();
    }
    // Refresh and removal are always offered, even when no path came out of the selection.
    QAction* refresh = menu->addAction(symbolIcon(u"arrow.clockwise"), QStringLiteral("最新の状態を取得(&R)"));
    refresh->setObjectName(QStringLiteral("refreshSelection"));
    refresh->setToolTip(QStringLiteral("選択した項目を再 inspect します。フォルダの場合は配下を再列挙して状態を更新します。"));
    connect(refresh, &QAction::triggered, this, [this, ids] { refreshSelection(ids); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("登録から削除(&D)"));
    remove->setObjectName(QStringLiteral("removeRegistrations"));
    connect(remove, &QAction::triggered, this, [this, ids] { removeSelectedRegistrations(ids); });
    return menu;
}

void MainWindow::showContextMenu(const QPoint& at)
{
    // A right-click outside any row shows no menu.
    const QModelIndex clicked = table_->indexAt(at);
    const DisplayRow* row = rowModel_->row(clicked);
    if (!row)
        return;
    std::set<operations::RowId> ids;
    const std::vector<operations::RowId> selected = table_->selectedIds();
    // Right-clicking inside the selection acts on all of it. Right-clicking elsewhere acts on just
    // that row, and the selection is left as it was.
    if (std::find(selected.begin(), selected.end(), row->id) != selected.end())
        ids.insert(selected.begin(), selected.end());
    else
        ids.insert(row->id);
    if (QMenu* menu = makeContextMenu(ids))
        menu->popup(table_->viewport()->mapToGlobal(at));
}

void MainWindow::tableClicked(const QModelIndex& index)
{
    // Only a click in the status column opens the detail popover.
    if (static_cast<MainColumn>(index.column()) != MainColumn::status)
        return;
    if (const DisplayRow* row = rowModel_->row(index))
        showStatusDetail(row->id);
}

void MainWindow::showStatusDetail(const operations::RowId& rowId)
{
    // Looked up by id at the status column, so the popover is anchored to that cell.
    const QModelIndex index = rowModel_->indexOfId(rowId, static_cast<int>(MainColumn::status));
    const DisplayRow* row = rowModel_->row(index);
    if (!row)
        return;
    const auto detail = TableCells::statusDetail(*row, rowModel_->entry(*row), model_.mountRefusal(*row));
    // A row with nothing to explain gets no popover.
    if (!detail)
        return;
    // Only one popover is open at a time. An earlier one is closed first.
    if (popover_)
        popover_->close();
    // The row is copied, so the callbacks act on this snapshot even after the row model changes.
    const DisplayRow target = *row;
    auto* popover = new StatusDetailPopover(
        *detail, target.url, [this, url = target.url] { revealItems({url}); },
        [this, target, kind = detail->kind] {
            // An unserved item is served again. Any other detail kind retries the inspection.
            if (kind == StatusDetail::Kind::unserved)
                model_.serveAgain(target);
            else
                model_.retryInspection(target);
        },
        this);
    popover_ = popover;
    // Scrolled first, so the rectangle the popover is placed against is in view.
    table_->scrollTo(index);
    popover->showAt(table_->viewport(), table_->visualRect(index));
}

// --- window events ---------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Every show schedules an inspection, since rows may have come into view while the window was
    // hidden.
    scheduleVisibleInspection();
    // Pruning the logs and the first-launch About only happen on the first show.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    model_.pruneLogs();
    // The first launch opens About once, when there is an About to open.
    if (hooks_.openAbout && takeFirstLaunchAbout(*settings_))
        hooks_.openAbout();
}

void MainWindow::changeEvent(QEvent* event)
{
    // The ratio wording is a setting the settings window may have changed.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        rowModel_->setRatioMode(display::RatioDisplayMode::fromSettings(*settings_));
    // The base class still gets every change event, whether or not the ratio mode was reread.
    QMainWindow::changeEvent(event);
}

}  // namespace kelvane::ui
