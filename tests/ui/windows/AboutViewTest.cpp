// SPDX-License-Identifier: MIT
#include "ui/windows/AboutView.h"

#include "WindowsTestSupport.h"
#include "app/LaunchRecord.h"
#include "app/LogExport.h"
#include "discovery/WizardPreset.h"
#include "display/Formatters.h"
#include "platform/qt/Settings.h"
#include "support/FakeShell.h"
#include "ui/common/FirstLaunchAbout.h"
#include "ui/sheets/NoticesSheet.h"

#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <future>
#include <stdexcept>

namespace kelvane::ui::test {
namespace {

namespace fs = std::filesystem;
namespace keys = platform::settings_keys;
using Figure = operations::AboutFigure;

// Opens AboutView with a fake shell and a fake log exporter; container_ and dir_ come from
// WindowTest.
class AboutViewTest : public WindowTest {
protected:
    std::unique_ptr<AboutView> open(AboutEnvironment environment = {})
    {
        // An exporter supplied by the caller is kept. Otherwise the fake records each requested
        // span in hours, throws while logFails_ is set, and returns logText_.
        if (!environment.exportLogs)
            environment.exportLogs = [this](double hours) {
                askedHours_.push_back(hours);
                if (logFails_)
                    throw std::runtime_error("log store unavailable");
                return logText_;
            };
        // The export file name and the program files are always overridden, so the suggested name
        // is Kelvane-log-test.txt whatever the caller passed.
        environment.exportFileName = [](const QDateTime&) { return QStringLiteral("Kelvane-log-test.txt"); };
        environment.programFiles = {};
        auto view = std::make_unique<AboutView>(container_, shell_, std::move(environment));
        // The view is shown so that the visibility checks and the window-exposure wait work.
        view->show();
        return view;
    }

    bool exportAndWait(AboutView& view)
    {
        // The spy is attached before the export starts so the signal is not missed. wait returns
        // false if nothing arrives within 10 seconds.
        QSignalSpy finished(&view, &AboutView::exportFinished);
        view.exportLogFile();
        return finished.wait(10000);
    }

    // The page of a text tab, piece by piece.
    static std::vector<QWidget*> pieces(AboutView& view, int tab)
    {
        // Each text tab is a QScrollArea, and the layout of its inner widget lists the pieces from
        // top to bottom.
        auto* area = qobject_cast<QScrollArea*>(view.tabs()->widget(tab));
        std::vector<QWidget*> result;
        QLayout* layout = area->widget()->layout();
        // Layout items that hold no widget, such as spacers or nested layouts, are skipped.
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* widget = layout->itemAt(i)->widget())
                result.push_back(widget);
        return result;
    }

    kelvane::test::FakeShell shell_;
    // The span of every exporter call, in hours, in call order.
    std::vector<double> askedHours_;
    bool logFails_ = false;
    // What the default fake exporter returns. A successful export must write exactly these bytes.
    std::string logText_ = "Kelvane ログ書き出し\n2026-01-02 03:04:05 ui 起動しました\n合計 1 件\n";
};

TEST_F(AboutViewTest, TheFirstLaunchOpensAboutOnceAndNeverAgain)
{
    // The first take claims the first launch. A second take finds it already shown, and so does a
    // new Settings object reading the same store, as the next launch would.
    platform::Settings settings;
    EXPECT_TRUE(takeFirstLaunchAbout(settings));
    EXPECT_FALSE(takeFirstLaunchAbout(settings));
    platform::Settings nextLaunch;
    EXPECT_FALSE(takeFirstLaunchAbout(nextLaunch));
    EXPECT_TRUE(nextLaunch.value(keys::hasShownFirstLaunchAbout));
}

TEST_F(AboutViewTest, StatisticsShowPlaceholdersUntilMeasuredThenTheLaunchFigures)
{
    // The second launch, as the application records its launches.
    platform::Settings settings;
    // Two launches, three days and ten minutes ago. With two recorded, the launch before the
    // current one is the first, which is why previous equals first.
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-3);
    ASSERT_TRUE(app::recordLaunch(settings, first));
    const QDateTime second = QDateTime::currentDateTimeUtc().addSecs(-600);
    ASSERT_TRUE(app::recordLaunch(settings, second));
    const QDateTime previous = first;

