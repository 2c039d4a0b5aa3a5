// SPDX-License-Identifier: MIT
#include "ui/sheets/SearchSheet.h"

#include "ui/common/ColumnWidths.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include "operations/sheets/AskAIModel.h"
#include "operations/sheets/SearchSheetModel.h"
#include "ui/common/Shell.h"
#include "ui/common/VisibleName.h"
#include "ui/common/WindowKeys.h"
#include "ui/sheets/AskAISheet.h"
#include "ui/sheets/SearchResultsTableModel.h"
#include "ui/sheets/SheetWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane::ui::sheets {

using operations::SearchSheetModel;

namespace {

// Indices of the pages in resultArea_. buildResultArea inserts the pages in this same order, so
// each value is its page's index, and showSearchState switches pages by these values.
enum Page { searchingPage, errorPage, emptyPage, tablePage, notSearchedPage };

// Adds one item per enum value, with the model's label as text and the enum's integer as item
// data. showForm finds the current item by that data and the activated handlers cast it back, so
// combo and model are linked by the value, not by the row.
template <class Enum>
void fillCombo(QComboBox* combo, std::initializer_list<Enum> values)
{
    for (Enum value : values)
        combo->addItem(SearchSheetModel::label(value), static_cast<int>(value));
}

// A narrow, right-aligned field for a megabyte figure. The given name becomes its object name.
QLineEdit* sizeField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setFixedWidth(60);
    field->setAlignment(Qt::AlignRight);
    return field;
}

// An arrow tool button whose click runs onClick with parent as context object, so the connection
// ends when parent is destroyed.
template <class OnClick>
QToolButton* stepButton(Qt::ArrowType arrow, const QString& name, const QString& toolTip, QWidget* parent,
                        OnClick onClick)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAccessibleName(name);
    button->setToolTip(toolTip);
    QObject::connect(button, &QToolButton::clicked, parent, onClick);
    return button;
}

// Packs the widgets left to right in a margin-free box with a trailing stretch, so they keep their
// own widths and any spare width collects on the right.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets, int spacing = 8)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch(1);
    return box;
}

}  // namespace

