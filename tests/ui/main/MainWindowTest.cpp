// SPDX-License-Identifier: MIT
#include "MainWindowTestSupport.h"

#include "operations/folders/AddItemsFlow.h"
#include "ui/common/SortArrowHeader.h"
#include "platform/FileFlags.h"
#include "platform/FileSystem.h"
#include "platform/LogLevel.h"
#include "platform/LogStore.h"
#include "platform/qt/Settings.h"
#include "platform/qt/SettingsKeys.h"
#include "platform/qt/SettingsNotifier.h"
#include "store/IncompressibleFile.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/MenuCommands.h"
#include "ui/common/Popover.h"
#include "ui/sheets/CloudFolderWarningSheet.h"
#include "ui/main/FilterBar.h"
#include "ui/sheets/FolderRegistrationSheet.h"
#include "ui/main/ScanActivityBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

namespace kelvane::ui::test {
namespace {

using operations::MainWindowModel;

// --- first start and adding items ------------------------------------------------

TEST_F(MainWindowFixture, FirstStartInvitesToDropItems)
{
    openWindow();
    // With nothing registered, the window opens on its start screen rather than the table.
    EXPECT_EQ(window_->currentScreen(), window_->startScreen());
    EXPECT_EQ(window_->startScreen()->findChild<QLabel*>(QStringLiteral("message"))->text(),
              QStringLiteral("ファイル / フォルダをドラッグして追加"));
    // Asserted rather than expected, because the picker route of AddingItemsTest clicks this same
    // button and would crash on a null pointer.
    ASSERT_NE(buttonNamed(window_->startScreen(), "chooseItems"), nullptr);
    // Only the commands whose windows exist are on the toolbar.
    QStringList commands;
    // Actions with empty text, such as separators, are skipped, so only labelled commands are
    // compared; QStringList equality is ordered, so the toolbar order is checked as well.
    for (QAction* action : window_->findChild<QToolBar*>(QStringLiteral("toolbar"))->actions())
        if (!action->text().isEmpty())
            commands << action->text();
    EXPECT_EQ(commands, (QStringList{"追加", "更新"}));
}

// The bool parameter picks the route by which the items arrive: false goes through the shell's
// file picker, true through a drag and drop on the window. Both routes must lead to the same flow.
class AddingItemsTest : public MainWindowFixture, public ::testing::WithParamInterface<bool> {
protected:
    // A file, a folder (3 files, 2 without its subfolder), a folder in
    // Dropbox and a path that does not exist, in that order.
    std::vector<fs::path> prepareItems()
    {
        // The subfolder file c.txt makes the folder count 3 with subfolders and 2 without, which
        // are the numbers the registration sheet must show.
        file_ = makeFile(home_ / "notes.txt");
        folder_ = home_ / "Projects";
        makeFile(folder_ / "a.txt");
        makeFile(folder_ / "b.txt");
        makeFile(folder_ / "sub" / "c.txt");
        // The parent folder's name is what makes the window treat this folder as cloud storage, so
        // it gets a warning before its own sheet.
        cloud_ = home_ / "Dropbox" / "Shared";
        makeFile(cloud_ / "d.txt");
        // Never created on disk. The non-ASCII name lets the alert be checked for the path as
        // typed rather than in encoded form.
        missing_ = home_ / "gone 日本.txt";
        // The order matters: the tests expect the window to offer the items one after another in
        // this order.
        return {file_, folder_, cloud_, missing_};
    }

    void deliver(const std::vector<fs::path>& items)
    {
        // Picker route: the answer is queued on the fake shell before the click, so the pick
        // started by the button finds it waiting.
        if (!GetParam()) {
            shell_.pickAnswers.push_back(items);
            QTest::mouseClick(buttonNamed(window_->startScreen(), "chooseItems"),
                              Qt::LeftButton);
            return;
        }
        // Allocated by hand and deleted only after both events have been handled, because each
        // event merely points at it.
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const auto& item : items)
            urls << QUrl::fromLocalFile(QString::fromStdString(item.string()));
        mime->setUrls(urls);
        // As the file manager's drag ends on the window (no drag is running
        // here for the application to route the drop through).
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        // QWidget::event is protected but QObject::event is public, so the cast makes the call
        // legal while still dispatching to the window's own override.
        static_cast<QObject*>(window_.get())->event(&enter);
        // A rejected enter event would mean the window refuses these URLs, and the drop that
        // follows would then prove nothing.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(window_.get())->event(&drop);
        EXPECT_TRUE(drop.isAccepted());
        delete mime;
    }

    // Polls until the current sheet has type Sheet. qobject_cast gives nullptr while another sheet
    // is still up, so an earlier sheet keeps the wait going. The result is nullptr if waitFor
    // times out.
    template <class Sheet>
    Sheet* sheetOnScreen()
    {
        Sheet* sheet = nullptr;
        waitFor([&] { return (sheet = qobject_cast<Sheet*>(window_->sheets().current())) != nullptr; });
        return sheet;
    }