    auto view = open();
    // The view opens on the first tab, so nothing has been measured yet.
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
    for (const auto row : {Figure::appSize, Figure::databaseSize, Figure::residentMemory}) {
        // Measured figures read 計測中… with an empty tool tip, and launch figures read — until the
        // first snapshot arrives.
        EXPECT_EQ(view->statisticsValue(row), "計測中…") << int(row);
        EXPECT_EQ(view->statisticsToolTip(row), "") << int(row);
    }
    for (const auto row : {Figure::launchCount, Figure::firstLaunch, Figure::previousLaunch, Figure::uptime})
        EXPECT_EQ(view->statisticsValue(row), "—") << int(row);
    const auto* support = view->findChild<QLabel*>(QStringLiteral("value:applicationSupport"));
    ASSERT_NE(support, nullptr);
    // The support-folder label exists from the start but stays hidden until a snapshot names a
    // folder.
    EXPECT_FALSE(support->isVisibleTo(view.get())) << "no folder before the snapshot names one";
    // Store counts are live from the start, so an empty store shows zero.
    EXPECT_EQ(view->statisticsValue(Figure::registeredCount), "0 件");
    EXPECT_EQ(view->statisticsValue(Figure::logCount), "0 件");
    EXPECT_EQ(view->statisticsValue(Figure::bytesSaved), display::formatBytes(0));

    QSignalSpy measured(view.get(), &AboutView::diagnosticsChanged);
    // Selecting tab 3 starts the first measurement, and the spy waits for diagnosticsChanged.
    view->tabs()->setCurrentIndex(3);
    ASSERT_TRUE(measured.wait(10000));
    EXPECT_EQ(view->statisticsValue(Figure::launchCount), "2 回");
    EXPECT_EQ(view->statisticsValue(Figure::firstLaunch), display::dateTimeFormatter().string(first));
    EXPECT_EQ(view->statisticsValue(Figure::previousLaunch), display::dateTimeFormatter().string(previous));
    EXPECT_NE(view->statisticsValue(Figure::residentMemory), "計測中…");
    // Resident memory is shown in short form, with the exact byte count in its tool tip.
    EXPECT_TRUE(view->statisticsToolTip(Figure::residentMemory).endsWith(" Bytes"));
    EXPECT_FALSE(view->statisticsValue(Figure::uptime).isEmpty());
    EXPECT_NE(view->statisticsValue(Figure::uptime), "—");
    EXPECT_TRUE(support->isVisibleTo(view.get()));
    EXPECT_FALSE(support->text().isEmpty());

    // A save redraws the counts, not the uptime: it does not tick on its own.
    const QString uptime = view->statisticsValue(Figure::uptime);
    // The clock jumps two hours ahead, so any redraw of the uptime would change its text.
    view->figures().setClock([] { return QDateTime::currentDateTime().addSecs(7200); });
    addLog("/a.txt", 100, 50);
    // The count updates asynchronously after a log is added, so the test polls until it shows.
    ASSERT_TRUE(waitUntil([&] { return view->statisticsValue(Figure::logCount) == "1 件"; }));
    EXPECT_EQ(view->statisticsValue(Figure::uptime), uptime);

    // Going back to the tab measures nothing new; the button does.
    view->tabs()->setCurrentIndex(0);
    view->tabs()->setCurrentIndex(3);
    // Leaving the tab and coming back does not start a second collection.
    EXPECT_EQ(view->figures().collectionsStarted(), 1);
    // One launch later the first launch stays and the previous one moves on.
    ASSERT_TRUE(app::recordLaunch(settings, QDateTime::currentDateTimeUtc()));
    view->findChild<QPushButton*>(QStringLiteral("remeasure"))->click();
    ASSERT_TRUE(measured.wait(10000));
    EXPECT_EQ(view->statisticsValue(Figure::launchCount), "3 回");
    EXPECT_EQ(view->statisticsValue(Figure::firstLaunch), display::dateTimeFormatter().string(first));
    EXPECT_EQ(view->statisticsValue(Figure::previousLaunch), display::dateTimeFormatter().string(second));
}

TEST_F(AboutViewTest, CountsAndTheCumulativeSavingFollowTheStore)
{
    auto view = open();
    addLog("/a.txt", 10000, 4000);                       // saves 6000
    addLog("/b.txt", 10000, 12000);                      // grew: nothing
    addLog("/c.txt", 10000, 1000, "compress", false);    // failed: nothing
    addLog("/d.txt", 1000, 9000, "decompress");          // nothing
    // The count reaching 4 means all four entries are in the store before the saving is read.
    ASSERT_TRUE(waitUntil([&] { return view->statisticsValue(Figure::logCount) == "4 件"; }));
    // Only successful compressions that shrank the file add to the saving: 10000 - 4000 = 6000.
    // The grown, failed and decompress entries add nothing.
    EXPECT_EQ(view->statisticsValue(Figure::bytesSaved), display::formatBytes(6000));
}