// Builds the sheet from top to bottom: button bar, form, result stack, then footer. results_ must
// exist before buildResultArea, which hands it to the table and to SelectionLink. The three show
// calls at the end load the controls from the model's current state, because the model's signals
// report only later changes.
SearchSheet::SearchSheet(std::unique_ptr<SearchSheetModel> model, Shell& shell, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), shell_(shell)
{
    setUpSheet(this, QStringLiteral("検索"), {600, 480}, {880, 660});
    results_ = new SearchResultsTableModel(*model_, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* close = sheetButton(QStringLiteral("閉じる"), this, "closeButton");
    search_ = sheetButton(QStringLiteral("検索"), this, "searchButton", symbolIcon(u"magnifyingglass"));
    outer->addLayout(spreadRow({close}, {search_}, {12, 8, 12, 8}));
    outer->addWidget(horizontalDivider(this));
    outer->addWidget(buildForm());
    outer->addWidget(horizontalDivider(this));
    outer->addWidget(buildResultArea(), 1);
    outer->addWidget(horizontalDivider(this));
    counts_ = plainLabel({}, this);
    counts_->setObjectName("counts");
    setSecondaryText(counts_);
    register_ = sheetButton({}, this, "registerButton", symbolIcon(u"plus.circle.fill"));
    outer->addLayout(spreadRow({counts_}, {register_}, {20, 12, 20, 12}, 12));

    // Close rejects, while the model's closeRequested accepts. Both paths reach done, which stops
    // a running search and closes child windows.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Search and register act on the model only. The view changes afterwards through the signals
    // wired in connectModel.
    connect(search_, &QPushButton::clicked, model_.get(), &SearchSheetModel::startSearch);
    connect(register_, &QPushButton::clicked, model_.get(), &SearchSheetModel::registerSelection);
    connectModel();
    showForm();
    showSearchState();
    showFooter();
}

SearchSheet::~SearchSheet() = default;

void SearchSheet::connectModel()
{
    connect(model_.get(), &SearchSheetModel::formChanged, this, &SearchSheet::showForm);
    // When a search ends, the table is reloaded once with the final results.
    connect(model_.get(), &SearchSheetModel::searchStateChanged, this, [this] {
        showSearchState();
        if (!model_->isSearching())
            refreshTable();
    });
    connect(model_.get(), &SearchSheetModel::resultsChanged, this, [this] {
        // While searching only the counts move; the table follows at the end.
        if (!model_->isSearching())
            refreshTable();
        // This runs during a search as well, so the searching page's text follows the scanned and
        // matched counts. The table is refreshed before the page switch, so the table page never
        // appears with stale rows.
        showSearchState();
        showFooter();
    });
    connect(model_.get(), &SearchSheetModel::resultsSortOrderChanged, this, &SearchSheet::refreshTable);
    // The model's selection is pushed onto the table rows first, then the footer's count and
    // register button are redone.
    connect(model_.get(), &SearchSheetModel::selectionChanged, this, [this] {
        selectionLink_->showSelection();
        showFooter();
    });
    connect(model_.get(), &SearchSheetModel::registrationSummaryChanged, this, &SearchSheet::showRegistrationSummary);
    // accept also goes through done, so closing at the model's request cancels a search too.
    connect(model_.get(), &SearchSheetModel::closeRequested, this, &QDialog::accept);
}

// A two-column grid with right-aligned labels in column 0 and controls in column 1, and only
// column 1 stretches. The exclusion row has an empty label, so its checkboxes line up under the
// other controls.
QWidget* SearchSheet::buildForm()
{
    auto* form = new QWidget(this);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    const std::pair<QString, QWidget*> rows[] = {
        {QStringLiteral("検索フォルダ:"), buildRootRow(form)},
        {QStringLiteral("最終更新日:"), buildDateRow(form)},
        {QStringLiteral("ファイルサイズ:"), buildSizeRow(form)},
        {QStringLiteral("拡張子:"), buildExtensionRow(form)},
        {QString(), buildExclusionRow(form)},
    };
    // The grid row of each entry. It advances in the second addWidget, after the label has been
    // placed on the same row.
    int index = 0;
    for (const auto& [label, content] : rows) {
        grid->addWidget(plainLabel(label, form), index, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(content, index++, 1);
    }
    return form;
}

QWidget* SearchSheet::buildRootRow(QWidget* form)
{
    root_ = stretchingElidedLabel(Qt::ElideMiddle, form);
    root_->setObjectName("rootPath");
    setSecondaryText(root_);
    auto* choose = sheetButton(QStringLiteral("選択…"), form, "chooseRootButton");
    recursive_ = new QCheckBox(QStringLiteral("サブフォルダを含む"), form);
    recursive_->setObjectName("recursive");
    auto* rootRow = new QWidget(form);
    auto* rootLayout = new QHBoxLayout(rootRow);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(8);
    rootLayout->addWidget(root_, 1);
    rootLayout->addWidget(choose);
    rootLayout->addWidget(recursive_);
    // The picker's callback may run after the sheet is gone, so it captures a QPointer and checks
    // it. An empty path leaves the root unchanged.
    connect(choose, &QPushButton::clicked, this, [this] {
        shell_.pickFolder(this, QStringLiteral("検索するフォルダを選択"), [self = QPointer(this)](std::filesystem::path chosen) {
            if (self && !chosen.empty())
                self->model_->setRootURL(std::move(chosen));
        });
    });
    // toggled also fires when showForm calls setChecked with a new state. That hands the model the
    // value it already holds.
    connect(recursive_, &QCheckBox::toggled, model_.get(), &SearchSheetModel::setRecursive);
    return rootRow;
}

QWidget* SearchSheet::buildDateRow(QWidget* form)
{
    // A raw pointer for the lambdas below. It stays valid because model_ lives as long as the
    // sheet and its child widgets.
    SearchSheetModel* model = model_.get();
    dateMode_ = new QComboBox(form);
    dateMode_->setObjectName("dateMode");
    fillCombo(dateMode_, {SearchSheetModel::DateMode::none, SearchSheetModel::DateMode::olderThan});
    dateMode_->setFixedWidth(130);
    dateValue_ = new QLineEdit(form);
    dateValue_->setObjectName("dateValue");
    // The pattern accepts an optional minus followed by digits. This lets through an empty field
    // and a lone "-", which toLongLong rejects below, so the model keeps its value.
    dateValue_->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), dateValue_));
    dateValue_->setFixedWidth(50);
    dateValue_->setAlignment(Qt::AlignRight);
    // The stepper keeps to 1...100; the field takes any whole number.
    QToolButton* up = stepButton(Qt::UpArrow, QStringLiteral("増やす"), QStringLiteral("1 増やす"), form, [model] {
        // Example: at 100 a click leaves 100. A typed -5 becomes -4, which is then clamped up to
        // 1.
        model->setDateValue(std::clamp<std::int64_t>(model->dateValue() + 1, 1, 100));
    });
    QToolButton* down = stepButton(Qt::DownArrow, QStringLiteral("減らす"), QStringLiteral("1 減らす"), form, [model] {
        // Example: at 1 a click leaves 1. A typed 250 becomes 249, which is then clamped down to
        // 100.
        model->setDateValue(std::clamp<std::int64_t>(model->dateValue() - 1, 1, 100));
    });
    dateUnit_ = new QComboBox(form);
    dateUnit_->setObjectName("dateUnit");
    fillCombo(dateUnit_, {SearchSheetModel::DateUnit::month, SearchSheetModel::DateUnit::year});
    dateUnit_->setFixedWidth(80);
    // The value, steppers and unit sit in one box, so showForm can hide them together unless the
    // mode is olderThan.
    dateControls_ = row(form, {dateValue_, up, down, dateUnit_}, 4);

    // activated fires only on a user's choice, unlike currentIndexChanged. So showForm's
    // setCurrentIndex does not send a value back to the model.
    connect(dateMode_, &QComboBox::activated, this, [this, model] {
        model->setDateMode(static_cast<SearchSheetModel::DateMode>(dateMode_->currentData().toInt()));
    });
    // textEdited fires only on user edits. When parsing fails (empty, "-", or a number too large
    // for qlonglong), the model is left as it was.
    connect(dateValue_, &QLineEdit::textEdited, this, [model](const QString& text) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        if (ok)
            model->setDateValue(value);
    });
    connect(dateUnit_, &QComboBox::activated, this, [this, model] {
        model->setDateUnit(static_cast<SearchSheetModel::DateUnit>(dateUnit_->currentData().toInt()));
    });
    return row(form, {dateMode_, dateControls_});
}