    // Filled in by prepareItems. Tests that build their own items still call it so that file_ and
    // the other paths exist.
    fs::path file_, folder_, cloud_, missing_;
};

TEST_P(AddingItemsTest, EveryItemIsOfferedInTurn)
{
    openWindow();
    // All four items are delivered in one batch, so the flow must queue them and present each in
    // turn.
    deliver(prepareItems());

    // The file is registered at once.
    ASSERT_NE(storedItem("notes.txt"), nullptr);
    EXPECT_EQ(storedItem("notes.txt")->kind(), "file");

    // The folder waits in its sheet, which counts its files both ways.
    auto* sheet = sheetOnScreen<FolderRegistrationSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("folderName"))->text(), QStringLiteral("Projects"));
    auto* count = sheet->findChild<QLabel*>(QStringLiteral("fileCount"));
    // The count is computed in the background, so the test waits for it; on failure the last text
    // seen is printed.
    ASSERT_TRUE(waitFor([&] { return count->text() == "3"; })) << count->text().toStdString();
    // The caption is searched among all labels and must be visible inside the sheet, not merely
    // present as a child.
    bool captioned = false;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        captioned = captioned || (label->text() == QStringLiteral("対象ファイル数:") && label->isVisibleTo(sheet));
    EXPECT_TRUE(captioned);
    // The sheet's only checkbox turns off subfolders, which drops sub/c.txt and lowers the count
    // from 3 to 2.
    sheet->findChild<QCheckBox*>()->click();
    ASSERT_TRUE(waitFor([&] { return count->text() == "2"; })) << count->text().toStdString();
    // Nothing is stored while the sheet is still open; only confirming it registers the folder.
    EXPECT_EQ(storedItem("Projects"), nullptr);
    // Return confirms the sheet, the same as its default button.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_NE(storedItem("Projects"), nullptr);
    EXPECT_FALSE(storedItem("Projects")->includeSubfolders());

    // Then the folder in cloud storage: the warning first, then its sheet.
    auto* warning = sheetOnScreen<CloudFolderWarningSheet>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("Dropbox 配下を登録しようとしています"));
    QTest::mouseClick(buttonNamed(warning, "confirmButton"), Qt::LeftButton);
    // A fresh FolderRegistrationSheet appears once the warning is confirmed; the first one has
    // already closed.
    auto* cloudSheet = sheetOnScreen<FolderRegistrationSheet>();
    ASSERT_NE(cloudSheet, nullptr);
    EXPECT_EQ(cloudSheet->findChild<QLabel*>(QStringLiteral("folderName"))->text(), QStringLiteral("Shared"));
    QTest::keyClick(cloudSheet, Qt::Key_Return);
    ASSERT_NE(storedItem("Shared"), nullptr);
    // Its checkbox was left alone, so subfolders stay included, which is the default seen above
    // with the count of 3.
    EXPECT_TRUE(storedItem("Shared")->includeSubfolders());

    // Last, the missing path is reported, decoded.
    ASSERT_TRUE(waitFor([&] { return window_->errorAlert() && window_->errorAlert()->isVisible(); }));
    // The path is compared as plain characters, so any percent-encoding from the URL must have
    // been undone.
    EXPECT_EQ(window_->errorAlert()->text().toStdString(), "見つかりません: " + missing_.string());
    // Plain text keeps any markup-like characters in a path from being rendered.
    EXPECT_EQ(window_->errorAlert()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window_->sheets().current(), nullptr);
    // The file, the folder and the cloud folder; the missing path adds no item.
    EXPECT_EQ(storedItems().size(), 3u);

    // The table shows what was registered.
    ASSERT_TRUE(waitFor([&] { return rows().rowCount() == 3; }));
    // Once rows exist, the table takes the start screen's place.
    EXPECT_EQ(window_->currentScreen(), window_->table());
}

TEST_P(AddingItemsTest, CancellingTheWarningRegistersNothingAndGoesOn)
{
    openWindow();
    prepareItems();
    // A file directly under the cloud folder also triggers the warning, not only folders.
    const fs::path cloudFile = makeFile(home_ / "Dropbox" / "memo.txt");
    // The cloud file comes first, so the plain file behind it must wait for the warning to be
    // answered.
    deliver({cloudFile, file_});
    auto* warning = sheetOnScreen<CloudFolderWarningSheet>();
    ASSERT_NE(warning, nullptr);
    // The file behind it waits for the answer.
    EXPECT_EQ(storedItem("notes.txt"), nullptr);
    // Escape cancels the warning; the flow must then drop that item and go on to the next.
    QTest::keyClick(warning, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return storedItem("notes.txt") != nullptr; }));
    EXPECT_EQ(storedItem("memo.txt"), nullptr);
    // No queued item is left behind after the cancellation.
    EXPECT_EQ(window_->adding().waitingCount(), 0u);
}

