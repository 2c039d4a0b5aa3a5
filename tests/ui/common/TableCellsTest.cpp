// SPDX-License-Identifier: MIT
#include "ui/common/TableCells.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/Symbols.h"

#include "operations/folders/ChildInspectionWorker.h"
#include "support/DisplayRows.h"
#include "support/TempDir.h"
#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QTextDocument>

#include <cerrno>
#include <limits>

namespace kelvane::ui {
namespace {

using engine::FileCompressionInfo;
using engine::FileCompressionStatus;
using operations::DisplayRow;
using operations::FileStatusEntry;
using operations::FolderAggregate;
using Mode = display::RatioDisplayMode;

// Wraps a status and its logical and physical sizes into a loaded entry, the shape an inspection
// result takes.
FileStatusEntry loaded(FileCompressionStatus status, std::uint64_t logical, std::uint64_t physical)
{
    return FileStatusEntry::loaded{FileCompressionInfo{status, logical, physical}};
}

// The default entry {} is the not-yet-inspected state, and the default mode is remaining. The
// first assertions below rely on both defaults.
CellContent cell(MainColumn column, const DisplayRow& row, const FileStatusEntry& entry = {},
                 Mode mode = Mode::remaining)
{
    return TableCells::content(column, row, entry, mode);
}

// Every file row is 10000 logical bytes at /data/<name>; the expected texts below are worked from
// these values.
DisplayRow fileRow(const char* name = "report.txt")
{
    DisplayRow row;
    row.id = test::rowId("r");
    row.displayName = name;
    row.url = std::string("/data/") + name;
    row.logicalSize = 10000;
    return row;
}

TEST(TableCellsTest, FileFiguresFollowTheInspection)
{
    const DisplayRow row = fileRow();
    // Not inspected yet: the size from the row, the rest unknown.
    EXPECT_EQ(cell(MainColumn::logicalSize, row).text, "10 KB");
    // 10,000 bytes shows as 10 KB, counting in decimal thousands. The tooltip carries the exact
    // count with grouping commas.
    EXPECT_EQ(cell(MainColumn::logicalSize, row).toolTip, "10,000 Bytes");
    EXPECT_EQ(cell(MainColumn::physicalSize, row).text, "—");
    EXPECT_EQ(cell(MainColumn::ratio, row).text, "—");
    EXPECT_TRUE(cell(MainColumn::status, row).spinner);

    // 10000 logical bytes stored in 4096 physical bytes.
    const FileStatusEntry compressed = loaded(FileCompressionStatus::compressed{}, 10000, 4096);
    const CellContent physical = cell(MainColumn::physicalSize, row, compressed);
    EXPECT_EQ(physical.toolTip, "4,096 Bytes");
    EXPECT_EQ(physical.tone, Tone::tint);
    // 4096 / 10000 = 40.96%, shown as 41% of the original in remaining mode. Reduction mode shows
    // the complementary 59%.
    EXPECT_EQ(cell(MainColumn::ratio, row, compressed).text, "原本の 41%");
    EXPECT_EQ(cell(MainColumn::ratio, row, compressed, Mode::reduction).text, "59% 削減");
    EXPECT_EQ(cell(MainColumn::status, row, compressed).text, "● 圧縮済み");

    // Uncompressed and larger on disk than its logical size, so the physical size is muted and no
    // ratio is shown.
    const FileStatusEntry plain = loaded(FileCompressionStatus::uncompressed{}, 10000, 12288);
    EXPECT_EQ(cell(MainColumn::physicalSize, row, plain).tone, Tone::secondary);
    EXPECT_EQ(cell(MainColumn::ratio, row, plain).text, "—");
    // A compressed file with zero logical bytes also gets a dash, so no division by zero reaches
    // the text.
    EXPECT_EQ(cell(MainColumn::ratio, row, loaded(FileCompressionStatus::compressed{}, 0, 0)).text, "—");

    // Failures are buttons that explain themselves.
    const CellContent missing = cell(MainColumn::status, row, FileStatusEntry::notFound{});
    // A missing file is marked with a warning sign and is clickable, opening its explanation.
    EXPECT_EQ(missing.text, "⚠ 見つからない");
    EXPECT_TRUE(missing.clickable);
    const CellContent failed = cell(MainColumn::status, row, FileStatusEntry::error{"decmpfs ヘッダが不正: x"});
    EXPECT_EQ(failed.toolTip, "decmpfs ヘッダが不正: x");
    // statusDetail returns something that tests as a bool and is read through ->. For notFound,
    // its reason names the row's url on a line of its own.
    EXPECT_EQ(TableCells::statusDetail(row, FileStatusEntry::notFound{})->reason,
              "ファイルが見つかりません。\nパス: /data/report.txt\n\n移動 / 削除された可能性があります。");
    // A plain uncompressed file has nothing to explain, so no detail is returned.
    EXPECT_FALSE(TableCells::statusDetail(row, plain));
    EXPECT_EQ(TableCells::statusDetail(row, loaded(FileCompressionStatus::datalessCloud{}, 1, 0))->kind,
              StatusDetail::Kind::datalessCloud);
    // An evicted file shows the cloud symbol before its words; other states have none.
    const CellContent evicted = cell(MainColumn::status, row, loaded(FileCompressionStatus::datalessCloud{}, 1, 0));
    EXPECT_EQ(evicted.text, "クラウド退避中");
    EXPECT_EQ(evicted.symbol, "icloud.and.arrow.down");
    EXPECT_TRUE(isKnownSymbol(evicted.symbol));
    // A compressed file's status carries no symbol, only its text.
    EXPECT_TRUE(cell(MainColumn::status, row, compressed).symbol.isEmpty());
}

// An inspection that fails below the file system names the error and, on a
// line of its own, the path; a line break in the name itself stays written out.
TEST(TableCellsTest, AnIoErrorShowsThePathOnALineOfItsOwn)
{
    test::TempDir dir;
    // A regular file whose name contains a real newline. Using it as a directory makes the lookup
    // beneath it fail with ENOTDIR.
    const std::filesystem::path notAFolder = dir.path() / "odd\nname";
    test::writeRawFile(notAFolder, {1, 2, 3});
    DisplayRow row = fileRow();
    row.url = notAFolder / "child.txt";  // lstat fails with ENOTDIR, not ENOENT
    long long errors = 0;
    // Runs the real child inspection. Each failure adds one to errors, and exactly one is expected
    // here.
    const FileStatusEntry entry = operations::ChildInspectionWorker::inspect(row.url, false, errors);
    ASSERT_NE(entry.as<FileStatusEntry::error>(), nullptr);
    EXPECT_EQ(errors, 1);

    // The expected path writes the newline in the name as backslash and n, while the separator
    // before パス is a real newline.
    const QString path = QString::fromStdString(dir.path().string()) + "/odd\\nname/child.txt";
    const QString expected = "I/O エラー: lstat: errno=" + QString::number(ENOTDIR) + "\nパス: " + path;
    EXPECT_EQ(cell(MainColumn::status, row, entry).toolTip, expected);
    const auto detail = TableCells::statusDetail(row, entry);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->reason, expected);
    // Guards against the line break before パス itself being escaped along with the name.
    EXPECT_FALSE(detail->reason.contains("\\nパス")) << detail->reason.toStdString();
}

TEST(TableCellsTest, HugeSizesAndOutOfRangeStarsAreClamped)
{
    DisplayRow row = fileRow();
    // The largest uint64 value.
    row.logicalSize = std::numeric_limits<std::uint64_t>::max();
    // The tooltip shows 9,223,372,036,854,775,807, the largest signed 64-bit value, so the size is
    // clamped to the signed range before formatting.
    EXPECT_EQ(cell(MainColumn::logicalSize, row).toolTip, "9,223,372,036,854,775,807 Bytes");
    row.stars = 7;
    // Stars are clamped to 0..5: 7 shows five filled stars.
    EXPECT_EQ(cell(MainColumn::stars, row).text, "★★★★★");
    row.stars = -1;
    // -1 shows five empty stars.
    EXPECT_EQ(cell(MainColumn::stars, row).text, "☆☆☆☆☆");
    EXPECT_EQ(cell(MainColumn::stars, row).toolTip, "テキスト系 — 60〜90% 圧縮されます");
}

TEST(TableCellsTest, FolderRowsShowTheirAggregate)
{
    DisplayRow folder;
    folder.id = operations::RowId::registered({});
    folder.kind = DisplayRow::DisplayKind::folder;
    folder.url = "/data/folder";
    // No aggregate has been set yet, so the status spins and stars show a dash.
    EXPECT_TRUE(cell(MainColumn::status, folder).spinner);  // not computed yet
    EXPECT_EQ(cell(MainColumn::stars, folder).text, "—");

    FolderAggregate a;
    folder.folderAggregate = a;
    // A default aggregate, with all counts zero, shows dashes instead of a spinner.
    EXPECT_EQ(cell(MainColumn::status, folder).text, "—");
    EXPECT_EQ(cell(MainColumn::physicalSize, folder).text, "—");

    // Ten files in total, but only 3 accounted for (3 uncompressed, 0 compressed). The status
    // therefore still spins, and the tooltip ends with the measuring note.
    a.totalCount = 10;
    a.uncompressedCount = 3;
    a.totalLogical = 100;
    a.totalPhysical = 100;
    // Histogram of star rating to file count. The weighted mean is (5*3 + 2*1) / 4 = 4.25, which
    // shows as four stars.
    a.starsHistogram = {{5, 3}, {2, 1}};
    folder.folderAggregate = a;
    const CellContent status = cell(MainColumn::status, folder);
    // Compressed count over total count.
    EXPECT_EQ(status.text, "0 / 10");
    EXPECT_TRUE(status.spinner);
    EXPECT_EQ(status.toolTip, "圧縮済み: 0 件\n未圧縮: 3 件\n（計測中…）");
    EXPECT_EQ(cell(MainColumn::stars, folder).text, "★★★★☆");
    EXPECT_EQ(cell(MainColumn::stars, folder).toolTip,
              "配下ファイルの期待度（加重平均）\n★★★★★: 3 件\n★★☆☆☆: 1 件");

    // Every file has its line: they add up to the count after the slash.
    a.uncompressedCount = 5;
    a.incompressibleCount = 2;
    a.compressedCount = 2;
    a.errorCount = 1;
    folder.folderAggregate = a;
    // 5 + 2 + 2 + 1 = 10 equals totalCount, so every file is accounted for and the spinner stops.
    EXPECT_FALSE(cell(MainColumn::status, folder).spinner);
    EXPECT_EQ(cell(MainColumn::status, folder).toolTip, "圧縮済み: 2 件\n未圧縮: 5 件\n圧縮不可: 2 件\nエラー: 1 件");

    // All files empty: no logical size or ratio, but a physical size.
    a.totalLogical = 0;
    a.totalPhysical = 0;
    folder.folderAggregate = a;
    // A zero logical total gives a dash rather than 0 B, while the physical size still shows 0 B.
    EXPECT_EQ(cell(MainColumn::logicalSize, folder).text, "—");
    EXPECT_EQ(cell(MainColumn::ratio, folder).text, "—");
    EXPECT_EQ(cell(MainColumn::physicalSize, folder).text, "0 B");
}

TEST(TableCellsTest, NamesAndPathsAreShortenedWhereTheyMeanTheLeast)
{
    // A name that looks like markup.
    const DisplayRow row = fileRow("<b>x<i>.txt");
    // The cell keeps the name verbatim: no tag is interpreted or removed.
    EXPECT_EQ(cell(MainColumn::name, row).text, "<b>x<i>.txt");
    // Names shorten in the middle, keeping the extension; paths shorten on the left, keeping the
    // nearest folders.
    EXPECT_EQ(cell(MainColumn::name, row).elide, Qt::ElideMiddle);
    EXPECT_EQ(cell(MainColumn::path, row).elide, Qt::ElideLeft);
    // The path column's tooltip is the parent directory of the row's url.
    EXPECT_EQ(cell(MainColumn::path, row).toolTip, "/data");
}

TEST(TableCellsTest, AShortenedLabelsTooltipShowsTheNameAsTyped)
{
    test::widgetApplication();
    // Markup-like characters followed by 60 letters, far wider than the 120-pixel label, so
    // elision must happen.
    const QString name = QStringLiteral("<b>x<i> ") + QString(60, u'n') + QStringLiteral(".txt");
    ElidedLabel label(Qt::ElideMiddle);
    label.setText(name);
    label.resize(120, 20);
    label.grab();  // the tooltip is set as the label paints
    // Confirms the text really was shortened; otherwise the tooltip would not be exercised.
    ASSERT_NE(label.shownText(), name);
    // A tooltip renders what looks like markup as rich text.
    const QString tip = label.toolTip();
    ASSERT_FALSE(tip.isEmpty());
    QTextDocument shown;
    // Renders the tooltip the way Qt treats it, as rich text when it looks like markup. The check
    // is therefore on what a user reads, not on the raw string.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText().toStdString(), name.toStdString());
    // Ordinary text passes through plainToolTip unchanged.
    EXPECT_EQ(plainToolTip(QStringLiteral("12,345 Bytes")), QStringLiteral("12,345 Bytes"));
}

}  // namespace
}  // namespace kelvane::ui