// What About says about this machine is true here: no resource forks, bundles
// or programs of the other platform, and one kind of unit for one figure.
TEST_F(AboutViewTest, NoTextNamesTheOtherPlatformsStorageOrToolsAndFiguresKeepTheirPlace)
{
    const ProportionalDigitsFont proportional;
    auto view = open();
    QStringList texts = labelTexts(view.get());
    // Paragraphs are also checked through their markdown source, since the rendered text can
    // differ from it.
    for (const QLabel* paragraph : view->findChildren<QLabel*>(QStringLiteral("paragraph")))
        texts << paragraph->property("markdown").toString();
    for (const QString& text : texts)
        for (const char* word : {"リソースフォーク", "ResourceFork", "Bundle ID", "BSD 名", "uncompressed_size", "Finder",
                                 "Spotlight", "Gatekeeper", "iPhone", "Apple Silicon", "Application Support"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << word << " in " << text.toStdString();
    // The statistics tab must still name the application ID in local wording.
    EXPECT_TRUE(labelTexts(view->tabs()->widget(3)).contains("アプリケーション ID"));

    // The statistics are figures that are measured again: their digits keep one width.
    if (!proportional.found())
        GTEST_SKIP() << "no font with digits of different widths here to tell the figures' font by";
    // Digit widths can only be told apart when a font with proportional digits is present. Without
    // one, the check is skipped instead of passing vacuously.
    int figures = 0;
    for (const QLabel* value : view->tabs()->widget(3)->findChildren<QLabel*>(QRegularExpression("^value:"))) {
        // The export-range chooser and the error line are value: labels but not figures, so they
        // are left out.
        if (value->objectName() == "value:exportRange" || value->objectName() == "value:exportError")
            continue;
        EXPECT_TRUE(hasMonospacedDigits(value->font())) << value->objectName().toStdString();
        ++figures;
    }
    // At least 15 figures must have been checked, so renamed labels cannot let the loop pass
    // empty.
    EXPECT_GE(figures, 15);
}

TEST_F(AboutViewTest, AMissingBuildNumberShowsAQuestionMarkInTheVersion)
{
    AboutEnvironment environment;
    // A short version with no build number: the version line, the version figure and the
    // identifier each fall back to ?.
    environment.shortVersion = "1.2.0";
    auto view = open(environment);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("versionLine"))->text(), "v1.2.0 (build ?)");
    EXPECT_EQ(view->statisticsValue(Figure::version), "1.2.0 (build ?)");
    EXPECT_EQ(view->statisticsValue(Figure::bundleIdentifier), "?");
}

TEST_F(AboutViewTest, SecondaryParagraphsAreDrawnVisiblyLighterThanBodyText)
{
    auto view = open();
    int checked = 0;
    for (QLabel* paragraph : view->findChildren<QLabel*>(QStringLiteral("paragraph"))) {
        // Only paragraphs whose secondary property is set are checked.
        if (!paragraph->property("secondary").toBool())
            continue;
        // What the style sheet really paints, alpha included.
        const QRegularExpression rgba(QStringLiteral(R"(color:\s*rgba\((\d+), (\d+), (\d+), ([\d.]+)\))"));
        const auto match = rgba.match(paragraph->styleSheet());
        ASSERT_TRUE(match.hasMatch()) << paragraph->styleSheet().toStdString();
        const QColor background = view->palette().color(QPalette::Window);
        const double alpha = match.captured(4).toDouble();
        // Alpha-blends each channel over the window background as channel × alpha + background ×
        // (1 − alpha). For example, 0 at alpha 0.5 over 255 gives 127.5.
        const auto shown = [&](int channel, int back) { return channel * alpha + back * (1 - alpha); };
        const QColor painted = QColor::fromRgbF(
            float(shown(match.captured(1).toInt(), background.red()) / 255.0),
            float(shown(match.captured(2).toInt(), background.green()) / 255.0),
            float(shown(match.captured(3).toInt(), background.blue()) / 255.0));
        const QColor text = view->palette().color(QPalette::WindowText);  // the body text
        // Lightness must differ by more than 50 from both the body text and the background, so the
        // paragraph reads as lighter yet stays visible.
        EXPECT_GT(std::abs(painted.lightness() - text.lightness()), 50) << paragraph->styleSheet().toStdString();
        EXPECT_GT(std::abs(painted.lightness() - background.lightness()), 50);
        ++checked;
    }
    // More than three secondary paragraphs must exist, so the loop cannot pass by finding none.
    EXPECT_GT(checked, 3);
}

