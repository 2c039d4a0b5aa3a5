// SPDX-License-Identifier: MIT
#include "ui/storage/CapacityBar.h"
#include "ui/storage/StorageStyle.h"
#include "ui/storage/VolumeDetailView.h"
#include "ui/storage/StorageTestSupport.h"
#include "support/Contrast.h"

#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>

namespace kelvane::ui {
namespace {

using test::makeVolume;
using volumes::StorageVolume;
using MountFlag = StorageVolume::MountFlag;

// A text shown in `wanted`'s colour: its hue, made as light or dark as it
// must be to read on the window.
::testing::AssertionResult shownIn(const QColor& shown, const QColor& wanted, const QWidget* on)
{
    // Hue distance on the colour wheel: the absolute difference is folded with 360 - gap, so hues
    // 350 and 5 differ by 15, not 345.
    const int gap = std::abs(shown.hslHue() - wanted.hslHue()) % 360;
    // Contrast is measured against the Window role of the widget passed as `on`, not of the label,
    // so callers pass the view.
    const double contrast = kelvane::test::contrastRatio(shown, on->palette().color(QPalette::Window));
    // Passes only when both hold: a hue within 12 degrees either way and a ratio of at least 4.5.
    // A colour lightened or darkened to read on the window keeps its hue, so it still passes.
    if (std::min(gap, 360 - gap) <= 12 && contrast >= 4.5)
        return ::testing::AssertionSuccess();
    // The failure names both colours as #rrggbb and the measured ratio, so a miss shows which of
    // the two conditions failed.
    return ::testing::AssertionFailure() << shown.name().toStdString() << " for " << wanted.name().toStdString()
                                         << ", contrast " << contrast;
}

// Builds one VolumeDetailView per case and reads it back by object name. Figures are QLabels named
// cell:<label>, and form values are widgets named value:<label>.
class VolumeDetailViewTest : public ::testing::Test {
protected:
    // Runs before each test so that an application object exists before any widget is constructed.
    void SetUp() override { test::storageTestApp(); }

    // Built and laid out at the window's ideal width, as the user sees it.
    std::unique_ptr<VolumeDetailView> show(const StorageVolume& volume)
    {
        // Each call builds a fresh view. Reassigning the returned pointer in a test destroys the
        // previous view.
        auto view = std::make_unique<VolumeDetailView>(volume);
        // A fixed 700×900 size and show() make the layout assign real geometry, which the
        // column-position and wrapping checks read.
        view->resize(700, 900);
        view->show();
        return view;
    }

    static QString cell(const QWidget* view, const QString& label)
    {
        const auto* figure = view->findChild<QLabel*>(QStringLiteral("cell:") + label);
        return figure ? figure->text() : QStringLiteral("<none>");
    }

    // The figures of several cells at once, in the order asked.
    static QStringList cells(const QWidget* view, std::initializer_list<const char*> labels)
    {
        QStringList texts;
        for (const char* label : labels)
            texts << cell(view, QString::fromLatin1(label));
        return texts;
    }

    static QWidget* row(const QWidget* view, const QString& label)
    {
        // Returns nullptr when the form has no row of that name. Tests compare against nullptr to
        // prove a row is left out.
        return view->findChild<QWidget*>(QStringLiteral("value:") + label);
    }

    static QString rowText(const QWidget* view, const QString& label)
    {
        QWidget* value = row(view, label);
        if (!value)
            return QStringLiteral("<none>");
        // A value is either a bare QLabel or a container, such as an icon beside text; for a
        // container, the text is that of its first QLabel child.
        if (auto* text = qobject_cast<QLabel*>(value))
            return text->text();
        const auto* text = value->findChild<QLabel*>();
        return text ? text->text() : QString();
    }


