// SPDX-License-Identifier: MIT
#include "MainWindowTestSupport.h"
#include "QStringPrinting.h"

#include "display/Formatters.h"
#include "engine/FileCompressionInspector.h"
#include "engine/FileCompressor.h"
#include "operations/bulk/BulkOperationRunner.h"
#include "operations/GeneratedFiles.h"
#include "operations/bulk/OperationProgress.h"
#include "platform/FileHandle.h"
#include "store/CompressionLog.h"
#include "support/Contrast.h"
#include "ui/main/ActionCell.h"
#include "ui/main/BottomActionBar.h"
#include "ui/main/BulkRunControls.h"
#include "ui/sheets/OperationProgressSheet.h"
#include "ui/sheets/ProgressTexts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <random>
#include <regex>

namespace kelvane::ui::test {
namespace {

using operations::ActiveOperation;
using operations::DisplayRow;
using operations::OperationProgress;
using Bytes = std::vector<std::uint8_t>;

// Adds to MainWindowFixture the helpers these window tests need: writing files whose bytes are
// remembered, holding locks, opening a wide window, and reading the row buttons, the bottom bar
// and the progress sheet.
class BulkRunWindowTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        // Closing each descriptor releases the flock taken in lock(), before the base fixture
        // tears down.
        for (int fd : locks_)
            ::close(fd);
        MainWindowFixture::TearDown();
    }

    // Text that compresses well, of varied sizes, remembered for reading back.
    fs::path writeText(const fs::path& path, std::size_t size)
    {
        fs::create_directories(path.parent_path());
        // Random text drawn from the fixture's fixed-seed generator, so every run writes the same
        // bytes.
        Bytes bytes = operations::test::textBytes(rng_, size);
        kelvane::test::writeRawFile(path, bytes);
        // Remembered by path for expectReadsBack. Writing the same path twice keeps the second
        // content.
        originals_[path] = std::move(bytes);
        return path;
    }
    // Creates an empty file and extends it with resize_file, so it reaches its size without
    // writing the bytes. Its content is not remembered, so expectReadsBack does not apply to it.
    fs::path writeSparse(const fs::path& path, std::uint64_t size)
    {
        fs::create_directories(path.parent_path());
        { std::ofstream create(path); }
        fs::resize_file(path, size);
        return path;
    }
    // Holds an exclusive lock on the file until the test ends.
    void lock(const fs::path& path)
    {
        // LOCK_NB makes a conflicting lock fail at once instead of blocking the test. An ASSERT
        // failure in this void helper returns only from the helper.
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        locks_.push_back(fd);
    }

    void openWide()
    {
        MainWindowHooks hooks;
        // Counts requests to open the history screen instead of opening it, so a test can tell
        // whether the summary sent the user there.
        hooks.openLogScreen = [this] { ++historyOpened_; };
        openWindow(std::move(hooks));
        // A fixed, wide size, so the cell geometry clickAction computes does not vary between
        // runs.
        window_->resize(1700, 800);
    }

    BulkRunControls& runs() const { return window_->bulkRuns(); }
    BottomActionBar& bar() const { return *runs().bar(); }

    std::vector<QString> buttonTitles(const std::string& name) const
    {
        std::vector<QString> titles;
        // The button titles for a row are read from what the action delegate reports for its
        // action cell.
        for (const ActionButton& b : ActionCellDelegate::buttonsAt(rowNamed(name, MainColumn::action)))
            titles.push_back(b.title);
        return titles;
    }
    // An exact comparison, with order and count included: {"圧縮 12"} fails if a second button is
    // also offered.
    bool offers(const std::string& name, std::vector<QString> titles) const { return buttonTitles(name) == titles; }

    // Clicks the row's operation button with this title, as a user would.
    void clickAction(const std::string& name, const QString& title)
    {
        const QModelIndex index = rowNamed(name, MainColumn::action);
        ASSERT_TRUE(index.isValid());
        // A child row is expanded under its parent and scrolled into view before its rectangle is
        // measured.
        if (index.parent().isValid())
            window_->table()->expand(index.parent().siblingAtColumn(0));
        window_->table()->scrollTo(index);
        const auto buttons = ActionCellDelegate::buttonsAt(index);
        // Computes the button rectangles with ActionCell's layout, from the cell's visual
        // rectangle and the table font, then clicks the centre of the one whose title matches.
        const auto rects = ActionCell::buttonRects(window_->table()->visualRect(index), buttons, window_->table()->font());
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].title == title) {
                QTest::mouseClick(window_->table()->viewport(), Qt::LeftButton, {}, rects[i].center());
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }

    void selectRow(const std::string& name)
    {
        const QModelIndex index = rowNamed(name);
        ASSERT_TRUE(index.isValid());
        // Selection goes through row ids taken from the model, not through view indexes.
        window_->table()->selectIds({rows().row(index)->id});
    }

    OperationProgressSheet* sheet() const { return runs().progressSheet(); }
    QString sheetText(const char* name) const
    {
        // Returns marker strings rather than empty ones, so a missing sheet or label shows in the
        // failure message and never equals an expected text.
        if (!sheet())
            return QStringLiteral("<no sheet>");
        auto* l = sheet()->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    bool sheetShows(const char* name) const
    {
        if (!sheet())
            return false;
        auto* w = sheet()->findChild<QWidget*>(QString::fromLatin1(name));
        // Visible relative to the sheet, so a child hidden inside the sheet reads as not shown.
        return w && w->isVisibleTo(sheet());
    }

    static bool compressedOnDisk(const fs::path& path)
    {
        // Reads the state straight from the file with a fresh inspector, independent of the
        // window's status cache.
        return engine::FileCompressionInspector{}.inspect(path).status.kind() ==
               engine::FileCompressionStatus::Kind::compressed;
    }
    void expectReadsBack(const fs::path& path)
    {
        Bytes back;
        // readWholeFile reports success as 0.
        ASSERT_EQ(platform::readWholeFile(path, back), 0) << path;
        // at() throws for a path not written by writeText.
        EXPECT_TRUE(back == originals_.at(path)) << path;
    }
    std::size_t storedLogs()
    {
        // Counts the CompressionLog records through a new store context. The tests expect one
        // record per file actually compressed.
        return container_->makeContext()->fetch(store::FetchDescriptor<store::CompressionLog>()).size();
    }

    // A fixed seed, so the text bytes and random sizes repeat from run to run.
    std::mt19937 rng_{2026};
    std::map<fs::path, Bytes> originals_;
    std::vector<int> locks_;
    int historyOpened_ = 0;
};