TEST_F(AboutViewTest, CreditsNameTheThreeEarlierProjectsAndTheLibrariesInOneSentence)
{
    auto view = open();
    // Tab 4 holds the credits.
    const std::vector<QWidget*> page = pieces(*view, 4);
    QStringList headers;
    int entries = 0;
    QString librarySentence;
    // Headers, credit entries and the library sentence are collected in page order. The library
    // sentence is the last paragraph seen while exactly three headers have passed, that is, the
    // one under the third heading.
    for (QWidget* piece : page) {
        if (piece->objectName() == QLatin1String("sectionHeader"))
            headers << piece->findChild<QLabel*>(QStringLiteral("title"))->text();
        else if (piece->objectName() == QLatin1String("creditEntry"))
            ++entries;
        else if (piece->objectName() == QLatin1String("paragraph") && headers.size() == 3)
            librarySentence = piece->property("markdown").toString();
    }
    // Four sections, in this order.
    EXPECT_EQ(headers, (QStringList{"開発", "参考にしたソフトウェア", "利用ライブラリ", "フィードバック"}));
    EXPECT_EQ(entries, 3) << "the three earlier projects and nothing else";
    for (const char* library : {"Qt", "SQLite", "OpenSSL", "zlib", "libacl"})
        EXPECT_TRUE(librarySentence.contains(QLatin1String(library))) << library;
    // Every heading shows its symbol.
    for (QWidget* piece : page)
        if (piece->objectName() == QLatin1String("sectionHeader")) {
            auto* symbol = piece->findChild<QLabel*>(QStringLiteral("symbol"));
            ASSERT_NE(symbol, nullptr);
            // A heading whose symbol failed to load would have a null pixmap.
            EXPECT_FALSE(symbol->pixmap().isNull());
        }
}

TEST_F(AboutViewTest, WhileExportingTheButtonShowsOnlyASpinnerAtItsOwnSize)
{
    // The exporter blocks on this future so the busy state can be inspected. wait_for caps the
    // block at 30 seconds in case the test stops before releasing it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    AboutEnvironment environment;
    environment.exportLogs = [released](double) {
        released.wait_for(std::chrono::seconds(30));
        return std::string("log\n");
    };
    auto view = open(environment);
    view->tabs()->setCurrentIndex(3);
    auto* button = view->findChild<QPushButton*>(QStringLiteral("exportLogs"));
    // Waits until the window is really exposed, so the button has its final size to compare
    // against.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QSize before = button->size();
    QSignalSpy finished(view.get(), &AboutView::exportFinished);
    // Called directly: it returns while the exporter is still blocked.
    view->exportLogFile();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->icon().isNull());
    // While busy, the button keeps its size, loses its text and icon, and holds only the spinner
    // inside its rect.
    EXPECT_EQ(button->size(), before);
    auto* spinner = button->findChild<QWidget*>(QStringLiteral("spinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(button->rect().contains(spinner->geometry()));
    // Every other widget named spinner in the view must be hidden.
    for (QWidget* other : view->findChildren<QWidget*>(QStringLiteral("spinner")))
        EXPECT_TRUE(other == spinner || !other->isVisible()) << "one spinner, in the button";
    for (QProgressBar* bar : view->findChildren<QProgressBar*>())
        EXPECT_FALSE(bar->isVisible()) << "no progress bar beside the button";

    // Releasing the future lets the exporter return. The finished signal then brings back the
    // text, the icon and the enabled state.
    release.set_value();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("ログを書き出し…"));
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(AboutViewTest, LogExportWritesTheChosenSpanWhereTheUserSaysAndReportsFailuresBelowTheButton)
{
    auto view = open();
    view->tabs()->setCurrentIndex(3);
    // The default range is one day, which the fake records as 24 hours.
    EXPECT_EQ(view->exportRange(), AboutView::LogExportRange::lastDay);
    const fs::path destination = dir_ / "exported.txt";
    // The fake shell answers the next save dialog with this path.
    shell_.saveAnswers.push_back(destination);
    ASSERT_TRUE(exportAndWait(*view));
    EXPECT_EQ(shell_.lastSaveSuggestion, "Kelvane-log-test.txt");
    // The file must hold logText_ byte for byte, with nothing added and no change of encoding.
    EXPECT_EQ(kelvane::test::readRawFile(destination),
              std::vector<std::uint8_t>(logText_.begin(), logText_.end()));
    EXPECT_FALSE(view->exportError());

    view->setExportRange(AboutView::LogExportRange::lastHour);
    // A path beneath an existing regular file cannot be created, so writing fails and the error
    // shows below the button.
    shell_.saveAnswers.push_back(dir_ / "exported.txt" / "inside-a-file.txt");
    ASSERT_TRUE(exportAndWait(*view));
    ASSERT_TRUE(view->exportError());
    EXPECT_TRUE(view->exportError()->startsWith("ファイル保存に失敗しました: ")) << view->exportError()->toStdString();
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("exportError"))->isVisible());

    // Cancelling clears the old message and shows none.
    view->setExportRange(AboutView::LogExportRange::lastWeek);
    // No answer is queued this time. The export still finishes, and with no error.
    ASSERT_TRUE(exportAndWait(*view));
    EXPECT_FALSE(view->exportError());
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("exportLogs"))->isEnabled());

    // A log that cannot be read asks for no destination.
    logFails_ = true;
    // Clearing the suggestion reveals whether the save dialog was opened at all.
    shell_.lastSaveSuggestion.clear();
    ASSERT_TRUE(exportAndWait(*view));
    EXPECT_EQ(view->exportError(), QStringLiteral("ログ取得に失敗しました: log store unavailable"));
    EXPECT_TRUE(shell_.lastSaveSuggestion.isEmpty());
    // Requested spans: 24 for a day, 1 for an hour, then 168 for the cancelled week export and 168
    // for the failing one. The cancelled case still fetched logs, so the log is read before a
    // destination is asked for.
    EXPECT_EQ(askedHours_, (std::vector<double>{24, 1, 168, 168}));

    // With the application's own exporter the file starts with its header.
    AboutEnvironment real;
    // The application's exporter replaces the fake, while the file name stays the fixed test name.
    real.exportLogs = [](double hours) { return app::exportLogs(hours); };
    auto second = open(real);
    const fs::path exported = dir_ / "real-export.txt";
    shell_.saveAnswers.push_back(exported);
    ASSERT_TRUE(exportAndWait(*second));
    EXPECT_FALSE(second->exportError());
    const auto bytes = kelvane::test::readRawFile(exported);
    const std::string header = "# Kelvane ログエクスポート\n# 生成日時: ";
    // Compares at most the header's length, so a file shorter than the header fails the comparison
    // instead of reading past its end.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min(bytes.size(), header.size())), header);
}

