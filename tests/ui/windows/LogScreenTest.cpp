// SPDX-License-Identifier: MIT
#include "ui/windows/LogScreen.h"
#include "ui/common/SortArrowHeader.h"

#include "WindowsTestSupport.h"
#include "display/Formatters.h"
#include "support/FakeShell.h"
#include "support/HistoryCopyRecords.h"

#include <algorithm>

#include <QIcon>
#include <QLineEdit>
#include <QToolButton>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

namespace kelvane::ui::test {
namespace {

using operations::HistoryModel;
using Filter = operations::HistoryFilterModel::OperationFilter;

// Each test opens a LogScreen on the container's store with a FakeShell; tests seed and read
// shell_.clipboard to see whether and what a copy wrote. The helpers find widgets by object name,
// so a renamed object in LogScreen makes findChild return null, and most helpers then dereference
// it without a check.
class LogScreenTest : public WindowTest {
protected:
    // With no context, the screen uses the container's main context. Waiting for activation lets
    // the key clicks that follow reach the window. A failed wait is only recorded by EXPECT, and
    // the screen is still returned.
    std::unique_ptr<LogScreen> open(store::ModelContext* context = nullptr)
    {
        auto screen = std::make_unique<LogScreen>(container_, context ? *context : container_->mainContext(), shell_);
        screen->show();
        screen->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        return screen;
    }

    // Paths are kept in row order, so comparisons check both which rows are shown and their order.
    static QStringList paths(const operations::HistoryLogs& rows)
    {
        QStringList result;
        for (const auto& row : rows)
            result << QString::fromStdString(row->targetPath());
        return result;
    }

    // Returns "table" when the content stack shows the table view, otherwise the emptyTitle text
    // of the current page. That lets one check tell the two empty states apart from the table.
    static QString shownState(const LogScreen& screen)
    {
        const auto* stack = screen.findChild<QStackedWidget*>(QStringLiteral("content"));
        const QWidget* page = stack->currentWidget();
        if (qobject_cast<const QTableView*>(page))
            return QStringLiteral("table");
        return page->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text();
    }

    static QString footer(const LogScreen& screen)
    {
        return screen.findChild<QLabel*>(QStringLiteral("counts"))->text();
    }

    static QPushButton* deleteButton(const LogScreen& screen)
    {
        return screen.findChild<QPushButton*>(QStringLiteral("deleteAll"));
    }

    static QTableView* table(const LogScreen& screen)
    {
        return screen.findChild<QTableView*>(QStringLiteral("history"));
    }

    // Picks a filter from a toolbar menu as the user does; returns the button's text.
    static QString choose(const LogScreen& screen, const QString& button, int choice)
    {
        // EXPECT_NE does not stop the test, so a missing button crashes at the menu lookup below
        // rather than failing cleanly.
        auto* tool = screen.findChild<QToolButton*>(button);
        EXPECT_NE(tool, nullptr);
        // Only checkable actions count as choices; any other menu entry is skipped. Index 0 is the
        // unfiltered choice, as the button text returning to its bare label shows.
        QList<QAction*> choices;
        for (QAction* action : tool->menu()->actions())
            if (action->isCheckable())
                choices << action;
        EXPECT_EQ(choices.size(), 3);
        // trigger() runs the same handler as a menu click, so the filter and the button text are
        // updated before the text is read.
        choices[choice]->trigger();
        return tool->text();
    }