TEST_F(BulkRunWindowTest, TwelveFilesFromTheBarShowLiveProgressThenTheSummaryAndReadBack)
{
    const fs::path folder = home_ / "Docs";
    std::vector<fs::path> files;
    for (int i = 0; i < 12; ++i)  // sizes spread, so the files end one after another
        files.push_back(writeText(folder / ("n" + std::to_string(i) + ".txt"), 200000 + 350000 * i));
    registerItem(folder, true);
    openWide();
    // The folder's button reads 圧縮 12 only once all twelve files are counted, so this waits out
    // the first inspection.
    ASSERT_TRUE(waitFor([&] { return offers("Docs", {QStringLiteral("圧縮 12")}); }));
    EXPECT_TRUE(offers("n3.txt", {QStringLiteral("圧縮")}));

    // Nothing selected: the hint, and no bulk action.
    EXPECT_TRUE(bar().findChild<QLabel*>(QStringLiteral("selectionHint"))->isVisibleTo(&bar()));
    // With no selection, neither bulk button is enabled.
    EXPECT_FALSE(bar().compressButton()->isEnabled());
    EXPECT_FALSE(bar().clearButton()->isEnabled());
    selectRow("Docs");
    // Selecting the folder counts its twelve uncompressed files on the bar's compress button.
    ASSERT_TRUE(waitFor([&] { return bar().compressButton()->text() == QStringLiteral("一括圧縮 (12)"); }));
    EXPECT_TRUE(bar().compressButton()->isEnabled());
    EXPECT_EQ(bar().findChild<QLabel*>(QStringLiteral("selectionCount"))->text(), QStringLiteral("選択中: 1 件"));
    // Nothing is compressed yet, so decompression shows 0 and stays disabled.
    EXPECT_EQ(bar().decompressButton()->text(), QStringLiteral("一括圧縮解除 (0)"));
    EXPECT_FALSE(bar().decompressButton()->isEnabled());

    QTest::mouseClick(bar().compressButton(), Qt::LeftButton);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(window_->sheets().current(), sheet());
    // Kept after the sheet closes, so the run's totals can still be read.
    const auto progress = sheet()->progress();
    EXPECT_EQ(sheetText("title"), QStringLiteral("圧縮中…（0 / 12）"));
    EXPECT_TRUE(sheetShows("progressBar"));
    EXPECT_TRUE(sheetShows("safetyNotes"));
    EXPECT_FALSE(sheetShows("spinner"));
    EXPECT_EQ(sheetText("remaining"), QStringLiteral("計測中…"));
    EXPECT_EQ(sheetText("concurrency"), QStringLiteral("8"));

    // Live: the sheet shows files done while the run still works, and its
    // counts always follow the run's. Its clock moves on 300 ms at each
    // reading, so it never holds back a change for the next redraw.
    auto readings = std::make_shared<std::int64_t>(0);
    // Each reading advances the sheet's clock by 300 ms, so every redraw sees time pass. The
    // counter lives in a shared_ptr that the lambda holds by copy.
    sheet()->setMonotonicClock([readings] { return std::chrono::milliseconds(300 * ++*readings); });
    bool sawMidway = false;
    ASSERT_TRUE(waitFor([&] {
        if (!progress->isFinished()) {
            // Takes the first space-separated word of the counts label as an integer; toInt gives
            // 0 for a non-number.
            const int shown = sheetText("progressCounts").section(' ', 0, 0).toInt();
            // Latches true once any count strictly between 0 and 12 is seen while the run is still
            // working.
            sawMidway = sawMidway || (shown >= 1 && shown < 12);
        }
        return progress->isFinished();
    }));
    EXPECT_TRUE(sawMidway);

    // Twelve files stay up as a summary.
    ASSERT_TRUE(waitFor([&] { return sheetText("title") == QStringLiteral("圧縮完了"); }));
    // All twelve files succeeded, with no skips listed.
    EXPECT_EQ(sheetText("counts"), QStringLiteral("成功 12 件"));
    EXPECT_EQ(sheet()->findChild<QLabel*>(QStringLiteral("statusSymbol"))->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(sheetShows("resultCard"));
    // The saved-bytes text and the praise are both derived from the run's bytesSavedSoFar.
    EXPECT_EQ(sheetText("savedBytes"), display::formatBytes(progress->bytesSavedSoFar()));
    EXPECT_EQ(sheetText("praise"), ProgressTexts::savingsMessage(progress->bytesSavedSoFar()));
    EXPECT_FALSE(sheetShows("progressBar"));
    EXPECT_FALSE(sheetShows("safetyNotes"));
    EXPECT_EQ(sheetText("remaining"), QStringLiteral("—"));
    EXPECT_FALSE(sheetShows("skipReasons"));
    // One log record per compressed file.
    EXPECT_EQ(storedLogs(), 12u);

    // Escape closes the summary, as Return does.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    // Closing clears the model's progress at once, while the sheet leaves later, hence the wait
    // that follows.
    EXPECT_EQ(model_->operationProgress(), nullptr);
    EXPECT_TRUE(waitFor([&] { return sheet() == nullptr && window_->sheets().current() == nullptr; }));
    // Escape closes the summary without opening the history.
    EXPECT_EQ(historyOpened_, 0);

    // The rows now offer to decompress, and the bar follows.
    ASSERT_TRUE(waitFor([&] { return offers("Docs", {QStringLiteral("解除 12")}); }));
    // Every child now offers decompression on its own button.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(offers("n" + std::to_string(i) + ".txt", {QStringLiteral("解除")})) << i;
    ASSERT_TRUE(waitFor([&] { return bar().decompressButton()->text() == QStringLiteral("一括圧縮解除 (12)"); }));
    EXPECT_FALSE(bar().compressButton()->isEnabled());
    // Each file is checked on disk with a fresh inspection and read back byte for byte.
    for (const fs::path& file : files) {
        EXPECT_TRUE(compressedOnDisk(file)) << file;
        expectReadsBack(file);
    }
}

// Names that would pass for other names: each cell shows what is really
// there, and the run works on the real files.
TEST_F(BulkRunWindowTest, NamesThatMisleadAreShownAsTheyAreAndTheRunTakesTheRealFiles)
{
    const fs::path folder = home_ / "Odd";
    const std::vector<std::pair<std::string, QString>> names{
        {"abc\u202Etxt.exe", QStringLiteral("abc\\u202Etxt.exe")},
        {"line\nbreak.txt", QStringLiteral("line\\nbreak.txt")},
        {"tab\tname.txt", QStringLiteral("tab\\tname.txt")},
        {"zero\u200Bwidth.txt", QStringLiteral("zero\\u200Bwidth.txt")},
        {"bad\xff\xfe.txt", QStringLiteral("bad\\xFF\\xFE.txt")},
    };
    for (const auto& [name, shown] : names)
        writeText(folder / name, 20000);
    registerItem(folder, true);
    // A lone registered file whose name hides its real extension behind a right-to-left override.
    const fs::path gone = writeText(home_ / "gone\u202Efdp.exe", 20000);
    registerItem(gone, false);
    openWide();
    // All five oddly named files are found and offered together.
    ASSERT_TRUE(waitFor([&] { return offers("Odd", {QStringLiteral("圧縮 5")}); }));
    window_->table()->expand(rowNamed("Odd"));
    for (const auto& [name, shown] : names) {
        EXPECT_EQ(cellText(name, MainColumn::name), shown);
        // Each child's path column is the folder's own path plus /Odd, the folder that holds the
        // file.
        EXPECT_EQ(cellText(name, MainColumn::path), cellText("Odd", MainColumn::path) + "/Odd");
    }

    clickAction("Odd", QStringLiteral("圧縮 5"));
    ASSERT_TRUE(waitFor([&] { return offers("Odd", {QStringLiteral("解除 5")}); }));
    for (const auto& [name, shown] : names) {
        EXPECT_TRUE(compressedOnDisk(folder / name)) << name;
        expectReadsBack(folder / name);
    }
    // One log record per real file, the same as the number of names.
    EXPECT_EQ(storedLogs(), names.size());

    // A registered file gone from under such a name is named as it was.
    const std::string goneName = gone.filename().string();
    // Before the file is removed, its name is shown escaped.
    EXPECT_EQ(cellText(goneName, MainColumn::name), QStringLiteral("gone\\u202Efdp.exe"));
    fs::remove(gone);
    // After the removal, a refresh re-inspects and finds the file missing.
    window_->refreshAll();
    ASSERT_TRUE(waitFor([&] { return cellText(goneName, MainColumn::status) == QStringLiteral("⚠ 見つからない"); }))
        << cellText(goneName, MainColumn::status).toStdString();
    window_->showStatusDetail(rows().row(rowNamed(goneName))->id);
    ASSERT_TRUE(waitFor([&] { return window_->popover() != nullptr; }));
    const QString explanation = window_->popover()->findChild<QLabel*>(QStringLiteral("explanation"))->text();
    // The explanation carries the escaped name followed by a real newline, and never the raw
    // U+202E character.
    EXPECT_TRUE(explanation.contains(QStringLiteral("/gone\\u202Efdp.exe\n"))) << explanation.toStdString();
    EXPECT_FALSE(explanation.contains(QChar(0x202E)));
}

// Files replaced on disk after the window's first inspection read them and
// before it ended: a folder's action acts on what the status cache holds when
// it is pressed, and every file whose real state no longer fits the run
// (plain when decompressing, compressed when compressing) is counted as
// skipped, never as done; its bytes stay as they are.
TEST_F(BulkRunWindowTest, FilesReplacedBeforeTheFirstInspectionEndsAreSkippedNotDone)
{
    const engine::FileCompressor compressor;
    // Compresses in place, passing BulkOperationRunner's streamingThreshold.
    const auto compress = [&](const fs::path& path) { compressor.compressFile(path, operations::BulkOperationRunner::streamingThreshold); };
    // "Packed": compressed when read, plain afterwards; "Loose": the other way.
    const fs::path packed = home_ / "Packed";
    const fs::path loose = home_ / "Loose";
    std::vector<fs::path> packedFiles;
    std::vector<fs::path> looseFiles;
    for (int i = 0; i < 12; ++i) {
        packedFiles.push_back(writeText(packed / ("p" + std::to_string(i) + ".txt"), 60000));
        compress(packedFiles.back());
        looseFiles.push_back(writeText(loose / ("l" + std::to_string(i) + ".txt"), 60000));
    }
    registerItem(packed, true);
    registerItem(loose, true);
    std::vector<operations::RowId> ids;
    // Row ids for every child, built from the stored item's id and the file path, so each file can
    // be looked up in the cache.
    for (const auto& [folder, files] : {std::pair{packed, packedFiles}, std::pair{loose, looseFiles}})
        for (const fs::path& file : files)
            ids.push_back(operations::RowId::child(storedItem(folder.filename().string())->id(), file));

    // The moment the last of the inspection's results reaches the cache (its
    // worker waits for the cache to take them), every file is replaced.
    bool replaced = false;
    // Runs on each change of the cache's version. It acts only once every child has info and the
    // files have not yet been swapped, so the swap happens exactly once.
    QObject::connect(cache_.get(), &operations::FileStatusCache::versionChanged, cache_.get(), [&] {
        if (replaced)
            return;
        // Returns early while any child still lacks an inspected result.
        for (const operations::RowId& id : ids)
            if (!cache_->entry(id).info())
                return;
        // Each packed file is replaced by a plain copy written beside it and renamed over it, so
        // the path keeps its name but now holds uncompressed bytes.
        for (const fs::path& file : packedFiles) {
            const fs::path fresh = file.string() + ".new";
            kelvane::test::writeRawFile(fresh, originals_.at(file));
            fs::rename(fresh, file);
        }
        // Each loose file gets a compressed copy renamed over it, the reverse swap.
        for (const fs::path& file : looseFiles) {
            const fs::path fresh = file.string() + ".new";
            kelvane::test::writeRawFile(fresh, originals_.at(file));
            compress(fresh);
            fs::rename(fresh, file);
        }
        replaced = true;
    });
    openWide();
    ASSERT_TRUE(waitFor([&] { return replaced; }));
    // The cache still holds the states read before the swap, so Packed offers decompression and
    // Loose offers compression.
    ASSERT_TRUE(waitFor([&] { return offers("Packed", {QStringLiteral("解除 12")}) && offers("Loose", {QStringLiteral("圧縮 12")}); }))
        << buttonTitles("Packed").size() << " " << buttonTitles("Loose").size();

    const auto runAndCheck = [&](const std::string& folder, const QString& button, const QString& title) {
        clickAction(folder, button);
        const auto progress = model_->operationProgress();
        ASSERT_NE(progress, nullptr);
        // All 12 files are taken into the run.
        EXPECT_EQ(progress->total(), 12);
        ASSERT_TRUE(waitFor([&] { return progress->isFinished(); }));
        // None succeed and none fail: every file is skipped because its real state no longer fits
        // the run.
        EXPECT_EQ(progress->succeededCount(), 0);
        EXPECT_EQ(progress->skippedCount(), 12);
        EXPECT_TRUE(progress->failures().empty());
        ASSERT_TRUE(waitFor([&] { return sheetText("title") == title; })) << sheetText("title").toStdString();
        EXPECT_EQ(sheetText("counts"), QStringLiteral("成功 0 件 · スキップ 12"));
        ASSERT_NE(sheet(), nullptr);
        // Closing the summary clears the progress before the next run starts.
        QTest::mouseClick(buttonNamed(sheet(), "closeButton"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return model_->operationProgress() == nullptr; }));
    };
    runAndCheck("Packed", QStringLiteral("解除 12"), QStringLiteral("解除完了"));
    runAndCheck("Loose", QStringLiteral("圧縮 12"), QStringLiteral("圧縮完了"));
    // Packed stays plain and Loose stays compressed, and both read back unchanged.
    for (const fs::path& file : packedFiles) {
        EXPECT_FALSE(compressedOnDisk(file)) << file;
        expectReadsBack(file);
    }
    for (const fs::path& file : looseFiles) {
        EXPECT_TRUE(compressedOnDisk(file)) << file;
        expectReadsBack(file);
    }
    // The re-inspection after each run has put the real states in the cache.
    ASSERT_TRUE(waitFor([&] { return offers("Packed", {QStringLiteral("圧縮 12")}) && offers("Loose", {QStringLiteral("解除 12")}); }));
}