TEST_F(AboutViewTest, TheExplainerHasItsHeadingsSubHeadingsAndParagraphsInOrder)
{
    auto view = open();
    QStringList sections;
    QStringList subsections;
    int dividers = 0, paragraphs = 0, secondary = 0, callout = 0;
    QStringList texts;
    // Tab 1, the explainer: every piece must be a section header, a subsection header, a divider
    // or a paragraph.
    for (QWidget* piece : pieces(*view, 1)) {
        const QString kind = piece->objectName();
        if (kind == "sectionHeader")
            sections << piece->findChild<QLabel*>(QStringLiteral("title"))->text();
        else if (kind == "subsectionHeader")
            subsections << piece->findChild<QLabel*>(QStringLiteral("title"))->text();
        else if (kind == "divider")
            ++dividers;
        else if (kind == "paragraph") {
            ++paragraphs;
            // The boolean secondary and callout properties add up as 0 or 1.
            secondary += piece->property("secondary").toBool();
            callout += piece->property("callout").toBool();
            texts << piece->property("markdown").toString();
            // No ** left in a paragraph's shown text means its markdown was rendered, not shown
            // raw.
            EXPECT_FALSE(qobject_cast<QLabel*>(piece)->text().contains("**"));
        } else
            ADD_FAILURE() << "unexpected piece " << kind.toStdString();
    }
    EXPECT_EQ(sections, (QStringList{"透過圧縮ってなに？", "何が嬉しいの？", "何ができないの？", "書き込みで圧縮は剥がれます",
                                     "どんなファイルに効くの？", "読み込み速度は遅くならない？", "クラウド同期フォルダは要注意",
                                     "対象外", "安全性", "技術詳細（しくみの内側）"}));
    EXPECT_EQ(subsections,
              (QStringList{"クラッシュしても壊れない", "圧縮データの整合性検証", "ファイルの属性は完全保持",
                           "使用中ファイルは触らない", "自動再圧縮中は編集中ファイルを 30 分間隔離",
                           "ハードリンク / シンボリックリンクの除外", "大ファイルへの確認 + メモリ消費ガード", "失敗の可視化",
                           "decmpfs の正体", "対応アルゴリズム", "インライン / データ領域の切替",
                           "dataless（クラウド退避）の検出"}));
    // Nine dividers separate the ten sections.
    EXPECT_EQ(dividers, 9);
    // The written ones and the Linux note after each claim that other programs read the files unchanged.
    EXPECT_EQ(paragraphs, 41);
    EXPECT_EQ(secondary, 8);
    EXPECT_EQ(callout, 4);
    // The first paragraph's markdown source keeps its bold markers.
    EXPECT_EQ(texts[0], "ひとことで言うと「**ファイルを zip にしないまま、内部だけこっそり縮める**」仕組みです。");
    EXPECT_TRUE(texts.contains("元のサイズが 16 KiB 以下で、圧縮したデータがヘッダ込みで約 3.7 KiB（3,802 バイト）に収まるファイルは"
                               "インライン形式（type 11、拡張属性 `user.com.apple.decmpfs` の中）に、それ以外は 64 KiB ごとのブロックに"
                               "分けてファイル自身のデータ領域に格納する形式（type 12）に振り分けています。"));
    EXPECT_TRUE(texts.last().contains("`DATALESS_CMPFS_TYPE = 0x80000001`"));
    // Nothing sends a Linux user to tools that are not here.
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains("launchd")) << text.toStdString();
        EXPECT_FALSE(text.contains(u'⌘')) << text.toStdString();
    }

    // The usage guide: nine numbered steps in order, the command line as on Linux.
    QStringList steps;
    // Tab 2, the usage guide: step titles in order.
    for (QWidget* piece : pieces(*view, 2))
        if (piece->objectName() == "usageStep")
            steps << piece->findChild<QLabel*>(QStringLiteral("title"))->text();
    ASSERT_EQ(steps.size(), 9);
    EXPECT_EQ(steps.first(), "ウィザードで一括登録（おすすめ）");
    EXPECT_EQ(steps.last(), "コマンドラインから自動再圧縮（cron / systemd タイマー）");
    const QStringList usageTexts = labelTexts(view->tabs()->widget(2));
    // The command line appears inside code markup in the rendered label text.
    EXPECT_TRUE(usageTexts.join('\n').contains("<code>kelvane --auto-recompress</code>"));
}