// The size fields have no validator. The model receives their raw text on every edit, an empty
// field included, and the max field then shows its placeholder.
QWidget* SearchSheet::buildSizeRow(QWidget* form)
{
    minSize_ = sizeField(form, "minSize");
    maxSize_ = sizeField(form, "maxSize");
    maxSize_->setPlaceholderText(QStringLiteral("無制限"));
    QLabel* tilde = plainLabel(QStringLiteral("〜"), form);
    tilde->setContentsMargins(4, 0, 4, 0);
    connect(minSize_, &QLineEdit::textEdited, model_.get(), &SearchSheetModel::setMinSizeMB);
    connect(maxSize_, &QLineEdit::textEdited, model_.get(), &SearchSheetModel::setMaxSizeMB);
    return row(form, {plainLabel(QStringLiteral("最小"), form), minSize_, plainLabel(QStringLiteral("MB"), form), tilde,
                      plainLabel(QStringLiteral("最大"), form), maxSize_, plainLabel(QStringLiteral("MB"), form)});
}

QWidget* SearchSheet::buildExtensionRow(QWidget* form)
{
    // Four presets are offered, stored and matched by enum value just like the date combos.
    extPreset_ = new QComboBox(form);
    extPreset_->setObjectName("extPreset");
    fillCombo(extPreset_, {SearchSheetModel::ExtPreset::all, SearchSheetModel::ExtPreset::text,
                           SearchSheetModel::ExtPreset::sourceCode, SearchSheetModel::ExtPreset::binary});
    extPreset_->setFixedWidth(220);
    // Uses activated for the same reason as the date combo, so setting the current index
    // programmatically is not echoed back.
    connect(extPreset_, &QComboBox::activated, this, [this] {
        model_->setExtPreset(static_cast<SearchSheetModel::ExtPreset>(extPreset_->currentData().toInt()));
    });
    return row(form, {extPreset_});
}