TEST_F(BulkRunWindowTest, ASmallCleanRunFromTheRowButtonClosesItsSheetByItself)
{
    const fs::path folder = home_ / "Few";
    for (int i = 0; i < 3; ++i)
        writeText(folder / ("f" + std::to_string(i) + ".txt"), 60000);
    registerItem(folder, true);
    openWide();
    ASSERT_TRUE(waitFor([&] { return offers("Few", {QStringLiteral("圧縮 3")}); }));

    // The spy proves a run started, even though its sheet may close before the test can look at
    // it.
    QSignalSpy shown(model_.get(), &operations::MainWindowModel::operationProgressChanged);
    clickAction("Few", QStringLiteral("圧縮 3"));
    ASSERT_GE(shown.count(), 1);
    // With three files and no problems, the sheet closes by itself and the progress is cleared.
    ASSERT_TRUE(waitFor([&] { return model_->operationProgress() == nullptr && sheet() == nullptr; }));
    EXPECT_EQ(window_->sheets().current(), nullptr);
    for (const auto& [path, bytes] : originals_) {
        EXPECT_TRUE(compressedOnDisk(path)) << path;
        expectReadsBack(path);
    }
    ASSERT_TRUE(waitFor([&] { return offers("Few", {QStringLiteral("解除 3")}); }));

    // A compressed file's own button takes it back.
    const fs::path one = folder / "f1.txt";
    // The single file's own button starts its decompression.
    clickAction("f1.txt", QStringLiteral("解除"));
    ASSERT_TRUE(waitFor([&] { return model_->operationProgress() == nullptr && !compressedOnDisk(one); }));
    // After decompression the raw bytes equal those written.
    EXPECT_TRUE(kelvane::test::readRawFile(one) == originals_.at(one));
}