// The markdown of every paragraph below `root`, in order.
QStringList paragraphTexts(const QWidget* root)
{
    // Collects the markdown property, the source before rendering, of every label named paragraph
    // under root, at any depth.
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>(QStringLiteral("paragraph")))
        texts << label->property("markdown").toString();
    return texts;
}

TEST_F(AboutViewTest, TheTextsAreAsWrittenWordedForLinuxOnlyWhereThisDesktopDiffers)
{
    auto view = open();
    // The Linux note expected right after each claim that programs read compressed files as their
    // original data.
    const QString note = "Linux では、Kelvane が登録したフォルダに kelvanefs を自動でマウントするので、圧縮済みファイルはどのアプリからも元のデータとして読めます。"
                         "マウントできない場所では圧縮しません（理由はメイン画面に表示されます）。";

    // The explainer: the note follows both claims that programs see the
    // original data, and nothing else was reworded.
    const QStringList explainer = paragraphTexts(view->tabs()->widget(1));
    ASSERT_EQ(explainer.size(), 41);
    // The note appears exactly twice among the explainer's 41 paragraphs.
    EXPECT_EQ(explainer.count(note), 2);
    // Returns the paragraph after the first one starting with the prefix. If none matches, it
    // returns a message naming the prefix, which never equals the note, so the failure is
    // readable.
    const auto after = [&](const QString& startOfParagraph) {
        for (qsizetype i = 0; i + 1 < explainer.size(); ++i)
            if (explainer[i].startsWith(startOfParagraph))
                return explainer[i + 1];
        return QStringLiteral("(no paragraph starts with ") + startOfParagraph + ")";
    };
    EXPECT_EQ(after("macOS では、データは読み出されるときにだけ OS が自動で展開する"), note);
    EXPECT_EQ(after("macOS では、以降は読み出しのたびに"), note);
    // The claim is kept word for word, and the note follows it rather than replacing it.
    EXPECT_TRUE(explainer.contains("macOS では、以降は読み出しのたびにカーネル（VFS 層と decmpfs ハンドラ）が中身を展開するので、"
                                   "ユーザー空間のプログラムは圧縮に気付きません。"));
    // filter matches substrings, so exactly one paragraph may contain this sentence.
    EXPECT_TRUE(explainer.filter("cron / systemd タイマー から `--auto-recompress` で起動した場合は、直近 30 分以内に"
                                 "更新されたファイルをバックグラウンド圧縮の対象から自動的に外します。")
                    .size()
                == 1);
    EXPECT_TRUE(explainer.filter("透過圧縮は **そのローカルディスク上だけ** で効きます。").size() == 1);
    for (const QString& text : explainer) {
        // The disk is no Mac's (what Apple does with its own Macs stays).
        EXPECT_FALSE(text.contains("の Mac の")) << text.toStdString();
        EXPECT_FALSE(text.contains("Linux では同じ形式")) << text.toStdString();
    }

    // The usage guide, step by step.
    QStringList bodies;
    for (QWidget* piece : pieces(*view, 2))
        if (piece->objectName() == "usageStep")
            bodies << paragraphTexts(piece);
    ASSERT_EQ(bodies.size(), 9);
    EXPECT_EQ(bodies[0], "ツールバーの「ウィザード」ボタンを押すと、`Go ビルドキャッシュ` / `debuginfod キャッシュ` / `.cache` / "
                         "`.local/state` など、容量を取りがちな場所がカード一覧で表示されます。「全部登録」で丸ごと、"
                         "「中身を見る」で配下から大きいファイルを個別に選んで登録できます。");
    EXPECT_EQ(bodies[1], "メイン画面に **ドラッグ&ドロップ** するか、「追加」ボタンでファイル選択ダイアログから選びます。"
                         "フォルダはサブフォルダを含むかどうかを選択できます。");
    EXPECT_EQ(bodies[4], "「検索」ボタンで検索シートを開き、「○年以上前」「最小 10 MB」「テキスト系のみ」などの条件を組み合わせて"
                         "登録対象を発掘できます。スキャン中も結果がリアルタイムで増えていきます。");
    EXPECT_TRUE(bodies[5].startsWith("「更新」ボタン（Ctrl+R）で cache をクリアして全項目を再スキャンします。"));
    EXPECT_EQ(bodies[8], "`kelvane --auto-recompress` で登録済み項目を一括再圧縮して自動終了します。cron / systemd タイマー "
                         "に登録すれば月 1 回などの定期メンテナンスを無人で回せます。直近 30 分以内に更新されたファイルは"
                         "編集中の可能性を考慮して自動的に対象から外れます。詳細はターミナルで `--help` を確認してください。");
    // The places the guide names are the wizard's.
    const auto presets = discovery::WizardPreset::all();
    // Each place named in the first step must occur in some wizard preset's title.
    for (const char* name : {"Go ビルドキャッシュ", ".cache", ".local/state", "debuginfod キャッシュ"})
        EXPECT_TRUE(std::any_of(presets.begin(), presets.end(),
                                [&](const discovery::WizardPreset& p) { return p.title.find(name) != std::string::npos; }))
            << name;

    // The overview.
    const QStringList overview = paragraphTexts(view->tabs()->widget(0));
    // The overview tab's title label.
    EXPECT_TRUE(labelTexts(view->tabs()->widget(0)).contains("透過圧縮で SSD を空ける"));
    EXPECT_TRUE(overview.contains("**SSD 容量を、ファイルを動かさずに空けられます**。"));
    EXPECT_TRUE(overview.contains("特に効果が出やすい例:\n\n・Go のビルドキャッシュやビルド成果物\n・Android エミュレータ / Android SDK\n"
                                  "・GitHub から clone してきた大きなリポジトリ\n・古いログファイル / テキストデータ\n"
                                  "・デバッグ情報や Rust ツールチェーン"));
    EXPECT_TRUE(overview.contains("・SSD 容量を気にしている方\n・ソフトウェア開発者やデータ分析家のように、大きなファイル群を抱える方\n"
                                  "・「ファイルは残したいけど容量だけなんとかしたい」方"));
    const qsizetype mechanism = overview.indexOf(
        "仕組みは「透過圧縮」（decmpfs 形式）を活用します。macOS では OS が標準で持っている仕組みで、この Linux では"
        " Kelvane の kelvanefs が読み出しのたびに展開します。詳しくは「透過圧縮について」タブをご覧ください。");
    // The mechanism paragraph must be found, and another paragraph must follow it, before that
    // next paragraph is read.
    ASSERT_GE(mechanism, 0);
    ASSERT_LT(mechanism + 1, overview.size());
    // The mechanism paragraph is followed directly by the same Linux note.
    EXPECT_EQ(overview[mechanism + 1], note);
}