// Test names end in Picker for false and Drop for true.
INSTANTIATE_TEST_SUITE_P(PickerAndDrop, AddingItemsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Drop" : "Picker"; });

// --- the table -----------------------------------------------------------------------

TEST_F(MainWindowFixture, AScanFillsFolderRowsAndTheirFiles)
{
    const fs::path folder = home_ / "Projects";
    // The three sizes add up to 24,345 bytes, which the folder row shows as 24 KB.
    makeFile(folder / "a.txt", 5000);
    makeFile(folder / "b.txt", 12345);
    makeFile(folder / "sub" / "c.txt", 7000);
    // Included subfolders make sub/c.txt count, giving the 3 seen in "0 / 3".
    registerItem(folder, true);
    makeFile(home_ / "single.txt", 6000);
    registerItem(home_ / "single.txt", false);

    // Records whether the scan bar is visible at each change of scan activity, so its first and
    // last states can be checked.
    std::vector<bool> barShown;
    openWindow();
    // Using the window as the connection's context drops the connection when the window is
    // destroyed, so the lambda cannot outlive barShown's users.
    QObject::connect(model_.get(), &MainWindowModel::scanActivityChanged, window_.get(),
            [&] { barShown.push_back(!window_->scanBar()->isHidden()); });
    // The window started the scan as it opened; look at it from the start.
    if (model_->scanActivity())
        barShown.insert(barShown.begin(), !window_->scanBar()->isHidden());
    ASSERT_TRUE(waitFor([&] { return cellText("Projects", MainColumn::status) == "0 / 3"; }))
        << cellText("Projects", MainColumn::status).toStdString();
    // The bar must be hidden once the scan ends, and the recorded history must run from shown to
    // hidden.
    ASSERT_TRUE(waitFor([&] { return window_->scanBar()->isHidden(); }));
    ASSERT_FALSE(barShown.empty());
    EXPECT_TRUE(barShown.front());
    EXPECT_FALSE(barShown.back());

    // The count of compressed files is there before every file is classified:
    // until the inspection of the last one lands, the tooltip says it measures.
    const auto toolTip = [&] { return rowNamed("Projects", MainColumn::status).data(Qt::ToolTipRole).toString(); };
    // The tooltip settles on its final text only after every file has been classified, hence the
    // wait.
    ASSERT_TRUE(waitFor([&] { return toolTip() == QStringLiteral("圧縮済み: 0 件\n未圧縮: 3 件"); }))
        << toolTip().toStdString();
    EXPECT_EQ(cellText("Projects", MainColumn::logicalSize), QStringLiteral("24 KB"));
    // Expanding the row creates its file rows, which cellText looks up by name.
    window_->table()->expand(rowNamed("Projects"));
    EXPECT_EQ(cellText("b.txt", MainColumn::status), QStringLiteral("○ 未圧縮"));
    // 12,345 bytes is shown rounded as 12 KB, while the tooltip keeps the exact count with a
    // thousands separator.
    EXPECT_EQ(cellText("b.txt", MainColumn::logicalSize), QStringLiteral("12 KB"));
    EXPECT_EQ(rowNamed("b.txt", MainColumn::logicalSize).data(Qt::ToolTipRole).toString(),
              QStringLiteral("12,345 Bytes"));
    EXPECT_EQ(cellText("b.txt", MainColumn::kind), QStringLiteral("ファイル"));
    // The registered file gets its state from the window's own inspection.
    ASSERT_TRUE(waitFor([&] { return cellText("single.txt", MainColumn::status) == "○ 未圧縮"; }));
    // No row is left with a spinner once everything has landed.
    EXPECT_FALSE(anyRowSpins());
}

TEST_F(MainWindowFixture, FiltersNarrowTheRowsAndClearingBringsThemBack)
{
    makeFile(home_ / "alpha.txt");
    registerItem(home_ / "alpha.txt", false);
    makeFile(home_ / "beta.log");
    registerItem(home_ / "beta.log", false);
    openWindow();
    // Both files are registered, so both rows must be present before any filter is applied.
    ASSERT_TRUE(waitFor([&] { return rows().rowCount() == 2; }));
    FilterBar* bar = window_->filterBar();
    // With no status filter, the button shows its bare caption and the clear button stays hidden.
    EXPECT_EQ(bar->statusButton()->text(), QStringLiteral("状態"));
    EXPECT_TRUE(bar->clearButton()->isHidden());

    // Emits the signal a menu sends when it opens, without showing it, so whatever the bar does on
    // opening has run before the action is looked up.
    bar->statusButton()->menu()->aboutToShow();
    QAction* uncompressed = bar->statusButton()->menu()->findChild<QAction*>(QStringLiteral("uncompressed"));
    ASSERT_NE(uncompressed, nullptr);
    // Choosing an option updates three things at once: the button's caption, the clear button's
    // visibility and the model's filter.
    uncompressed->trigger();
    EXPECT_EQ(bar->statusButton()->text(), QStringLiteral("状態: 未圧縮"));
    EXPECT_FALSE(bar->clearButton()->isHidden());
    EXPECT_EQ(model_->statusFilter(), operations::CompressionStatusFilter::uncompressed);

    // "zzz" matches neither name, so no rows remain and the no-match screen replaces the table.
    QTest::keyClicks(window_->searchField(), QStringLiteral("zzz"));
    ASSERT_TRUE(waitFor([&] { return window_->currentScreen() == window_->noMatchScreen(); }));
    // This one button clears both the search text and the status filter.
    QTest::mouseClick(buttonNamed(window_->noMatchScreen(), "clearFilters"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return window_->currentScreen() == window_->table() && rows().rowCount() == 2; }));
    EXPECT_TRUE(window_->searchField()->text().isEmpty());
    EXPECT_EQ(bar->statusButton()->text(), QStringLiteral("状態"));
    EXPECT_TRUE(bar->clearButton()->isHidden());

    // A search alone is a filter too.
    QTest::keyClicks(window_->searchField(), QStringLiteral("ALPHA"));
    // The clear button appears at once, before the rows have been narrowed, since the search text
    // alone counts as a filter.
    EXPECT_FALSE(bar->clearButton()->isHidden());
    ASSERT_TRUE(waitFor([&] { return rows().rowCount() == 1; }));
    EXPECT_EQ(cellText("alpha.txt", MainColumn::name), QStringLiteral("alpha.txt"));
}

// Filters kept from the last session that leave no row: the no-match screen
// from the very first refresh.
TEST_F(MainWindowFixture, FirstRefreshWithoutMatchingRowsShowsTheNoMatchScreen)
{
    makeFile(home_ / "alpha.txt");
    registerItem(home_ / "alpha.txt", false);
    // Written before the new model is built, so the model starts with the stored kind filter.
    platform::Settings().setValue(platform::settings_keys::kindFilter, QStringLiteral("folder"));
    // Replaces the fixture's model so the one the window shows has read the setting above.
    model_ = std::make_unique<operations::MainWindowModel>(*cache_, container_->mainContext());
    openWindow();
    EXPECT_EQ(window_->currentScreen(), window_->table());  // nothing known yet
    // The longer timeout covers the first refresh, which has to run in full before the window can
    // know that no row matches.
    ASSERT_TRUE(waitFor([&] { return window_->currentScreen() == window_->noMatchScreen(); }, 20s));
    EXPECT_EQ(rows().rowCount(), 0);
    QTest::mouseClick(buttonNamed(window_->noMatchScreen(), "clearFilters"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return window_->currentScreen() == window_->table() && rows().rowCount() == 1; }));
}