    static QColor textColor(const QWidget* view, const QString& cellLabel)
    {
        // There is no null check here, so the cell must exist.
        return view->findChild<QLabel*>(QStringLiteral("cell:") + cellLabel)->palette().color(QPalette::WindowText);
    }
};

// Checks the four capacity figures and which colour the usage percentage takes on each side of
// each threshold.
TEST_F(VolumeDetailViewTest, CapacityFiguresAndTheColourOfTheUsage)
{
    StorageVolume v = makeVolume("/data");
    // A zero-size volume must not divide by zero: every figure is zero, and the usage is 0% in the
    // accent colour.
    v.totalCapacity = 0;
    v.availableCapacity = 0;
    auto view = show(v);
    EXPECT_EQ(cells(view.get(), {"used", "available", "total", "usage"}), (QStringList{"0 B", "0 B", "0 B", "0%"}));
    EXPECT_TRUE(shownIn(textColor(view.get(), "usage"), storage_style::accent(view.get()), view.get()));

    v.totalCapacity = 500;
    v.availableCapacity = 800;  // more available than total
    view = show(v);
    // Used is total minus available, here 500 - 800 = -300. It must show as 0 B and 0%, never as a
    // negative size.
    EXPECT_EQ(cells(view.get(), {"used", "usage"}), (QStringList{"0 B", "0%"}));

    // Halves round away from zero.
    v.totalCapacity = 8;
    // Total 8 and available 7 leave 1 of 8 used, which is 12.5% and is shown as 13%.
    v.availableCapacity = 7;
    EXPECT_EQ(cell(show(v).get(), "usage"), "13%");
    // Available 5 leaves 3 of 8 used, which is 37.5% and is shown as 38%.
    v.availableCapacity = 5;
    EXPECT_EQ(cell(show(v).get(), "usage"), "38%");

    // The thresholds: 0.6999 accent, 0.7 orange, 0.9 red.
    v.totalCapacity = 10000;
    // With a total of 10000, available 3001 leaves 6999 used (0.6999), 3000 leaves 7000 (0.7) and
    // 1000 leaves 9000 (0.9). The accent is taken from the palette of the previous view.
    const std::pair<std::int64_t, QColor> levels[] = {
        {3001, storage_style::accent(view.get())}, {3000, storage_style::orange()}, {1000, storage_style::red()}};
    for (const auto& [available, colour] : levels) {
        v.availableCapacity = available;
        view = show(v);
        // The available amount goes into the failure message, which names the level that failed.
        EXPECT_TRUE(shownIn(textColor(view.get(), "usage"), colour, view.get())) << available;
    }
}

// The second row of cells must stay hidden both with makeVolume's defaults and when
// availableImportantUsage equals availableCapacity, even with a block size and resource count set.
TEST_F(VolumeDetailViewTest, SecondCapacityRowOnlyWhenImportantUsageDiffers)
{
    StorageVolume v = makeVolume("/data");
    v.blockSize = 4096;
    v.resourceCount = 12;
    auto view = show(v);
    EXPECT_EQ(cell(view.get(), "blockSize"), "<none>");
    v.availableImportantUsage = v.availableCapacity;
    view = show(v);
    EXPECT_EQ(cells(view.get(), {"blockSize", "resourceCount"}), (QStringList{"<none>", "<none>"}));

    // 123 differs from the available capacity, so the row appears. opportunisticUsage stays
    // absent, and blockSize uses the バイト unit word instead of B.
    v.availableImportantUsage = 123;
    view = show(v);
    EXPECT_EQ(cells(view.get(), {"importantUsage", "opportunisticUsage", "blockSize", "resourceCount"}),
              (QStringList{"123 B", "<none>", "4096 バイト", "12"}));
    // A missing cell moves the ones after it one column to the left.
    auto x = [&](const char* label) {
        const auto* figure = view->findChild<QLabel*>(QStringLiteral("cell:") + QString::fromLatin1(label));
        return figure->mapTo(view.get(), QPoint(0, 0)).x();
    };
    // With opportunisticUsage gone, the three cells of the second row line up under the used,
    // available and total columns of the first row.
    EXPECT_EQ(x("importantUsage"), x("used"));
    EXPECT_EQ(x("blockSize"), x("available"));
    EXPECT_EQ(x("resourceCount"), x("total"));
}

TEST_F(VolumeDetailViewTest, HeaderAndFileSystemRows)
{
    // The path carries markup characters to show they are displayed literally.
    StorageVolume v = makeVolume("/media/<b>disk</b>");
    v.fileSystemType = "btrfs";
    // An empty mount source removes its row entirely rather than showing a blank value.
    v.mountSource = "";
    v.blockSize = 4096;
    v.totalBlocks = 1234567;
    auto view = show(v);
    EXPECT_EQ(view->findChild<QLabel*>("volumePath")->text(), "/media/<b>disk</b>");
    // PlainText is what keeps the <b> tags visible as text.
    EXPECT_EQ(view->findChild<QLabel*>("volumePath")->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->findChild<QLabel*>("volumeFormat"), nullptr);
    // The file system type is shown in upper case.
    EXPECT_EQ(rowText(view.get(), "fileSystemType"), "BTRFS");
    EXPECT_EQ(row(view.get(), "format"), nullptr);
    EXPECT_EQ(row(view.get(), "mountSource"), nullptr);
    EXPECT_EQ(row(view.get(), "uuid"), nullptr);
    EXPECT_EQ(row(view.get(), "creationDate"), nullptr);
    EXPECT_EQ(row(view.get(), "mountFlags"), nullptr);
    EXPECT_EQ(rowText(view.get(), "blockSize"), "4096 バイト");
    // Block counts use the current locale's digit grouping, so the expected text is built with
    // QLocale rather than written as a literal.
    EXPECT_EQ(rowText(view.get(), "totalBlocks"), QLocale().toString(1234567ULL));

    v.formatDescription = "ext4";
    // The leading and trailing spaces must survive: the value is shown untrimmed.
    v.mountSource = " /dev/sda1 ";
    v.mountFlags = {MountFlag::journaled, MountFlag::local, MountFlag::readOnly};
    v.uuid = "1234-ABCD";
    view = show(v);
    EXPECT_EQ(view->findChild<QLabel*>("volumeFormat")->text(), "ext4");
    EXPECT_EQ(rowText(view.get(), "format"), "ext4");
    EXPECT_EQ(rowText(view.get(), "mountSource"), " /dev/sda1 ");
    EXPECT_EQ(rowText(view.get(), "uuid"), "1234-ABCD");
    // Flags are listed in a fixed order, RDONLY before LOCAL before JOURNALED, whatever order the
    // set was built in.
    EXPECT_EQ(rowText(view.get(), "mountFlags"), "RDONLY, LOCAL, JOURNALED");
    // The static formatter keeps that fixed order for other flags too, regardless of the order
    // they are passed in.
    EXPECT_EQ(VolumeDetailView::mountFlagsText({MountFlag::noAtime, MountFlag::readOnly, MountFlag::async}),
              "RDONLY, ASYNC, NOATIME");
}

TEST_F(VolumeDetailViewTest, HardwareCardOnlyWithHardwareFacts)
{
    StorageVolume v = makeVolume("/data");
    auto view = show(v);
    // With no hardware value at all, the card is left out.
    EXPECT_EQ(view->findChild<QWidget*>("hardwareCard"), nullptr);

    // An empty DiskHardwareInfo still produces the card, but its form holds no value: rows.
    v.hardware = volumes::DiskHardwareInfo{};
    view = show(v);
    EXPECT_NE(view->findChild<QWidget*>("hardwareCard"), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>("hardwareForm")->findChildren<QWidget*>(QRegularExpression("^value:")).size(), 0);

    v.hardware->deviceModel = "WD Blue";
    v.hardware->isSolidState = false;
    v.hardware->mediaSize = 999;
    v.hardware->mediaBlockSize = 512;
    v.hardware->isWritable = false;
    view = show(v);
    EXPECT_EQ(rowText(view.get(), "deviceModel"), "WD Blue");
    // isSolidState false shows the rotating-disk text, and isWritable false shows いいえ.
    EXPECT_EQ(rowText(view.get(), "media"), "HDD（回転）");
    EXPECT_EQ(rowText(view.get(), "mediaSize"), "999 B");
    EXPECT_EQ(rowText(view.get(), "mediaBlockSize"), "512 バイト");
    EXPECT_EQ(rowText(view.get(), "writable"), "いいえ");
    // Fields left unset produce no row at all, not an empty one.
    EXPECT_EQ(row(view.get(), "deviceVendor"), nullptr);
    EXPECT_EQ(row(view.get(), "deviceName"), nullptr);

    // The device by the node a Linux user finds it by, under a name of this system.
    v.hardware->bsdName = "nvme0n1p2";
    view = show(v);
    // A bare node name gets /dev/ put in front of it.
    EXPECT_EQ(rowText(view.get(), "deviceName"), "/dev/nvme0n1p2");
    v.hardware->bsdName = "/dev/mapper/root";
    view = show(v);
    // A name that already starts with a slash is shown as it is, without a second prefix.
    EXPECT_EQ(rowText(view.get(), "deviceName"), "/dev/mapper/root");
    // No words of the other platform, and one way to write a block size.
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        // Every label in the view is checked, including the capacity cells and both forms.
        for (const char* word : {"BSD", "Bundle", "リソースフォーク", "ResourceFork", "uncompressed_size"}) {
            EXPECT_FALSE(label->text().contains(QString::fromUtf8(word))) << label->text().toStdString();
        }
        // Any label whose object name mentions a block size must use the バイト unit, never B.
        if (label->objectName().contains("blockSize", Qt::CaseInsensitive)) {
            EXPECT_TRUE(label->text().endsWith(" バイト")) << label->text().toStdString();
        }
    }
}

TEST_F(VolumeDetailViewTest, MountStateAndEveryCapabilityOnce)
{
    StorageVolume v = makeVolume("/data");
    // With read-only set, the row shows an orange closed lock and はい. With makeVolume's defaults,
    // browsable also reads はい and root shows the plain circle.
    v.isReadOnly = true;
    auto view = show(v);
    auto* readOnly = row(view.get(), "readOnly")->findChild<SymbolView*>();
    EXPECT_EQ(readOnly->symbol(), "lock.fill");
    EXPECT_EQ(readOnly->color(), storage_style::orange());
    EXPECT_EQ(rowText(view.get(), "readOnly"), "はい");
    EXPECT_EQ(rowText(view.get(), "browsable"), "はい");
    EXPECT_EQ(row(view.get(), "root")->findChild<SymbolView*>()->symbol(), "circle");

    v.isReadOnly = false;
    v.isRoot = true;
    view = show(v);
    readOnly = row(view.get(), "readOnly")->findChild<SymbolView*>();
    EXPECT_EQ(readOnly->symbol(), "lock.open.fill");
    // A writable volume shows an open lock in the secondary colour of this view's palette.
    EXPECT_EQ(readOnly->color(), storage_style::secondary(view.get()));
    EXPECT_EQ(rowText(view.get(), "readOnly"), "いいえ");
    EXPECT_EQ(row(view.get(), "root")->findChild<SymbolView*>()->symbol(), "house.fill");

    // Each capability flag shows on its own row: turning one on turns exactly one mark green.
    auto greenMarks = [](const QWidget* page) {
        // Counts only checkmark symbols placed directly in a widget named formGroup, so marks
        // elsewhere, such as the verdict symbol, are not counted.
        int count = 0;
        for (const SymbolView* mark : page->findChildren<SymbolView*>())
            if (mark->parentWidget()->objectName() == QLatin1String("formGroup") && mark->symbol() == "checkmark.circle.fill")
                ++count;
        return count;
    };
    v.capabilities = {};
    view = show(v);
    // With every capability off, the compression line reads 未対応.
    EXPECT_EQ(view->findChild<QLabel*>("compressionCapability")->text(), "decmpfs 透過圧縮 — 未対応");
    // Green marks that do not depend on capabilities are counted here once, so each case below
    // compares against base + 1.
    const int base = greenMarks(view.get());
    // Holds twenty member pointers, one per boolean capability. Compression is checked on its own
    // because it shows as text, not as a mark.
    bool StorageVolume::Capabilities::*fields[] = {
        &StorageVolume::Capabilities::supportsHardLinks,        &StorageVolume::Capabilities::supportsSymbolicLinks,
        &StorageVolume::Capabilities::supportsJournaling,       &StorageVolume::Capabilities::isJournaling,
        &StorageVolume::Capabilities::supportsSparseFiles,      &StorageVolume::Capabilities::supportsZeroRuns,
        &StorageVolume::Capabilities::supportsCaseSensitive,    &StorageVolume::Capabilities::supportsCasePreserved,
        &StorageVolume::Capabilities::supportsRenaming,         &StorageVolume::Capabilities::supportsAdvisoryFileLocking,
        &StorageVolume::Capabilities::supportsExtendedSecurity, &StorageVolume::Capabilities::supportsRootDirectoryDates,
        &StorageVolume::Capabilities::supportsVolumeSizes,      &StorageVolume::Capabilities::supportsPersistentIDs,
        &StorageVolume::Capabilities::supportsCloning,          &StorageVolume::Capabilities::supportsSwapRenaming,
        &StorageVolume::Capabilities::supportsExclusiveRenaming, &StorageVolume::Capabilities::supportsImmutableFiles,
        &StorageVolume::Capabilities::supportsAccessPermissions, &StorageVolume::Capabilities::supportsFileProtection,
    };
    for (auto field : fields) {
        // Clearing before setting leaves exactly one flag on. A count of base + 1 then shows that
        // this flag has a row of its own and no other row reads it.
        v.capabilities = {};
        v.capabilities.*field = true;
        EXPECT_EQ(greenMarks(show(v).get()), base + 1);
    }
    v.capabilities = {};
    v.capabilities.supportsCompression = true;
    view = show(v);
    EXPECT_EQ(view->findChild<QLabel*>("compressionCapability")->text(), "decmpfs 透過圧縮 — 対応");
}

TEST_F(VolumeDetailViewTest, AvailabilityCardShowsTheVerdict)
{
    // makeVolume's defaults pass every check, so the verdict is positive and green, with a check
    // symbol and no notes.
    StorageVolume v = makeVolume("/data");
    auto view = show(v);
    EXPECT_EQ(view->findChild<QLabel*>("verdictTitle")->text(), "利用できます");
    EXPECT_TRUE(shownIn(view->findChild<QLabel*>("verdictTitle")->palette().color(QPalette::WindowText),
                        storage_style::green(), view.get()));
    EXPECT_EQ(view->findChild<SymbolView*>("verdictSymbol")->symbol(), "checkmark.circle.fill");
    EXPECT_TRUE(view->findChildren<QWidget*>("verdictNote").isEmpty());

    // vfat with compression off fails two checks, and each reason gets its own note.
    v.fileSystemType = "vfat";
    v.capabilities.supportsCompression = false;
    view = show(v);
    EXPECT_EQ(view->findChild<QLabel*>("verdictTitle")->text(), "利用できません");
    const auto notes = view->findChildren<QWidget*>("verdictNote");
    // ASSERT stops the test here, so the indexed reads below never go out of range.
    ASSERT_EQ(notes.size(), 2);
    // Notes come in a fixed order: the file-system reason first, the capability reason second.
    EXPECT_EQ(notes[0]->findChild<QLabel*>()->text(), "対応 FS: ext4 / XFS / Btrfs");
    EXPECT_EQ(notes[1]->findChild<QLabel*>()->text(), "カーネルが報告する compression capability が無効です。");
    EXPECT_EQ(notes[0]->findChild<SymbolView*>()->symbol(), "info.circle");
    // The summary wraps rather than running out of the card.
    const auto* summary = view->findChild<QLabel*>("verdictSummary");
    EXPECT_TRUE(summary->wordWrap());
    // Checks that the label's right edge, in parent coordinates, stays within the parent's width.
    EXPECT_LE(summary->geometry().right(), summary->parentWidget()->width());
}

TEST(CapacityBar, FillsItsShareInTheColourOfItsLevel)
{
    test::storageTestApp();
    // fillRatio clamps: a zero total gives 0, a negative used amount gives 0, and used above total
    // gives 1. Seven of ten gives exactly 0.7.
    EXPECT_EQ(CapacityBar::fillRatio(5, 0), 0.0);
    EXPECT_EQ(CapacityBar::fillRatio(-5, 10), 0.0);
    EXPECT_EQ(CapacityBar::fillRatio(50, 10), 1.0);
    EXPECT_EQ(CapacityBar::fillRatio(7, 10), 0.7);

    auto render = [](std::int64_t used, std::int64_t total, int width) {
        // Renders an unparented bar at the given width and 22 pixels high onto a white image, then
        // returns the pixels and the colour the bar chose.
        CapacityBar bar(used, total);
        bar.resize(width, 22);
        QImage image(bar.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        bar.render(&image);
        return std::make_pair(image, bar.fillColor());
    };
    auto isFill = [](const QImage& image, int x, const QColor& colour) {
        // Samples the middle row (y = 11 of 22) with a tolerance of 8 per channel, so antialiased
        // edges are not read as fill.
        const QColor pixel = image.pixelColor(x, 11);
        return std::abs(pixel.red() - colour.red()) < 8 && std::abs(pixel.green() - colour.green()) < 8 &&
               std::abs(pixel.blue() - colour.blue()) < 8;
    };

    for (const int width : {200, 400}) {
        const auto [half, colour] = render(50, 100, width);
        // Half of 200 fills up to x = 100, so x = 88 must be fill and x = 112 must not. At width
        // 400 the sample points are 188 and 212.
        EXPECT_TRUE(isFill(half, width / 2 - 12, colour)) << width;
        EXPECT_FALSE(isFill(half, width / 2 + 12, colour)) << width;
    }
    // 150 of 100 is clamped to a full bar. It is red because the ratio is above 0.9, and it is
    // filled out to x = 190.
    const auto [full, red] = render(150, 100, 200);
    EXPECT_EQ(red, storage_style::red());
    EXPECT_TRUE(isFill(full, 190, red));
    // 0 of 0 fills nothing, not even near the left end.
    const auto [empty, accent] = render(0, 0, 200);
    EXPECT_FALSE(isFill(empty, 100, accent));
    EXPECT_FALSE(isFill(empty, 5, accent));
    // 9 of 10 (0.9) is red and 7 of 10 (0.7) is orange, so each threshold is inclusive.
    EXPECT_EQ(render(9, 10, 200).second, storage_style::red());
    EXPECT_EQ(render(7, 10, 200).second, storage_style::orange());

    // A fill narrower than the bar is high is a capsule of its own width:
    // round at its top and bottom, not the cut-off end of a wider one.
    const auto [sliver, tint] = render(5, 100, 200);  // 10 of 200 pixels
    // A wider tolerance of 40 accepts the antialiased pixels inside the small capsule.
    const auto filled = [&](int x, int y) {
        const QColor pixel = sliver.pixelColor(x, y);
        return std::abs(pixel.red() - tint.red()) < 40 && std::abs(pixel.green() - tint.green()) < 40 &&
               std::abs(pixel.blue() - tint.blue()) < 40;
    };
    // The 10-pixel fill spans x 0 to 9, so its centre column and its mid-height points count as
    // fill.
    EXPECT_TRUE(filled(5, 11));
    EXPECT_TRUE(filled(8, 11));
    EXPECT_TRUE(filled(5, 2));
    // Near the top, x = 9 lies outside a capsule rounded to its 10-pixel width.
    EXPECT_FALSE(filled(9, 1)) << "the fill's corner is rounded to its own width";
    // x = 13 is past the 10 pixels of the share.
    EXPECT_FALSE(filled(13, 11)) << "nothing beyond its share";
}

}  // namespace
}  // namespace kelvane::ui