TEST_F(AboutViewTest, TheNoticesSheetShowsTheShippedNoticesAndCanBeOpenedAgain)
{
    auto view = open();
    auto* button = view->findChild<QPushButton*>(QStringLiteral("showNotices"));
    // Two rounds prove the sheet can be opened again after Escape has closed it.
    for (int round = 0; round < 2; ++round) {
        button->click();
        // The QPointer becomes null when the sheet is deleted, which the final wait relies on.
        QPointer<NoticesSheet> sheet = view->noticesSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        // Notices load asynchronously, and 読み込み中… is the placeholder until they arrive.
        ASSERT_TRUE(waitUntil([&] { return sheet->content() != "読み込み中…"; }));
        EXPECT_TRUE(sheet->content().startsWith("Kelvane")) << sheet->content().left(80).toStdString();
        for (const char* library : {"Qt 6", "SQLite", "OpenSSL", "zlib", "libacl", "ICU", "libuuid", "libmount", "GNU LESSER GENERAL PUBLIC LICENSE"})
            EXPECT_TRUE(sheet->content().contains(QString::fromUtf8(library))) << library;
        // The sheet's one action beside closing it.
        QPushButton* copy = nullptr;
        auto* buttons = sheet->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        // The copy button is found by its ActionRole, the one action in the box besides closing.
        for (QAbstractButton* candidate : buttons->buttons())
            if (buttons->buttonRole(candidate) == QDialogButtonBox::ActionRole)
                copy = qobject_cast<QPushButton*>(candidate);
        ASSERT_NE(copy, nullptr);
        copy->click();
        // The fake shell captures the clipboard, which must equal the shown content.
        EXPECT_EQ(shell_.clipboard, sheet->content());
        QTest::keyClick(sheet, Qt::Key_Escape);
        // Escape must close and delete the sheet, which nulls the QPointer before the next round.
        ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    }
}