// A stored minimum of stars outside 0...5 reads as 0 everywhere: the label,
// the marked option and the rows agree, and nothing counts as a filter.
TEST_F(MainWindowFixture, StarMinimumOutsideTheScaleReadsAsNone)
{
    makeFile(home_ / "alpha.txt");
    registerItem(home_ / "alpha.txt", false);
    makeFile(home_ / "movie.mp4");
    registerItem(home_ / "movie.mp4", false);
    // Values above and below the 0...5 range, each tried on a fresh model and window.
    for (const std::int64_t stored : {7, -1, 6}) {
        SCOPED_TRACE(stored);
        // The window is closed before the model it shows is replaced.
        closeWindow();
        platform::Settings().setValue(platform::settings_keys::minStarsFilter, stored);
        model_ = std::make_unique<operations::MainWindowModel>(*cache_, container_->mainContext());
        // The model already reads 0, before any window exists.
        EXPECT_EQ(model_->minStars(), 0);
        openWindow();
        ASSERT_TRUE(waitFor([&] { return rows().rowCount() == 2; }, 20s));
        FilterBar* bar = window_->filterBar();
        EXPECT_EQ(bar->starsButton()->text(), QStringLiteral("期待度"));
        EXPECT_TRUE(bar->clearButton()->isHidden());
        // Emitted so the menu's checked state is set, as when it opens.
        bar->starsButton()->menu()->aboutToShow();
        QStringList marked;
        for (QAction* action : bar->starsButton()->menu()->actions())
            if (action->isChecked())
                marked << action->text();
        // Only the option that shows everything is checked; no star level is marked.
        EXPECT_EQ(marked, QStringList{QStringLiteral("全て表示")});
    }
    // Setting such a value does the same.
    model_->setMinStars(9);
    EXPECT_EQ(model_->minStars(), 0);
}

// --- the status cells' own inspection ----------------------------------------------

std::vector<std::string> logged(std::chrono::system_clock::time_point since, platform::LogLevel level)
{
    // Collects messages from this process's log since the given time, limited to the given level
    // and the "ui" category. The level is compared as an int because entries store it that way.
    std::vector<std::string> messages;
    for (const auto& entry : platform::LogStore::currentProcess().entries(since))
        if (entry.level == static_cast<int>(level) && entry.category == "ui")
            messages.push_back(entry.message);
    return messages;
}

// The cell stores what the inspector says, also for a file the store has
// recorded as not shrinking, and logs a failure; "再試行" does the same.
// Folder rows get an inspection of their own as well.
TEST_F(MainWindowFixture, CellsStoreTheInspectorsResultAsItIsAndLogFailures)
{
    // Taken before the test starts, so the log entries it reads are only those written from here
    // on.
    const auto since = std::chrono::system_clock::now();
    const fs::path broken = home_ / "broken.txt";
    // A zero-byte file carrying the compressed flag, so inspecting it fails.
    makeFile(broken, 0);
    ASSERT_EQ(platform::chflags(broken, platform::UF_COMPRESSED), 0);  // flagged, without a header
    registerItem(broken, false);
    const fs::path plain = makeFile(home_ / "plain.txt");
    registerItem(plain, false);
    const fs::path folder = home_ / "Docs";
    makeFile(folder / "x.txt");
    registerItem(folder, true);
    auto& context = container_->mainContext();
    // Both files are recorded in the store as not shrinking. The cells must still show what the
    // inspector reports, not this record.
    for (const fs::path& path : {plain, broken})
        context.insert(std::make_shared<store::IncompressibleFile>(path.string(), std::chrono::system_clock::now(), 5000));
    context.save();

    openWindow();
    ASSERT_TRUE(waitFor([&] { return cellText("broken.txt", MainColumn::status) == "⚠ エラー"; }));
    ASSERT_TRUE(waitFor([&] { return cellText("plain.txt", MainColumn::status) == "○ 未圧縮"; }));
    // The two records stay in the store; showing the inspector's result does not remove them.
    EXPECT_EQ(model_->incompressiblePaths().size(), 2u);
    const operations::RowId folderRow = rows().row(rowNamed("Docs"))->id;
    // The folder row's own inspection lands as an entry in the status cache under the row's id.
    ASSERT_TRUE(waitFor([&] { return model_->cache().entries().contains(folderRow); }));
    // The path appears as <private> in the log line, so the expected message does not depend on
    // where the test runs.
    const std::string failure = "inspect failed for <private>: 圧縮フラグが立っていますが decmpfs ヘッダが見つかりません。";
    ASSERT_TRUE(waitFor([&] {
        const auto errors = logged(since, platform::LogLevel::error);
        // Exactly one entry is expected: the failure is logged once, not on every refresh of the
        // cell.
        return std::count(errors.begin(), errors.end(), failure) == 1;
    }));

    // Mended on disk: the retry stores the plain state, not the record's.
    ASSERT_EQ(platform::chflags(broken, 0), 0);
    // Clearing the flag and writing the file again give it real content that inspects as
    // uncompressed.
    makeFile(broken);
    // ASSERT_NO_FATAL_FAILURE stops the test if an assertion inside the helper failed.
    ASSERT_NO_FATAL_FAILURE(retryFromThePopover("broken.txt"));
    ASSERT_TRUE(waitFor([&] { return cellText("broken.txt", MainColumn::status) == "○ 未圧縮"; }))
        << cellText("broken.txt", MainColumn::status).toStdString();
}