QWidget* SearchSheet::buildExclusionRow(QWidget* form)
{
    excludeCompressed_ = new QCheckBox(QStringLiteral("既圧縮を除外"), form);
    excludeCompressed_->setObjectName("excludeCompressed");
    excludeHidden_ = new QCheckBox(QStringLiteral("隠しファイルを除外"), form);
    excludeHidden_->setObjectName("excludeHidden");
    connect(excludeCompressed_, &QCheckBox::toggled, model_.get(), &SearchSheetModel::setExcludeAlreadyCompressed);
    connect(excludeHidden_, &QCheckBox::toggled, model_.get(), &SearchSheetModel::setExcludeHidden);
    // These two checkboxes use wider spacing than the default row, since each carries its own
    // text.
    return row(form, {excludeCompressed_, excludeHidden_}, 16);
}

QWidget* SearchSheet::buildResultArea()
{
    resultArea_ = new QStackedWidget(this);
    resultArea_->setObjectName("resultArea");
    // Inserted in Page order, so each page lands at the index named by its enumerator.
    resultArea_->insertWidget(searchingPage, buildSearchingPage());
    resultArea_->insertWidget(errorPage, buildErrorPage());
    // The empty-results page with a search symbol, a title and hints for widening the search. The
    // final true keeps it in the vertical middle.
    const EmptyState empty = emptyState(
        resultArea_, QStringLiteral("magnifyingglass"), 36, QStringLiteral("検索結果なし"), 3,
        QStringLiteral("条件を変えて再検索してください。たとえば:\n・拡張子フィルタを OFF にする（対象拡張子を広げる）\n"
                       "・最小サイズを下げる（小さいファイルも含める）\n・最終更新の閾値を緩める（直近の更新ファイルも含める）\n"
                       "・「圧縮済みを除外」を OFF にする\n・ルートフォルダを上の階層に変える"),
        true);
    resultArea_->insertWidget(emptyPage, empty.box);

    table_ = new QTableView(resultArea_);
    table_->setObjectName("results");
    // Initially sorted by the size column, descending. The width list goes to ColumnWidths::apply.
    setUpCandidateView(table_, results_, SearchResultsTableModel::size,
                       {{160, 220}, {160, 240}, {80, 100, 130}, {100, 120, 150}, {80, 110, 140}});
    // With CustomContextMenu, the view emits customContextMenuRequested instead of showing a menu
    // itself. For a scroll area like this table, the position arrives in viewport coordinates.
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Parented to table_, so it is deleted with the table. It needs the table's model already set
    // by setUpCandidateView.
    selectionLink_ = new SelectionLink(table_, results_);
    connect(table_, &QWidget::customContextMenuRequested, this, &SearchSheet::showContextMenu);
    resultArea_->insertWidget(tablePage, table_);
    // Before the first search the area stays blank: nothing was looked for yet.
    auto* notSearched = new QWidget(resultArea_);
    notSearched->setObjectName("notSearched");
    resultArea_->insertWidget(notSearchedPage, notSearched);
    return resultArea_;
}