TEST_F(AboutViewTest, DamagedMissingOrEmptyNoticesShowWhatHappened)
{
    const fs::path damaged = dir_ / "damaged.txt";
    // Damaged content produces the failure prefix instead of text.
    kelvane::test::writeRawFile(damaged, {'O', 'K', ' ', 0xC3, 0x28, ' ', 0xED, 0xA0, 0x80});
    EXPECT_TRUE(NoticesSheet::loadNotices(QString::fromStdString(damaged.string()))
                    .startsWith("NOTICES.txt の読み込みに失敗しました: "));
    const fs::path overlong = dir_ / "overlong.txt";
    kelvane::test::writeRawFile(overlong, {'a', 0xC0, 0xAF});
    EXPECT_TRUE(NoticesSheet::loadNotices(QString::fromStdString(overlong.string()))
                    .startsWith("NOTICES.txt の読み込みに失敗しました: "));
    // A missing file gives its own message, distinct from a read failure.
    EXPECT_EQ(NoticesSheet::loadNotices(QString::fromStdString((dir_ / "none.txt").string())),
              "NOTICES.txt がアプリバンドル内に見つかりません。");
    const fs::path empty = dir_ / "empty.txt";
    kelvane::test::writeRawFile(empty, {});
    // An empty file gives empty content, not an error.
    EXPECT_EQ(NoticesSheet::loadNotices(QString::fromStdString(empty.string())), "");
    // Text is shown as it is, byte-order mark included.
    const fs::path marked = dir_ / "marked.txt";
    kelvane::test::writeRawFile(marked, {0xEF, 0xBB, 0xBF, 'h', 'i'});
    // The byte-order mark is kept as U+FEFF at the start of the text, not stripped.
    EXPECT_EQ(NoticesSheet::loadNotices(QString::fromStdString(marked.string())), QStringLiteral("\uFEFFhi"));

    // Through the window, from the credits tab.
    AboutEnvironment environment;
    // The view is pointed at the damaged file and must show the same failure text through its
    // sheet.
    environment.noticesFile = QString::fromStdString(damaged.string());
    auto view = open(environment);
    view->showNotices();
    QPointer<NoticesSheet> sheet = view->noticesSheet();
    // The pointer is checked first, since the sheet may not exist yet right after showNotices.
    ASSERT_TRUE(waitUntil([&] { return sheet && sheet->content() != "読み込み中…"; }));
    EXPECT_TRUE(sheet->content().startsWith("NOTICES.txt の読み込みに失敗しました: "));
}

}  // namespace
}  // namespace kelvane::ui::test