TEST_F(BulkRunWindowTest, EscapeCancelsALongRunAndTheSummaryCountsWhatWasReallyDone)
{
    const fs::path folder = home_ / "Many";
    for (int i = 0; i < 200; ++i)
        writeText(folder / ("m" + std::to_string(i) + ".txt"), operations::test::between(rng_, 100000, 250000));
    registerItem(folder, true);
    openWide();
    // A longer timeout, since 200 files must be inspected first.
    ASSERT_TRUE(waitFor([&] { return offers("Many", {QStringLiteral("圧縮 200")}); }, 120s));
    selectRow("Many");
    ASSERT_TRUE(waitFor([&] { return bar().compressButton()->isEnabled(); }));
    QTest::mouseClick(bar().compressButton(), Qt::LeftButton);
    ASSERT_NE(sheet(), nullptr);
    const auto progress = sheet()->progress();

    // Waits until at least five files are done or the run ends. The next line fails the test in
    // the second case, since there would be nothing left to cancel.
    ASSERT_TRUE(waitFor([&] { return progress->current() >= 5 || progress->isFinished(); }));
    ASSERT_FALSE(progress->isFinished()) << "the run ended before it could be cancelled";
    // Escape on a running sheet cancels the run instead of closing the sheet.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    EXPECT_TRUE(progress->wasCancelled());
    EXPECT_NE(sheet(), nullptr);  // the sheet stays up
    ASSERT_TRUE(waitFor([&] { return progress->isFinished(); }));
    ASSERT_TRUE(waitFor([&] { return sheetText("title") == QStringLiteral("圧縮を中断しました"); }));

    // Every file is either compressed or byte-identical to what was written, and each one reads
    // back as written.
    std::size_t compressed = 0;
    for (const auto& [path, bytes] : originals_) {
        if (compressedOnDisk(path))
            ++compressed;
        else
            EXPECT_TRUE(kelvane::test::readRawFile(path) == bytes) << path;  // untouched
        expectReadsBack(path);
    }
    // At least the five seen before Escape, and fewer than all 200.
    EXPECT_GE(compressed, 5u);
    EXPECT_LT(compressed, 200u);
    // The success count is exactly the number of files found compressed on disk.
    EXPECT_EQ(sheetText("counts"), QStringLiteral("成功 %1 件").arg(compressed));
    EXPECT_EQ(sheet()->findChild<QLabel*>(QStringLiteral("statusSymbol"))->property("symbol").toString(), QStringLiteral("pause.circle.fill"));
    EXPECT_FALSE(sheetShows("praise"));
    EXPECT_EQ(storedLogs(), compressed);

    // Finished: the history button leaves for the history.
    QTest::mouseClick(buttonNamed(sheet(), "historyButton"), Qt::LeftButton);
    // The history hook was called once, and the run's progress is cleared.
    EXPECT_EQ(historyOpened_, 1);
    EXPECT_EQ(model_->operationProgress(), nullptr);
    EXPECT_TRUE(waitFor([&] { return sheet() == nullptr; }));
}