// A refresh slower than 50 ms is logged at debug level, a cancelled one too;
// 50 ms exactly is not. The model's clock is held still by the test.
TEST_F(MainWindowFixture, SlowDerivedRefreshesAreLogged)
{
    const auto since = std::chrono::system_clock::now();
    // Shared between the test and the clock lambda, so changing *now moves the model's clock.
    auto now = std::make_shared<std::chrono::milliseconds>(0);
    model_->setMonotonicClock([now] { return std::chrono::nanoseconds(*now); });
    // The second refresh cancels the first, yet the first still finishes and is timed.
    const operations::TaskHandle first = model_->refreshDerivedRows();
    const operations::TaskHandle second = model_->refreshDerivedRows();
    EXPECT_TRUE(first.isCancelled());
    *now = std::chrono::milliseconds(127);
    ASSERT_TRUE(waitFor([&] { return first.isFinished() && second.isFinished(); }));
    *now = std::chrono::milliseconds(1000);
    // Starts at 1000 ms and ends at 1050 ms: exactly 50 ms, which must not be logged.
    const operations::TaskHandle exact = model_->refreshDerivedRows();
    *now = std::chrono::milliseconds(1050);
    ASSERT_TRUE(waitFor([&] { return exact.isFinished(); }));
    const auto lines = logged(since, platform::LogLevel::debug);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "derived aggregates refreshed in 0.127s"), 2);
    // Only the two 127 ms lines carry the prefix, which shows the exact-50 ms refresh wrote
    // nothing.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("derived aggregates refreshed"); }),
              2);
}