QWidget* SearchSheet::buildSearchingPage()
{
    auto* searching = new QWidget(resultArea_);
    auto* bar = new QProgressBar(searching);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator with no value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(260);
    progress_ = plainLabel({}, searching);
    progress_->setObjectName("searchProgress");
    setSecondaryText(progress_);
    auto* cancel = sheetButton(QStringLiteral("キャンセル"), searching, "cancelSearchButton");
    centredColumn(searching, {bar, progress_, cancel}, 14, true);
    // Cancel only asks the model. The page changes when the model reports its new search state.
    connect(cancel, &QPushButton::clicked, model_.get(), &SearchSheetModel::cancelSearch);
    return searching;
}

QWidget* SearchSheet::buildErrorPage()
{
    auto* failed = new QWidget(resultArea_);
    auto* icon = new QLabel(failed);
    icon->setPixmap(symbolPixmap(u"exclamationmark.triangle.fill", onWindow(QColor(0xe0, 0x7b, 0x00)), 36, 2.0));
    // Selectable, so the error message can be copied. It is passed as fullWidth to centredColumn,
    // so it wraps across the page instead of being centred at its natural width.
    error_ = selectableLabel({}, failed);
    error_->setObjectName("searchError");
    error_->setAlignment(Qt::AlignHCenter);
    setSecondaryText(error_);
    centredColumn(failed, {icon, error_}, 8, true, error_);
    return failed;
}

// Copies every form value from the model into its control, then updates whether search is
// possible. Text fields are rewritten only when they differ, so a field being typed in is not
// reset under the cursor.
void SearchSheet::showForm()
{
    root_->setText(visibleName(model_->rootURL()));
    root_->setToolTip(root_->text());
    recursive_->setChecked(model_->recursive());
    dateMode_->setCurrentIndex(dateMode_->findData(static_cast<int>(model_->dateMode())));
    dateControls_->setVisible(model_->dateMode() == SearchSheetModel::DateMode::olderThan);
    // Compared as numbers: a typed "007" equals a model value of 7, so the user's text stays as
    // written.
    if (dateValue_->text().toLongLong() != model_->dateValue())
        dateValue_->setText(QString::number(model_->dateValue()));
    dateUnit_->setCurrentIndex(dateUnit_->findData(static_cast<int>(model_->dateUnit())));
    // The sizes are compared as text, because the model holds them as the strings it was given.
    if (minSize_->text() != model_->minSizeMB())
        minSize_->setText(model_->minSizeMB());
    if (maxSize_->text() != model_->maxSizeMB())
        maxSize_->setText(model_->maxSizeMB());
    extPreset_->setCurrentIndex(extPreset_->findData(static_cast<int>(model_->extPreset())));
    excludeCompressed_->setChecked(model_->excludeAlreadyCompressed());
    excludeHidden_->setChecked(model_->excludeHidden());
    search_->setEnabled(model_->canSearch());
}

// Chooses the result page by priority: searching, then error, then no results, then the table.
// With no results, the hints page appears only after a search has run; before that the blank page
// is shown.
void SearchSheet::showSearchState()
{
    search_->setEnabled(model_->canSearch());
    const auto& progress = model_->scanProgress();
    // Set even when the searching page is hidden, so it is already current when that page appears.
    progress_->setText(QStringLiteral("%1 ファイルをスキャン中… (一致 %2 件)").arg(progress.scanned).arg(progress.matched));
    if (model_->isSearching()) {
        resultArea_->setCurrentIndex(searchingPage);
    } else if (model_->searchError()) {
        error_->setText(*model_->searchError());
        resultArea_->setCurrentIndex(errorPage);
    } else if (model_->results().empty()) {
        resultArea_->setCurrentIndex(model_->hasSearched() ? emptyPage : notSearchedPage);
    } else {
        resultArea_->setCurrentIndex(tablePage);
    }
}