TEST_F(BulkRunWindowTest, ALockedFileIsSkippedAndAFileOverTwoGigabytesSetAsideEachCountedOnce)
{
    const fs::path folder = home_ / "Mixed";
    for (int i = 0; i < 11; ++i)
        writeText(folder / ("t" + std::to_string(i) + ".txt"), 50000 + 1000 * i);
    const fs::path locked = writeText(folder / "locked.txt", 80000);
    // 2147483648 bytes is 2^31, just over the 2 GB limit. The file is sparse, so making it writes
    // no data.
    const fs::path huge = writeSparse(folder / "huge.bin", 2147483648ULL);
    // The exclusive lock stays held through the run and is released in TearDown.
    lock(locked);
    registerItem(folder, true);
    openWide();
    // Twelve are offered: the eleven text files and the locked one. The oversized file is counted
    // apart.
    ASSERT_TRUE(waitFor([&] { return offers("Mixed", {QStringLiteral("圧縮 12")}); }));

    // The bar warns about the file it leaves out.
    selectRow("Mixed");
    ASSERT_TRUE(waitFor([&] { return bar().compressButton()->text() == QStringLiteral("一括圧縮 (12)"); }));
    // The bar reports the one oversized file that the bulk action leaves out.
    EXPECT_EQ(bar().findChild<QLabel*>(QStringLiteral("oversizedCount"))->text(), QStringLiteral("2 GB 超 1 件"));
    EXPECT_TRUE(bar().findChild<QLabel*>(QStringLiteral("oversizedCount"))->isVisibleTo(&bar()));

    // The folder's own button takes every uncompressed file: above 10^9 bytes, so asked first.
    clickAction("Mixed", QStringLiteral("圧縮 12"));
    // The confirmation must appear before any sheet; pressing continue starts the run.
    ASSERT_NE(runs().largeOperationAlert(), nullptr);
    QTest::mouseClick(buttonNamed(runs().largeOperationAlert(), "continue"), Qt::LeftButton);
    ASSERT_NE(sheet(), nullptr);
    const auto progress = sheet()->progress();
    EXPECT_TRUE(sheetShows("oversizeNotice"));  // already while running
    ASSERT_TRUE(waitFor([&] { return progress->isFinished(); }));
    ASSERT_TRUE(waitFor([&] { return sheetText("title") == QStringLiteral("圧縮完了"); }));

    // Eleven succeed, the locked file is skipped, and the oversized file is listed separately.
    EXPECT_EQ(sheetText("counts"), QStringLiteral("成功 11 件 · スキップ 1 · 2 GB 超 1"));
    EXPECT_EQ(sheetText("oversizeHeadline"), QStringLiteral("1 件のファイルが 2 GB を超えるためスキップしました"));
    // The oversize total is the size of the one file set aside.
    EXPECT_EQ(sheetText("oversizeTotal"), QStringLiteral("対象合計サイズ: ") + display::formatBytes(2147483648LL));
    EXPECT_TRUE(sheetShows("oversizeNotice"));
    EXPECT_TRUE(sheetShows("resultCard"));
    EXPECT_EQ(progress->total(), 12);
    // Succeeded plus skipped equals the total of 12, so the oversized file is counted only by
    // sizeSkippedCount.
    EXPECT_EQ(progress->succeededCount() + progress->skippedCount(), progress->total());
    EXPECT_EQ(progress->sizeSkippedCount(), 1);
    EXPECT_EQ(storedLogs(), 11u);

    EXPECT_FALSE(compressedOnDisk(locked));
    EXPECT_TRUE(kelvane::test::readRawFile(locked) == originals_.at(locked));
    // The oversized file keeps its size and stays uncompressed.
    EXPECT_EQ(fs::file_size(huge), 2147483648ULL);
    EXPECT_FALSE(compressedOnDisk(huge));
    for (int i = 0; i < 11; ++i) {
        const fs::path file = folder / ("t" + std::to_string(i) + ".txt");
        EXPECT_TRUE(compressedOnDisk(file)) << file;
        expectReadsBack(file);
    }
}