TEST_F(MainWindowFixture, ColumnChoicesSurviveARestartButTheSortOrderDoesNot)
{
    openWindow();
    QHeaderView* header = window_->table()->header();
    // The path column starts hidden and the kind column shown.
    EXPECT_TRUE(header->isSectionHidden(static_cast<int>(MainColumn::path)));
    EXPECT_FALSE(header->isSectionHidden(static_cast<int>(MainColumn::kind)));
    window_->setColumnShown(MainColumn::kind, false);
    window_->setColumnShown(MainColumn::path, true);
    window_->setColumnShown(MainColumn::name, false);  // cannot be hidden
    // Setting the indicator on the header is enough to drive the model's sort order.
    header->setSortIndicator(static_cast<int>(MainColumn::logicalSize), Qt::DescendingOrder);
    EXPECT_EQ(model_->sortOrder().front().key, operations::DisplayRowComparator::Key::logicalSize);
    // Largest first: the arrow points down, the way the sizes run.
    auto* arrows = dynamic_cast<SortArrowHeader*>(header);
    ASSERT_NE(arrows, nullptr);
    EXPECT_EQ(arrows->arrow(static_cast<int>(MainColumn::logicalSize)), QStyleOptionHeader::SortDown);
    // Only the sorted column shows an arrow.
    EXPECT_EQ(arrows->arrow(static_cast<int>(MainColumn::name)), QStyleOptionHeader::None);

    closeWindow();
    // A new model stands for a restart: anything it keeps must come from stored settings.
    model_ = std::make_unique<MainWindowModel>(*cache_, container_->mainContext());
    openWindow();
    header = window_->table()->header();
    EXPECT_TRUE(header->isSectionHidden(static_cast<int>(MainColumn::kind)));
    EXPECT_FALSE(header->isSectionHidden(static_cast<int>(MainColumn::path)));
    // Name stays shown after the restart, since the request to hide it had no effect.
    EXPECT_FALSE(header->isSectionHidden(static_cast<int>(MainColumn::name)));
    // The sort falls back to name ascending rather than the size order set before.
    EXPECT_EQ(header->sortIndicatorSection(), static_cast<int>(MainColumn::name));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(MainWindowFixture, AFileDeletedOnDiskShowsAsMissingAfterRefreshAll)
{
    const fs::path file = makeFile(home_ / "report.txt");
    registerItem(file, false);
    const fs::path folder = home_ / "Docs";
    makeFile(folder / "x.txt");
    makeFile(folder / "y.txt");
    registerItem(folder, true);
    openWindow();
    ASSERT_TRUE(waitFor([&] { return cellText("report.txt", MainColumn::status) == "○ 未圧縮"; }));
    // Expanding the folder makes its file rows exist during the refreshes below.
    window_->table()->expand(rowNamed("Docs"));

    fs::remove(file);
    // Posted through the shared command center, the route a menu item takes.
    MenuCommandCenter::shared().post(MenuCommand::refreshAll);
    ASSERT_TRUE(waitFor([&] { return cellText("report.txt", MainColumn::status) == "⚠ 見つからない"; }))
        << cellText("report.txt", MainColumn::status).toStdString();
    // The folder's files are untouched, so it still reads "0 / 2" once every spinner has stopped.
    ASSERT_TRUE(waitFor([&] { return !anyRowSpins() && cellText("Docs", MainColumn::status) == "0 / 2"; }));

    // Its popover explains and offers a retry; Esc closes it.
    const QModelIndex status = rowNamed("report.txt", MainColumn::status);
    // Clicking the centre of the status cell is what opens its popover.
    QTest::mouseClick(window_->table()->viewport(), Qt::LeftButton, {},
                      window_->table()->visualRect(status).center());
    ASSERT_TRUE(waitFor([&] { return window_->popover() && window_->popover()->isVisible(); }));
    Popover* popover = window_->popover();
    EXPECT_NE(buttonNamed(popover, "retry"), nullptr);
    EXPECT_NE(buttonNamed(popover, "reveal"), nullptr);
    EXPECT_EQ(popover->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("ステータス取得に失敗"));
    // Once the item no longer resolves to a place on disk there is nothing to
    // show; before that, its last known path.
    QTest::mouseClick(buttonNamed(popover, "reveal"), Qt::LeftButton);
    // Each request to show something in the file manager must name exactly the registered path; if
    // none was made, the loop checks nothing.
    for (const auto& shown : shell_.shownInFileManager)
        EXPECT_EQ(shown, Shell::Paths{file});
    QTest::keyClick(popover, Qt::Key_Escape);
    // Closing the popover destroys it, so the window's pointer becomes null.
    ASSERT_TRUE(waitFor([&] { return !window_->popover(); }));

    // Back on disk, the next refresh finds it again.
    makeFile(file);
    MenuCommandCenter::shared().post(MenuCommand::refreshAll);
    ASSERT_TRUE(waitFor([&] { return cellText("report.txt", MainColumn::status) == "○ 未圧縮"; }));
    EXPECT_TRUE(waitFor([&] { return !anyRowSpins(); }));

    // Missing again, then back: the popover's retry alone finds it.
    fs::remove(file);
    // Calls the window directly this time, without a posted command.
    window_->refreshAll();
    ASSERT_TRUE(waitFor([&] { return cellText("report.txt", MainColumn::status) == "⚠ 見つからない"; }));
    makeFile(file);
    // Only the popover's retry runs here, with no refreshAll, so it alone must pick the file up
    // again.
    ASSERT_NO_FATAL_FAILURE(retryFromThePopover("report.txt"));
    ASSERT_TRUE(waitFor([&] { return cellText("report.txt", MainColumn::status) == "○ 未圧縮"; }))
        << cellText("report.txt", MainColumn::status).toStdString();
    // Retrying closes the popover, or at least leaves it hidden.
    EXPECT_TRUE(!window_->popover() || !window_->popover()->isVisible());
    EXPECT_TRUE(waitFor([&] { return !anyRowSpins(); }));
}

TEST_F(MainWindowFixture, RemovingARegistrationLeavesTheFileOnDisk)
{
    const fs::path file = makeFile(home_ / "keep.txt");
    registerItem(file, false);
    openWindow();
    ASSERT_TRUE(waitFor([&] { return rows().rowCount() == 1; }));
    // The id of the only row, used to build a context menu for it.
    const operations::RowId id = rows().row(rows().index(0, 0))->id;

    // Returns a menu for the given row ids; the test deletes it afterwards, so the caller owns it.
    QMenu* menu = window_->makeContextMenu({id});
    ASSERT_NE(menu, nullptr);
    QStringList names;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            names << action->objectName();
    // Compared as a list, so the order of the actions is checked too.
    EXPECT_EQ(names, (QStringList{"openItems", "revealItems", "refreshSelection", "removeRegistrations"}));
    // refreshSelection is left out; the other three are triggered in the order they appear.
    for (const char* name : {"openItems", "revealItems", "removeRegistrations"})
        menu->findChild<QAction*>(QString::fromLatin1(name))->trigger();
    delete menu;
    // Opening and revealing go through the fake shell, which only records the paths.
    EXPECT_EQ(shell_.openedFiles, std::vector<fs::path>{file});
    ASSERT_EQ(shell_.shownInFileManager.size(), 1u);
    EXPECT_EQ(shell_.shownInFileManager[0], Shell::Paths{file});

    EXPECT_TRUE(storedItems().empty());
    // The registration is gone from the store, but the file itself stays on disk.
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(waitFor([&] { return window_->currentScreen() == window_->startScreen(); }));
    // An empty selection gives no menu at all.
    EXPECT_EQ(window_->makeContextMenu({}), nullptr);
}

// What a label shows of its text: rich text is shown as its rendered characters.
QString shownText(const QLabel* label)
{
    // A readable marker instead of a crash, so a failed lookup shows up as a plain mismatch.
    if (!label)
        return QStringLiteral("<no label>");
    // AutoText is treated the way QLabel treats it: rich only if Qt::mightBeRichText says so.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    // Rendering the HTML and taking its plain text gives the characters a user would actually see.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

const QLabel* tipLabel()
{
    // Looks for a visible top-level widget with the object name the tooltip label has; returns
    // nullptr if none is up.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("qtooltip_label") && top->isVisible())
            return qobject_cast<QLabel*>(top);
    return nullptr;
}

TEST_F(MainWindowFixture, MarkupInNamesIsShownAsTyped)
{
    // "<b>x</b>.txt": the slash makes it a file "b>.txt" in a folder "<b>x<".
    const fs::path file = makeFile(home_ / "<b>x<" / "b>.txt");
    const fs::path folder = home_ / "<i>y<br>";
    makeFile(folder / "<u>z.txt");
    // Only the file is registered here; the folder is offered later through handleSelectedURLs.
    registerItem(file, false);
    openWindow();
    ASSERT_TRUE(waitFor([&] { return rows().rowCount() == 1; }));
    // The path column is hidden by default, so it is turned on to read its cell.
    window_->setColumnShown(MainColumn::path, true);
    EXPECT_EQ(cellText("b>.txt", MainColumn::name), QStringLiteral("b>.txt"));
    // Shown relative to home with "~", with the markup characters kept as typed.
    EXPECT_EQ(cellText("b>.txt", MainColumn::path), QStringLiteral("~/<b>x<"));
    // The path's tooltip, as the view puts it up under the pointer.
    const QRect pathCell = window_->table()->visualRect(rowNamed("b>.txt", MainColumn::path));
    // A tooltip event carrying both the local and the global position, sent to the viewport the
    // way the view would receive it under the pointer.
    QHelpEvent hover(QEvent::ToolTip, pathCell.center(), window_->table()->viewport()->mapToGlobal(pathCell.center()));
    QCoreApplication::sendEvent(window_->table()->viewport(), &hover);
    ASSERT_TRUE(QToolTip::isVisible());
    // shownText renders rich text, so if the tip had been read as markup the characters would
    // differ.
    EXPECT_EQ(shownText(tipLabel()), QStringLiteral("~/<b>x<"));
    // Hidden again so the tooltip does not linger into the steps below.
    QToolTip::hideText();

    fs::remove(file);
    window_->refreshAll();
    ASSERT_TRUE(waitFor([&] { return cellText("b>.txt", MainColumn::status) == "⚠ 見つからない"; }))
        << cellText("b>.txt", MainColumn::status).toStdString();
    // Opens the status popover for the row directly, without a click.
    window_->showStatusDetail(rows().row(rows().index(0, 0))->id);
    ASSERT_TRUE(waitFor([&] { return window_->popover() != nullptr; }));
    auto* explanation = window_->popover()->findChild<QLabel*>(QStringLiteral("explanation"));
    EXPECT_EQ(explanation->textFormat(), Qt::PlainText);
    // The explanation contains the path as typed, ending in "/b>.txt" followed by a line break.
    EXPECT_TRUE(explanation->text().contains(QStringLiteral("/b>.txt\n"))) << explanation->text().toStdString();
    window_->popover()->close();

    window_->handleSelectedURLs({folder, home_ / "<b>gone</b>"});
    // The sheet is current right after the call returns, with no waiting.
    auto* sheet = qobject_cast<FolderRegistrationSheet*>(window_->sheets().current());
    ASSERT_NE(sheet, nullptr);
    auto* name = sheet->findChild<QLabel*>(QStringLiteral("folderName"));
    EXPECT_EQ(name->text(), QStringLiteral("<i>y<br>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // Rejecting the folder's sheet moves the flow on to the second path, which does not exist.
    sheet->reject();
    ASSERT_TRUE(waitFor([&] { return window_->errorAlert() != nullptr; }));
    EXPECT_EQ(window_->errorAlert()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window_->errorAlert()->text().toStdString(), "見つかりません: " + (home_ / "<b>gone</b>").string());
}

// A missing path cannot pass for another one in the alert either.
TEST_F(MainWindowFixture, TheAlertShowsAMissingPathsControlAndDirectionCharactersVisibly)
{
    openWindow();
    // The name contains U+202E, a direction override, and a newline.
    window_->handleSelectedURLs({home_ / "gone\u202Etxt.exe\nok"});
    ASSERT_TRUE(waitFor([&] { return window_->errorAlert() && window_->errorAlert()->isVisible(); }));
    // The alert writes both as visible escape sequences, so the path can neither be reordered nor
    // split across lines.
    EXPECT_EQ(window_->errorAlert()->text(),
              QStringLiteral("見つかりません: ") + QString::fromStdString(home_.path().string()) +
                  QStringLiteral("/gone\\u202Etxt.exe\\nok"));
}

TEST_F(MainWindowFixture, TurningTheReminderOnOrOffElsewhereReschedulesItAtOnceWithTheWindowsCount)
{
    registerItem(makeFile(home_ / "a.txt"), false);
    registerItem(makeFile(home_ / "b.txt"), false);
    std::vector<std::pair<bool, std::int64_t>> reschedules;
    MainWindowHooks hooks;
    // Records each reschedule with its enabled state and item count.
    hooks.rescheduleReminder = [&](bool enabled, std::int64_t count) { reschedules.emplace_back(enabled, count); };
    openWindow(std::move(hooks));
    // Waits for both items so the count passed to the hook is 2.
    ASSERT_TRUE(waitFor([&] { return model_->items().size() == 2; }));

    // As the settings window does: write the key, then announce it.
    namespace keys = platform::settings_keys;
    platform::Settings settings;
    // Announces a change by key name only, as the settings window does after writing.
    auto change = [&](const char* key) { platform::SettingsNotifier::instance().notifyChanged(key); };
    settings.setValue(keys::weeklyReminderEnabled, false);
    change(keys::weeklyReminderEnabled.name);
    settings.setValue(keys::weeklyReminderEnabled, true);
    change(keys::weeklyReminderEnabled.name);
    // Other settings leave the reminder alone.
    change(keys::ratioDisplayMode.name);
    change(keys::logRetentionDays.name);
    // One reschedule per announcement of the reminder key, in order, each with the window's count
    // of 2; the unrelated keys add none.
    EXPECT_EQ(reschedules, (std::vector<std::pair<bool, std::int64_t>>{{false, 2}, {true, 2}}));
}

TEST_F(MainWindowFixture, AFolderWhoseNameMisleadsIsShownAsItIsAndRegisteredAsItIs)
{
    // The parent name holds a 0xFF byte, which is not valid UTF-8, and the folder name holds
    // U+202E and a tab.
    const fs::path folder = home_ / "in\xffside" / "photos\u202Egpj.exe\t";
    makeFile(folder / "a.txt");
    openWindow();
    window_->handleSelectedURLs({folder});
    auto* sheet = qobject_cast<FolderRegistrationSheet*>(window_->sheets().current());
    ASSERT_NE(sheet, nullptr);
    // The folder's name is shown with each such character written as an escape sequence.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("folderName"))->text(), "photos\\u202Egpj.exe\\t");
    EXPECT_EQ(sheet->findChild<ElidedLabel*>(QStringLiteral("parentPath"))->text(),
              QString::fromStdString(home_.path().string()) + "/in\\xFFside");
    QTest::mouseClick(buttonNamed(sheet, "confirmButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return storedItems().size() == 1; }));
    // The stored name keeps the raw characters; only what is displayed is escaped.
    EXPECT_EQ(storedItems()[0]->displayName(), "photos\u202Egpj.exe\t");
    ASSERT_TRUE(waitFor([&] { return rows().rowCount() == 1; }));
    // The row is found by its raw name, while its cell shows the escaped form.
    EXPECT_EQ(cellText("photos\u202Egpj.exe\t", MainColumn::name), "photos\\u202Egpj.exe\\t");
}

TEST_F(MainWindowFixture, TheVeryFirstLaunchShowsAboutOnce)
{
    int abouts = 0;
    MainWindowHooks hooks;
    hooks.openAbout = [&] { ++abouts; };
    // The hooks are copied, so the same counter sees both windows.
    openWindow(hooks);
    EXPECT_EQ(abouts, 1);
    closeWindow();
    // A second window does not show About again; the first launch is remembered beyond one window.
    openWindow(hooks);
    EXPECT_EQ(abouts, 1);
}

// --- menus ----------------------------------------------------------------------------

QAction* findAction(QMenuBar& bar, const QString& name)
{
    // Searches one level deep: each top-level menu's own actions, not their submenus. Each bar
    // action is expected to carry a menu.
    for (QAction* menu : bar.actions())
        for (QAction* action : menu->menu()->actions())
            if (action->objectName() == name)
                return action;
    return nullptr;
}

// Looks an action up by the object name menuCommandName gives its command.
QAction* findAction(QMenuBar& bar, MenuCommand command) { return findAction(bar, menuCommandName(command)); }

TEST_F(MainWindowFixture, MenuItemsPostTheirCommandsAndOnlyAWindowReacts)
{
    int wizards = 0;
    MainWindowHooks hooks;
    hooks.openWizard = [&] { ++wizards; };
    openWindow(std::move(hooks));
    QMenuBar bar;
    int quits = 0;
    int settings = 0;
    // Both the quit and the settings callbacks are passed, so the settings item is present on this
    // bar.
    populateMenuBar(&bar, window_->commands(), shell_, [&] { ++quits; }, [&] { ++settings; });
    // Records every command posted through the shared center, including those posted by menu
    // actions.
    QSignalSpy posted(&MenuCommandCenter::shared(), &MenuCommandCenter::posted);

    QAction* add = findAction(bar, MenuCommand::openAddPanel);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    add->trigger();
    // The window reacted to the posted command by asking the shell for a pick.
    EXPECT_EQ(shell_.pickCount, 1);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).value<MenuCommand>(), MenuCommand::openAddPanel);
    // The action's object name is its command's full name, which is what findAction searches by.
    EXPECT_EQ(add->objectName(), QStringLiteral("com.orbwright.kelvane.command.openAddPanel"));

    QAction* wizard = findAction(bar, MenuCommand::openWizard);
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    wizard->trigger();
    EXPECT_EQ(wizards, 1);

    // A full refresh makes the status cache announce a new version, which serves as the evidence
    // of the refresh.
    QSignalSpy cleared(cache_.get(), &operations::FileStatusCache::versionChanged);
    findAction(bar, MenuCommand::refreshAll)->trigger();
    EXPECT_GE(cleared.count(), 1);
    EXPECT_EQ(posted.last().at(0).value<MenuCommand>(), MenuCommand::refreshAll);

    // What has no window part yet is not offered.
    for (const MenuCommand absent : {MenuCommand::openSearch, MenuCommand::openStorageStatus, MenuCommand::openLogScreen,
                                     MenuCommand::openAbout})
        EXPECT_EQ(findAction(bar, absent), nullptr) << menuCommandName(absent).toStdString();
    // No usage variant of the About item is offered either.
    EXPECT_EQ(findAction(bar, menuCommandName(MenuCommand::openAbout) + QStringLiteral(".usage")), nullptr);
    QAction* support = findAction(bar, QStringLiteral("supportPage"));
    ASSERT_NE(support, nullptr);
    const int postsBefore = posted.count();
    support->trigger();
    // The support page opens a URL through the shell without posting any command.
    EXPECT_EQ(posted.count(), postsBefore);
    ASSERT_EQ(shell_.openedUrls.size(), 1u);
    QAction* preferences = findAction(bar, QStringLiteral("settings"));
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->trigger();
    EXPECT_EQ(settings, 1);
    QAction* quit = findAction(bar, QStringLiteral("quit"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->trigger();
    EXPECT_EQ(quits, 1);
    // A bar built without a settings callback has no settings item.
    QMenuBar plain;
    populateMenuBar(&plain, window_->commands(), shell_, [] {});
    EXPECT_EQ(findAction(plain, QStringLiteral("settings")), nullptr);

    // With the window gone a command reaches nobody.
    closeWindow();
    // These commands are posted with no window left to receive them.
    MenuCommandCenter::shared().post(MenuCommand::openAddPanel);
    MenuCommandCenter::shared().post(MenuCommand::refreshAll);
    EXPECT_EQ(shell_.pickCount, 1);
    const int refreshes = cleared.count();
    // Every command is posted; none may reach a window, the shell or the hooks.
    for (const MenuCommand command : allMenuCommands)
        MenuCommandCenter::shared().post(command);
    // Runs any pending events, so a queued delivery would already have happened before the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell_.pickCount, 1);
    EXPECT_EQ(wizards, 1);
    EXPECT_EQ(cleared.count(), refreshes);
}

}  // namespace
}  // namespace kelvane::ui::test