    kelvane::test::FakeShell shell_;
};

// The size is set, then the screen is closed and destroyed before reopening. The 757×493 seen
// afterwards therefore cannot come from the old widget.
TEST_F(LogScreenTest, TheWindowKeepsItsSizeBetweenOpenings)
{
    auto screen = open();
    EXPECT_GE(screen->width(), 720);
    screen->resize(757, 493);
    screen->close();
    screen.reset();
    screen = open();
    EXPECT_EQ(screen->size(), QSize(757, 493));
}

TEST_F(LogScreenTest, EmptyHistoryShowsItsStateAndOffersNothingToCopyOrDelete)
{
    auto screen = open();
    EXPECT_EQ(shownState(*screen), "履歴がまだありません");
    EXPECT_EQ(footer(*screen), "履歴: 0 件 / 表示: 0 件");
    EXPECT_FALSE(screen->findChild<QLabel*>(QStringLiteral("saved"))->isVisible());
    auto* remove = deleteButton(*screen);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "全削除");
    EXPECT_FALSE(remove->isEnabled());
    // Seeding a known value tells "no write" apart from writing an empty string.
    shell_.clipboard = QStringLiteral("untouched");
    QTest::keyClick(screen.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(shell_.clipboard, "untouched");
}

TEST_F(LogScreenTest, EachFilterAndTheSearchNarrowTheRowsWhileTheFooterCountsEverything)
{
    // The last argument orders the records: the newest-first order puts the record given 1 first
    // and the one given 4 last.
    addLog("/data/Alpha/one.txt", 1000, 400, "compress", true, std::nullopt, 4);
    addLog("/data/beta/two.log", 2000, 2000, "compress", false, "in use", 3);
    addLog("/data/ALPHA/three.bin", 500, 500, "decompress", true, std::nullopt, 2);
    // "recompress" matches neither the compress nor the decompress choice.
    addLog("/data/gamma/four.txt", 800, 200, "recompress", true, std::nullopt, 1);
    auto screen = open();
    EXPECT_EQ(shownState(*screen), "table");
    // Newest first.
    EXPECT_EQ(paths(screen->history().shownLogs()),
              (QStringList{"/data/gamma/four.txt", "/data/ALPHA/three.bin", "/data/beta/two.log", "/data/Alpha/one.txt"}));

    // The compress choice keeps the failed compression too; it filters by operation only.
    EXPECT_EQ(choose(*screen, "operationFilter", 1), "操作: 圧縮");
    EXPECT_EQ(paths(screen->history().shownLogs()), (QStringList{"/data/beta/two.log", "/data/Alpha/one.txt"}));
    EXPECT_EQ(choose(*screen, "operationFilter", 2), "操作: 解除");
    // An operation of another name passes only "全て".
    EXPECT_EQ(paths(screen->history().shownLogs()), (QStringList{"/data/ALPHA/three.bin"}));
    EXPECT_EQ(table(*screen)->model()->rowCount(), 1);
    EXPECT_EQ(choose(*screen, "operationFilter", 0), "操作");
    // The operation filter was reset to all just before, so only the result filter narrows here.
    // Failure leaves two.log; success leaves the other three.
    EXPECT_EQ(choose(*screen, "resultFilter", 2), "結果: 失敗");
    EXPECT_EQ(paths(screen->history().shownLogs()), (QStringList{"/data/beta/two.log"}));
    EXPECT_EQ(choose(*screen, "resultFilter", 1), "結果: 成功");
    EXPECT_EQ(screen->history().shownLogs().size(), 3u);

    // Typed into the search field.
    auto* search = screen->findChild<QLineEdit*>(QStringLiteral("search"));
    ASSERT_NE(search, nullptr);
    // The search matches "Alpha" and "ALPHA" alike, with the success filter still applied. The
    // footer's first count is every record, the second the shown rows.
    QTest::keyClicks(search, QStringLiteral("alpha"));
    EXPECT_EQ(paths(screen->history().shownLogs()), (QStringList{"/data/ALPHA/three.bin", "/data/Alpha/one.txt"}));
    EXPECT_EQ(footer(*screen), "履歴: 4 件 / 表示: 2 件");
    // The search text is used as typed: a trailing space must be in the path.
    QTest::keyClick(search, Qt::Key_Space);
    EXPECT_TRUE(screen->history().shownLogs().empty());
    EXPECT_EQ(shownState(*screen), "該当する履歴なし");
    EXPECT_EQ(footer(*screen), "履歴: 4 件 / 表示: 0 件");

    // Successful compressions only: 600 + 600 (the failure, the decompression and
    // the record of another operation add nothing).
    const auto* saved = screen->findChild<QLabel*>(QStringLiteral("saved"));
    // The total is visible while the search hides every row, so it ignores the filters and the
    // search. The expected value equals one.txt's 1000 − 400 = 600 alone.
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(saved->text(), "累計削減: " + display::formatBytes(600));
}

TEST_F(LogScreenTest, CopyPutsTheShownOrSelectedRowsOnTheClipboardAsTabSeparatedText)
{
    // The helper builds five records through the callback, which forwards each to addLog, and
    // returns them for structured binding.
    const auto [grown, failed, empty, unpacked, silent] =
        kelvane::test::addHistoryCopyRecords([&](const auto&... record) { return addLog(record...); });
    auto screen = open();
    // Ascending execution time fixes the row order as grown, failed, empty, unpacked, silent,
    // which the expected text and the row indices below rely on.
    screen->setSortOrder(HistoryModel::executedAt, Qt::AscendingOrder);

    // Ctrl+C copies the history also while the table has the focus.
    auto* focused = table(*screen);
    focused->setFocus();
    // NoUpdate sets the current cell without selecting it. With no selection, Ctrl+C copies every
    // shown row.
    focused->selectionModel()->setCurrentIndex(focused->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(waitUntil([&] { return focused->hasFocus(); }));
    QTest::keyClick(focused, Qt::Key_C, Qt::ControlModifier);
    const auto date = [](const std::shared_ptr<store::CompressionLog>& log) {
        return display::dateTimeFormatter().string(log->executedAt());
    };
    const QString b0 = display::formatBytes(0);
    // Fields are joined raw: the failed path's embedded tab is copied unquoted. A saving that
    // cannot be computed (the failures) is an em dash.
    const QStringList expected{
        "実行日時\t操作\t対象\t圧縮前\t圧縮後\t削減\tアルゴリズム\t所要(ms)\t結果\t詳細",
        date(grown) + "\t圧縮\t/w/grown.bin\t100 B\t150 B\t" + b0 + "\tLZFSE\t12\t成功\t",
        date(failed) + "\t圧縮\t/w/fail\ted.txt\t" + display::formatBytes(5000) + "\t" + display::formatBytes(5000)
            + "\t\u2014\tLZFSE\t12\t失敗\tline one line two",
        date(empty) + "\t圧縮\t/w/empty.txt\t0 B\t0 B\t" + b0 + "\tLZFSE\t12\t成功\t",
        date(unpacked) + "\t解除\t/w/unpacked.txt\t300 B\t900 B\t" + b0 + "\tLZFSE\t12\t成功\t",
        date(silent) + "\t圧縮\t/w/silent.txt\t10 B\t10 B\t\u2014\tLZFSE\t12\t失敗\t",
    };
    // Rows are joined by '\n' with no trailing newline.
    EXPECT_EQ(shell_.clipboard, expected.join('\n'));

    // The table: a grown file shows 0 bytes saved, an empty file "—".
    const auto* model = table(*screen)->model();
    // The table and the copy differ for the empty file: the cell at row 2 shows an em dash, where
    // the text has formatBytes(0). The grown file shows 0 bytes saved in both.
    EXPECT_EQ(model->index(0, HistoryModel::saved).data().toString(), b0);
    EXPECT_EQ(model->index(2, HistoryModel::saved).data().toString(), "\u2014");
    // Row 4 is the silent failure. Its detail cell and tooltip fall back to the failure label,
    // while its copied detail field stays empty.
    EXPECT_EQ(model->index(4, HistoryModel::detail).data().toString(), "失敗");
    EXPECT_EQ(model->index(4, HistoryModel::result).data(Qt::ToolTipRole).toString(), "失敗");
    // The result is a symbol alone: a green check or a red cross.
    for (const int row : {0, 4}) {
        const QModelIndex cell = model->index(row, HistoryModel::result);
        EXPECT_TRUE(cell.data(Qt::DisplayRole).toString().isEmpty());
        // The icon is rendered at 16×16 and sampled at (8, 3). Green above red must coincide with
        // success, which is read from the tooltip not being the failure label.
        const QImage image = cell.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull());
        const QColor centre = image.pixelColor(8, 3);
        EXPECT_EQ(centre.green() > centre.red(), model->index(row, HistoryModel::result).data(Qt::ToolTipRole).toString() != QStringLiteral("失敗"));
    }

    // A selection hidden by a filter is counted but not copied.
    screen->history().setSelection({grown->id(), unpacked->id()});
    screen->history().setOperationFilter(Filter::compress);
    EXPECT_EQ(footer(*screen), "履歴: 5 件 / 表示: 4 件 / 選択: 2 件");
    QTest::keyClick(screen.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(shell_.clipboard, expected[0] + '\n' + expected[1]);

    // The row menu copies exactly the rows it was opened on.
    screen->history().setOperationFilter(Filter::all);
    screen->history().setSelection({failed->id(), silent->id()});
    auto* view = table(*screen);
    // The signal is emitted directly at the centre of row 1, the failed record, which is in the
    // selection. The menu offers one action counting the two selected rows and copies them in
    // shown order.
    emit view->customContextMenuRequested(view->visualRect(view->model()->index(1, 0)).center());
    auto* menu = screen->findChild<QMenu*>(QStringLiteral("rowMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "選択行をコピー (2 件)(&C)");
    menu->actions()[0]->trigger();
    EXPECT_EQ(shell_.clipboard, QStringList({expected[0], expected[2], expected[5]}).join('\n'));
    menu->close();

    // Nothing to copy leaves the clipboard as it was.
    screen->history().setOperationFilter(Filter::compress);
    // The only id given is hidden by the compress filter. Nothing is copied, and the clipboard
    // keeps the previous text.
    screen->copyAsTSV(LogScreen::Ids{unpacked->id()});
    EXPECT_EQ(shell_.clipboard, QStringList({expected[0], expected[2], expected[5]}).join('\n'));
}

TEST_F(LogScreenTest, TargetsThatMisleadAreShownAsTheyAreAndCopiedAsTheyAre)
{
    // The path holds a byte that is not valid UTF-8, a right-to-left override and a trailing
    // newline.
    const std::string path = "/w/\xffodd/invoice\u202Efdp.exe\n";
    addLog(path, 9000, 3000);
    addLog("/w/plain.txt", 9000, 3000);
    auto screen = open();
    // Descending by target puts the odd path first, so row 0 is the one being checked.
    screen->setSortOrder(HistoryModel::target, Qt::DescendingOrder);
    const auto* model = table(*screen)->model();
    const QModelIndex target = model->index(0, HistoryModel::target);
    EXPECT_EQ(target.data().toString(), "/w/\\xFFodd/invoice\\u202Efdp.exe\\n");
    EXPECT_EQ(target.data(Qt::ToolTipRole).toString(), target.data().toString());
    EXPECT_EQ(model->index(1, HistoryModel::target).data().toString(), "/w/plain.txt");

    // The search and the copy work on the real path.
    screen->setSearchQuery(QStringLiteral("invoice\u202Efdp"));
    ASSERT_EQ(model->rowCount(), 1);
    screen->copyAsTSV();
    // The copied field holds the raw path, newline included, followed by the tab separator.
    EXPECT_TRUE(shell_.clipboard.contains(QStringLiteral("odd/invoice\u202Efdp.exe\n\t"))) << shell_.clipboard.toStdString();
}

TEST_F(LogScreenTest, StoredFailureTextsAreShownEscapedLikeNames)
{
    // A record written by an older version: the failure text carries a path
    // with a right-to-left override and a control character as they were.
    addLog("/w/report.txt", 10, 10, "compress", false, "cannot read /w/invoice\u202Efdp.exe\x07\nretry later");
    auto screen = open();
    const auto* model = table(*screen)->model();
    const QModelIndex detail = model->index(0, HistoryModel::detail);
    // In the cell, control characters and the override are escaped and the line break becomes a
    // space. The tooltip keeps the line break but escapes the rest.
    EXPECT_EQ(detail.data().toString(), "cannot read /w/invoice\\u202Efdp.exe\\x07 retry later");
    EXPECT_EQ(detail.data(Qt::ToolTipRole).toString(), "cannot read /w/invoice\\u202Efdp.exe\\x07\nretry later");
    // The result tooltip and the accessible text reuse the detail's tooltip text.
    EXPECT_EQ(model->index(0, HistoryModel::result).data(Qt::ToolTipRole).toString(),
              detail.data(Qt::ToolTipRole).toString());
    EXPECT_EQ(detail.data(Qt::AccessibleTextRole).toString(), detail.data(Qt::ToolTipRole).toString());
}

TEST_F(LogScreenTest, AtItsNarrowestWidthTheTableDoesNotScrollSideways)
{
    // Enough rows for a vertical scroll bar, which takes its share of the width.
    for (int i = 0; i < 40; ++i)
        addLog("/n/file" + std::to_string(i) + ".txt", 1000, 400, "compress", true, std::nullopt, i);
    auto screen = open();
    // The minimum width is 720. The wait covers both the resize and the vertical scroll bar, whose
    // width must already be taken from the viewport before measuring.
    screen->resize(screen->minimumSize());
    auto* view = table(*screen);
    ASSERT_TRUE(waitUntil([&] { return screen->width() == 720 && view->verticalScrollBar()->isVisible(); }));
    // Posted events are flushed so pending layout and section resizing are done before the header
    // length is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(view->horizontalHeader()->length(), view->viewport()->width());
    // A maximum of 0 means there is no horizontal range to scroll.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
}

TEST_F(LogScreenTest, ColumnsSortByTheirValuesAndUnsortableColumnsKeepTheOrder)
{
    addLog("/s/b10.txt", 300, 1, "decompress", true, std::nullopt, 3);
    addLog("/s/B2.txt", 100, 1, "compress", true, std::nullopt, 2);
    addLog("/s/a.txt", 200, 1, "compress", true, std::nullopt, 1);
    auto screen = open();
    // Sizes before are 100, 200, 300, giving B2, a, b10.
    screen->setSortOrder(HistoryModel::sizeBefore, Qt::AscendingOrder);
    EXPECT_EQ(paths(screen->history().shownLogs()), (QStringList{"/s/B2.txt", "/s/a.txt", "/s/b10.txt"}));
    // a before B2 shows case is ignored; B2 before b10 shows digits compare by value, since a
    // character comparison would put "1" before "2".
    screen->setSortOrder(HistoryModel::target, Qt::AscendingOrder);
    // Case-insensitive, numbers by value.
    EXPECT_EQ(paths(screen->history().shownLogs()), (QStringList{"/s/a.txt", "/s/B2.txt", "/s/b10.txt"}));
    // Sorting by value descending would give b10 (299 saved), a (199), B2 (99). The list keeps the
    // target order instead, so saved is not a sort key.
    screen->setSortOrder(HistoryModel::saved, Qt::DescendingOrder);
    EXPECT_EQ(paths(screen->history().shownLogs()), (QStringList{"/s/a.txt", "/s/B2.txt", "/s/b10.txt"}));
    screen->setSortOrder(HistoryModel::operation, Qt::AscendingOrder);
    // The operation column does sort: the only decompression ends up last in ascending order.
    EXPECT_EQ(paths(screen->history().shownLogs()).last(), "/s/b10.txt");

    // Clicked in the header: a sort key sorts, another column changes neither
    // the order nor the indicator.
    auto* header = table(*screen)->horizontalHeader();
    const auto clickHeader = [&](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickHeader(HistoryModel::sizeBefore);
    const QStringList bySize = paths(screen->history().shownLogs());
    // The first click may sort either way, so both directions are accepted and the rest of the
    // test works from whichever was chosen.
    ASSERT_TRUE(bySize == (QStringList{"/s/B2.txt", "/s/a.txt", "/s/b10.txt"})
                || bySize == (QStringList{"/s/b10.txt", "/s/a.txt", "/s/B2.txt"}))
        << bySize.join(' ').toStdString();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    // The arrow points the way the sizes run: up when the smallest come first.
    auto* arrows = dynamic_cast<SortArrowHeader*>(header);
    ASSERT_NE(arrows, nullptr);
    EXPECT_EQ(arrows->arrow(HistoryModel::sizeBefore),
              bySize.first() == "/s/B2.txt" ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown);
    // A click on a column that is not a sort key leaves the rows, the indicator section and the
    // order unchanged.
    clickHeader(HistoryModel::saved);
    EXPECT_EQ(paths(screen->history().shownLogs()), bySize);
    EXPECT_EQ(header->sortIndicatorSection(), HistoryModel::sizeBefore);
    EXPECT_EQ(header->sortIndicatorOrder(), order);
    // A second click on the same key flips the order and exactly reverses the rows.
    clickHeader(HistoryModel::sizeBefore);
    EXPECT_EQ(header->sortIndicatorOrder(), order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    QStringList reversed = bySize;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(paths(screen->history().shownLogs()), reversed);
    EXPECT_EQ(arrows->arrow(HistoryModel::sizeBefore),
              reversed.first() == "/s/B2.txt" ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown);
}

TEST_F(LogScreenTest, RowsClickedInTheTableAreTheSelectionAndStaySoWhileAFilterHidesThem)
{
    const auto newest = addLog("/c/newest.txt", 10, 5, "compress", true, std::nullopt, 1);
    addLog("/c/middle.txt", 10, 5, "compress", true, std::nullopt, 2);
    const auto oldest = addLog("/c/oldest.txt", 10, 5, "decompress", true, std::nullopt, 3);
    auto screen = open();
    auto* view = table(*screen);
    // Clicks go to column 2 of a row, away from the first column.
    const auto rowCentre = [&](int row) { return view->visualRect(view->model()->index(row, 2)).center(); };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
    // A Ctrl-click adds to the selection, so the newest and the oldest rows end up selected.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    EXPECT_EQ(screen->history().selection(), (LogScreen::Ids{newest->id(), oldest->id()}));
    EXPECT_EQ(footer(*screen), "履歴: 3 件 / 表示: 3 件 / 選択: 2 件");

    // Hidden by a filter, "oldest" stays selected but is not copied.
    choose(*screen, "operationFilter", 1);
    EXPECT_EQ(footer(*screen), "履歴: 3 件 / 表示: 2 件 / 選択: 2 件");
    QTest::keyClick(screen.get(), Qt::Key_C, Qt::ControlModifier);
    // Two lines: the header and the newest row only.
    EXPECT_EQ(shell_.clipboard.split('\n').size(), 2);
    EXPECT_TRUE(shell_.clipboard.contains("/c/newest.txt"));

    // Shown again, it is selected in the table again.
    choose(*screen, "operationFilter", 0);
    // When the filter is cleared, the view's selection is rebuilt from the kept ids, so row 2 is
    // selected again.
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(2, {}));
    // A plain click selects that row alone.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(footer(*screen), "履歴: 3 件 / 表示: 3 件 / 選択: 1 件");
}

TEST_F(LogScreenTest, DeleteAllAsksFirstThenEmptiesTheWholeHistory)
{
    addLog("/d/one.txt", 10, 5);
    addLog("/d/two.txt", 10, 5, "decompress");
    auto screen = open();
    // The filter shows one row, but the confirmation counts both records, and everything is
    // deleted.
    screen->history().setOperationFilter(Filter::decompress);
    deleteButton(*screen)->click();
    auto* confirm = screen->findChild<QMessageBox*>(QStringLiteral("confirmClear"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->informativeText(), "履歴ログ 2 件を全て削除します。実ファイルには影響しません。");
    auto* cancel = confirm->findChild<QPushButton*>(QStringLiteral("cancel"));
    auto* remove = confirm->findChild<QPushButton*>(QStringLiteral("delete"));
    ASSERT_TRUE(cancel && remove);
    EXPECT_EQ(cancel->text(), "キャンセル");
    EXPECT_EQ(remove->text(), "削除");
    remove->click();
    // The screen's record list may update after the click returns, so the test polls.
    ASSERT_TRUE(waitUntil([&] { return screen->history().records().logs().empty(); }));
    EXPECT_EQ(shownState(*screen), "履歴がまだありません");
    EXPECT_FALSE(deleteButton(*screen)->isEnabled());
    // The file agrees.
    auto reader = container_->makeContext(store::ModelContext::Access::readOnly);
    EXPECT_TRUE(reader->fetch<store::CompressionLog>().empty());
}

TEST_F(LogScreenTest, AFailedDeleteKeepsTheRowsAndSaysSo)
{
    addLog("/r/one.txt", 10, 5);
    addLog("/r/two.txt", 10, 5);
    auto readOnly = container_->makeContext(store::ModelContext::Access::readOnly);
    // The screen is opened on a read-only context, so deleting through it fails.
    auto screen = open(readOnly.get());
    ASSERT_EQ(screen->history().records().logs().size(), 2u);
    // Called directly, so no confirmation dialog is involved.
    screen->deleteAllLogs();
    auto* alert = screen->findChild<QMessageBox*>(QStringLiteral("deleteFailed"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->informativeText().startsWith("詳細: "));
    EXPECT_EQ(screen->history().records().logs().size(), 2u);
    EXPECT_EQ(shownState(*screen), "table");
    EXPECT_EQ(footer(*screen), "履歴: 2 件 / 表示: 2 件");
    // The main context still sees both records, so nothing reached the store.
    EXPECT_EQ(container_->mainContext().fetch<store::CompressionLog>().size(), 2u);
}

TEST_F(LogScreenTest, RecordsSavedOrPrunedElsewhereShowUpWhileTheWindowIsOpen)
{
    auto screen = open();
    // A separate writable context saves a record; the open screen must pick up that change and,
    // later, the removal.
    auto writer = container_->makeContext();
    auto log = std::make_shared<store::CompressionLog>(store::Uuid::random(), std::chrono::system_clock::now(),
                                                       "compress", "/live/new.txt", 100, 10, "LZFSE", 1, true);
    writer->insert(log);
    writer->save();
    // The screen learns of the save after it returns, so the test polls for the change.
    ASSERT_TRUE(waitUntil([&] { return screen->history().records().logs().size() == 1; }));
    EXPECT_EQ(shownState(*screen), "table");
    writer->remove(log);
    writer->save();
    ASSERT_TRUE(waitUntil([&] { return screen->history().records().logs().empty(); }));
    EXPECT_EQ(shownState(*screen), "履歴がまだありません");
}

}  // namespace
}  // namespace kelvane::ui::test