// The folder's button, the summary, the bottom bar and the folder's own
// state count the same files: what the button offered is what the summary
// accounts for, a skip says why, and a file compressed without saving a
// block is compressed everywhere.
TEST_F(BulkRunWindowTest, TheButtonTheSummaryTheBarAndTheFolderCountTheSameFiles)
{
    const fs::path folder = home_ / "Counted";
    // Six text files from 20,000 to 70,000 bytes.
    for (int i = 0; i < 6; ++i)
        writeText(folder / ("t" + std::to_string(i) + ".txt"), 20000 + 10000 * i);
    // Writes the given number of random bytes followed by zeros.
    const auto writeBytes = [&](const fs::path& path, std::size_t randomBytes, std::size_t zeros) {
        Bytes bytes(randomBytes + zeros, 0);
        for (std::size_t i = 0; i < randomBytes; ++i)
            bytes[i] = static_cast<std::uint8_t>(rng_());
        kelvane::test::writeRawFile(path, bytes);
    };
    // Four files of 20,000 random bytes each, which do not shrink.
    for (int i = 0; i < 4; ++i)
        writeBytes(folder / ("noise" + std::to_string(i) + ".bin"), 20000, 0);
    // Three blocks whose compressed form still needs three: it shrinks, but
    // saves nothing on disk.
    writeBytes(folder / "nearly.bin", 10240, 2048);
    // Two files of 100 and 200 bytes, below the 4 KiB the tooltip treats as worth compressing.
    writeText(folder / "tiny0.txt", 100);
    writeText(folder / "tiny1.txt", 200);
    registerItem(folder, true);
    openWide();
    // The folder's status tooltip, which breaks down its files by state.
    const auto toolTip = [&] { return rowNamed("Counted", MainColumn::status).data(Qt::ToolTipRole).toString(); };
    // Thirteen files, of which 11 are offered; the two tiny ones are not.
    ASSERT_TRUE(waitFor([&] { return offers("Counted", {QStringLiteral("圧縮 11")}); }));
    // Every file has its line: the two under 4 KiB are not worth compressing.
    ASSERT_TRUE(waitFor([&] { return toolTip() == QStringLiteral("圧縮済み: 0 件\n未圧縮: 11 件\n圧縮不可: 2 件"); }))
        << toolTip().toStdString();
    // The compressed count over all 13 files, the tiny ones included.
    EXPECT_EQ(cellText("Counted", MainColumn::status), QStringLiteral("0 / 13"));

    clickAction("Counted", QStringLiteral("圧縮 11"));
    ASSERT_NE(sheet(), nullptr);
    const auto progress = sheet()->progress();
    ASSERT_TRUE(waitFor([&] { return progress->isFinished(); }));
    ASSERT_TRUE(waitFor([&] { return sheetText("title") == QStringLiteral("圧縮完了"); }));
    // Of the 11 run, the six text files and nearly.bin succeed (7), and the four noise files are
    // skipped because they do not shrink.
    EXPECT_EQ(sheetText("counts"), QStringLiteral("成功 7 件 · スキップ 4"));
    EXPECT_EQ(sheetText("skipReasons"), QStringLiteral("スキップの理由: 縮みません 4 件"));
    EXPECT_TRUE(sheetShows("skipReasons"));
    EXPECT_EQ(sheetText("remaining"), QStringLiteral("—"));
    // Once the run is done, the speed shows a measured value, not the measuring text.
    EXPECT_NE(sheetText("speed"), QStringLiteral("計測中…"));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return sheet() == nullptr; }));

    // The file that saved nothing is compressed on disk, and counted so.
    EXPECT_TRUE(compressedOnDisk(folder / "nearly.bin"));
    // The seven compressed files are now offered for decompression.
    ASSERT_TRUE(waitFor([&] { return offers("Counted", {QStringLiteral("解除 7")}); }));
    ASSERT_TRUE(waitFor([&] {
        return bar().findChild<QLabel*>(QStringLiteral("compressedFileCount"))->text() == QStringLiteral("(7 件)");
    })) << bar().findChild<QLabel*>(QStringLiteral("compressedFileCount"))->text().toStdString();
    EXPECT_EQ(cellText("Counted", MainColumn::status), QStringLiteral("7 / 13"));
    // The noise files join the tiny ones as not compressible, 2 + 4 = 6, and 7 + 0 + 6 accounts
    // for all 13.
    EXPECT_EQ(toolTip(), QStringLiteral("圧縮済み: 7 件\n未圧縮: 0 件\n圧縮不可: 6 件"));
}