// Example: with 40 results and 3 selected, the counts read 40 and 3, and the button reads 3 and is
// enabled. With no results, the counts label holds a single space.
void SearchSheet::showFooter()
{
    // Cast to qulonglong so QString::arg takes its integer overload.
    const auto selected = static_cast<qulonglong>(model_->selection().size());
    counts_->setText(model_->results().empty()
                         ? QStringLiteral(" ")
                         : QStringLiteral("結果: %1 件 / 選択: %2 件").arg(model_->results().size()).arg(selected));
    register_->setText(QStringLiteral("選択を登録 (%1)").arg(selected));
    register_->setEnabled(selected > 0);
}

// Reloads the rows, then marks the selected paths on the rows as they now stand, since a sort or a
// new result set moves them.
void SearchSheet::refreshTable()
{
    results_->refresh();
    selectionLink_->showSelection();
}

// At most one summary box exists. Without a summary, any open box is closed; with one, the box is
// created if needed and shows the new text.
void SearchSheet::showRegistrationSummary()
{
    const auto& summary = model_->registrationSummary();
    if (!summary) {
        if (alert_)
            alert_->close();
        return;
    }
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Information, QStringLiteral("登録結果"), {}, QMessageBox::Ok, this);
        alert_->setTextFormat(Qt::PlainText);
        alert_->setWindowModality(Qt::WindowModal);
        // The box deletes itself once closed, so the next summary builds a new one.
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        // finished fires however the box closes, so the model always learns that its summary was
        // dismissed.
        connect(alert_, &QMessageBox::finished, model_.get(), &SearchSheetModel::dismissRegistrationSummary);
    }
    alert_->setText(*summary);
    // open() is window-modal and returns at once, so this slot does not block.
    alert_->open();
}

// Right-clicking a row outside the selection acts on that row alone. Right-clicking a selected row
// or empty space acts on the model's whole selection, which may include paths not among the
// table's rows. With nothing to act on, no menu appears.
void SearchSheet::showContextMenu(const QPoint& position)
{
    const QModelIndex clicked = table_->indexAt(position);
    std::vector<std::filesystem::path> urls;
    if (clicked.isValid() && !table_->selectionModel()->isRowSelected(clicked.row(), {}))
        urls.push_back(results_->rows()[static_cast<std::size_t>(clicked.row())].candidate.url);
    else
        urls.assign(model_->selection().begin(), model_->selection().end());
    if (urls.empty())
        return;
    // The menu deletes itself when closed, and popup() does not block.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(symbolIcon(u"folder"), QStringLiteral("ファイルマネージャで表示(&F)"), this,
                    [this, urls] { shell_.showInFileManager(urls); });
    // Asking the AI is offered only for exactly one path.
    if (urls.size() == 1)
        menu->addAction(QStringLiteral("ローカル AI に聞く(&A)"), this, [this, url = urls.front()] { askAI(url); });
    // position is in viewport coordinates, so it is mapped from the viewport and not from the
    // table.
    menu->popup(table_->viewport()->mapToGlobal(position));
}

// Keeps at most one AskAISheet open. Rejecting the previous one closes it, and WA_DeleteOnClose
// then deletes it.
void SearchSheet::askAI(const std::filesystem::path& url)
{
    // A new target replaces the sheet of the last one.
    if (askSheet_)
        askSheet_->reject();
    // The sheet gets its own model for this path from the search model, and this sheet is its
    // parent.
    auto* sheet = new AskAISheet(model_->makeAskModel(url), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    installWindowKeys(sheet, EscapeKey::leftAlone);
    askSheet_ = sheet;
    sheet->open();
}

// accept and reject both end here. Before the dialog closes, any running search is stopped, the AI
// sheet is rejected and the summary box is closed.
void SearchSheet::done(int result)
{
    model_->cancelSearch();
    if (askSheet_)
        askSheet_->reject();
    if (alert_)
        alert_->close();
    QDialog::done(result);
}

}  // namespace kelvane::ui::sheets