// The keyboard reaches every button: the tool bar's, the row's own and the
// bottom bar's, and a focused button shows a ring that stands out from its face.
TEST_F(BulkRunWindowTest, TabReachesTheToolBarTheRowButtonsAndTheBulkButtonWhichShowsItsFocus)
{
    const fs::path folder = home_ / "Keys";
    for (int i = 0; i < 3; ++i)
        writeText(folder / ("k" + std::to_string(i) + ".txt"), 30000 + 1000 * i);
    registerItem(folder, true);
    openWide();
    window_->activateWindow();
    // The window is activated, and the test waits until it is active before sending Tab presses.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(waitFor([&] { return offers("Keys", {QStringLiteral("圧縮 3")}); }));
    selectRow("Keys");
    // Selecting and making the Keys row current gives the bulk buttons a target, and gives Tab a
    // starting row.
    window_->table()->setCurrentIndex(rowNamed("Keys"));
    ASSERT_TRUE(waitFor([&] { return bar().compressButton()->isEnabled(); }));

    // Round the window once with Tab: the tool bar's buttons and the bulk
    // button are on the way.
    window_->table()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited;
    // Sixty Tab presses, each recording whichever widget then has focus.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    // A widget counts as reached if it held focus after any of the presses.
    const auto reached = [&](QWidget* w) { return std::find(visited.begin(), visited.end(), w) != visited.end(); };
    auto* toolbar = window_->findChild<QToolBar*>(QStringLiteral("toolbar"));
    ASSERT_NE(toolbar, nullptr);
    for (const QString& name : {QStringLiteral("追加"), QStringLiteral("更新")}) {
        // The actions are looked up as the toolbar's children by object name.
        QAction* action = toolbar->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        // widgetForAction gives the tool button that shows the action, the widget that takes
        // focus.
        EXPECT_TRUE(reached(toolbar->widgetForAction(action))) << name.toStdString();
    }
    EXPECT_TRUE(reached(bar().compressButton()));

    // The focused bulk button wears a ring that stands out from its face.
    QPushButton* bulk = bar().compressButton();
    bulk->clearFocus();
    // A grab of the button without focus, to compare against the focused grab.
    const QImage plain = bulk->grab().toImage();
    bulk->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bulk->hasFocus());
    const QImage focused = bulk->grab().toImage();
    // A point 3 logical pixels in from the left at mid-height, scaled by the grab's device pixel
    // ratio (image width over widget width).
    const QPoint onRing(3 * focused.width() / bulk->width(), focused.height() / 2);
    // A contrast ratio of at least 3 between the focused and unfocused pixel there, the 3:1 level
    // WCAG sets for non-text indicators.
    EXPECT_GE(kelvane::test::contrastRatio(focused.pixelColor(onRing), plain.pixelColor(onRing)), 3.0)
        << focused.pixelColor(onRing).name().toStdString() << " on " << plain.pixelColor(onRing).name().toStdString();

    // Tab on the row goes to its button, then on past the table; Shift+Tab back.
    auto* delegate = qobject_cast<ActionCellDelegate*>(
        window_->table()->itemDelegateForColumn(static_cast<int>(MainColumn::action)));
    ASSERT_NE(delegate, nullptr);
    window_->table()->setFocus(Qt::TabFocusReason);
    window_->table()->setCurrentIndex(rowNamed("Keys"));
    const QRect cell = window_->table()->visualRect(rowNamed("Keys", MainColumn::action));
    // The action cell as drawn before any button has key focus.
    const QImage rowOnly = window_->table()->viewport()->grab(cell).toImage();
    QTest::keyClick(window_->table(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window_->table());
    // The first Tab keeps focus in the table and moves key focus to the row's first button, index
    // 0.
    EXPECT_EQ(delegate->keyFocusButton(), 0);
    const QImage buttonFocused = window_->table()->viewport()->grab(cell).toImage();
    EXPECT_NE(buttonFocused, rowOnly);  // the ring is drawn
    QTest::keyClick(window_->table(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), window_->table());
    // The second Tab leaves the table, and the delegate resets to -1, meaning no focused button.
    EXPECT_EQ(delegate->keyFocusButton(), -1);
    // Shift+Tab returns to the table, and Tab again focuses button 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), window_->table());
    QTest::keyClick(window_->table(), Qt::Key_Tab);
    ASSERT_EQ(delegate->keyFocusButton(), 0);

    // Space presses it: the folder's run starts.
    QTest::keyClick(window_->table(), Qt::Key_Space);
    // Space on the focused button starts the folder's run and opens the sheet.
    ASSERT_NE(sheet(), nullptr);
    const auto progress = sheet()->progress();
    // The run covers the folder's three files.
    EXPECT_EQ(progress->total(), 3);
    ASSERT_TRUE(waitFor([&] { return progress->isFinished(); }));
    ASSERT_TRUE(waitFor([&] { return offers("Keys", {QStringLiteral("解除 3")}); }));
}

TEST_F(BulkRunWindowTest, ARunOverAGigabyteWaitsForTheUsersConfirmation)
{
    const fs::path folder = home_ / "Large";
    // Two sparse 600,000,000-byte files, together 1,200,000,000 bytes, above the 10^9-byte level
    // that calls for confirmation.
    const fs::path a = writeSparse(folder / "a.img", 600000000);
    const fs::path b = writeSparse(folder / "b.img", 600000000);
    lock(a);  // so that the run, once confirmed, ends quickly
    lock(b);
    registerItem(folder, true);
    openWide();
    ASSERT_TRUE(waitFor([&] { return offers("Large", {QStringLiteral("圧縮 2")}); }));
    selectRow("Large");
    ASSERT_TRUE(waitFor([&] { return bar().compressButton()->isEnabled(); }));

    // Clicks the bulk button and returns the confirmation alert, or null if none appeared.
    const auto ask = [&] {
        QTest::mouseClick(bar().compressButton(), Qt::LeftButton);
        return runs().largeOperationAlert();
    };
    QMessageBox* alert = ask();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("大きいファイルの処理"));
    // The informative text gives the file count and the total, formatted from 1,200,000,000 bytes.
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("2 件、合計 ") + display::formatBytes(1200000000) +
                  QStringLiteral(" を圧縮します。\n\n合計サイズが 1 GB を超える大規模な操作のため、念のため確認しています。"
                                 "完了まで数分〜十数分かかる場合があります。途中でキャンセルしても、ここまでに"
                                 "圧縮済みのファイルはそのまま残ります。"));
    // Nothing runs while the question is open.
    EXPECT_EQ(model_->operationProgress(), nullptr);

    // Escape dismisses the alert and drops the pending operation without starting a run.
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return runs().largeOperationAlert() == nullptr; }));
    EXPECT_FALSE(model_->pendingLargeOp());
    EXPECT_EQ(model_->operationProgress(), nullptr);

    alert = ask();
    ASSERT_NE(alert, nullptr);
    // The cancel button does the same: no pending operation, no progress and no sheet.
    QTest::mouseClick(buttonNamed(alert, "cancel"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return runs().largeOperationAlert() == nullptr; }));
    EXPECT_FALSE(model_->pendingLargeOp());
    EXPECT_EQ(model_->operationProgress(), nullptr);
    EXPECT_EQ(sheet(), nullptr);

    alert = ask();
    ASSERT_NE(alert, nullptr);
    // Continue starts the run immediately, so progress exists right after the click.
    QTest::mouseClick(buttonNamed(alert, "continue"), Qt::LeftButton);
    ASSERT_NE(model_->operationProgress(), nullptr);
    const auto progress = model_->operationProgress();
    EXPECT_EQ(progress->total(), 2);
    ASSERT_TRUE(waitFor([&] { return progress->isFinished(); }));
    // Both locked files are skipped, and their sizes stay as written.
    EXPECT_EQ(progress->skippedCount(), 2);
    EXPECT_EQ(fs::file_size(a), 600000000u);
    EXPECT_EQ(fs::file_size(b), 600000000u);
}

}  // namespace
}  // namespace kelvane::ui::test
