// SPDX-License-Identifier: MIT
// Saves a PNG of every tab of the About and settings windows, the notices
// sheet and the history window, over a store of sample records in a
// throw-away home folder. Run it under a real X server so the desktop's
// fonts are used:
//
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/tools/window_screenshots shots/
//
// Each scrolled page is also saved whole ("-page"), so every line can be read.

#include "operations/windows/AboutDiagnostics.h"
#include "platform/qt/NotificationCenter.h"
#include "platform/qt/Settings.h"
#include "store/CompressionLog.h"
#include "store/ModelContainer.h"
#include "ui/common/Shell.h"
#include "ui/windows/AboutView.h"
#include "ui/windows/LogScreen.h"
#include "ui/sheets/NoticesSheet.h"
#include "ui/windows/SettingsView.h"

#include "ScreenshotPalette.h"
#include "ScreenshotSteps.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace kelvane;

namespace {

// Every picker calls its callback at once with an empty value, so a view that asks for files or
// folders gets nothing back and the run never stops at a dialog; opening links or files reports
// success without doing anything, and the clipboard stays empty.
class QuietShell final : public ui::Shell {
public:
    void pickFilesAndFolders(QWidget*, const QString&, std::function<void(Paths)> done) override { done({}); }
    void pickFolder(QWidget*, const QString&, std::function<void(std::filesystem::path)> done) override { done({}); }
    void pickSaveFile(QWidget*, const QString&, const std::filesystem::path&, const QString&,
                      std::function<void(std::filesystem::path)> done) override
    {
        done({});
    }
    void setClipboardText(const QString&) override {}
    QString clipboardText() const override { return {}; }
    bool openUrl(const QUrl&) override { return true; }
    bool openFile(const std::filesystem::path&) override { return true; }
    void showInFileManager(const Paths&) override {}
};

// Reports notifications as authorized and accepts every request, but keeps nothing, so the
// settings view sees notifications as permitted and finds no pending requests.
class AllowingCenter final : public platform::NotificationCenter {
public:
    platform::NotificationAuthorizationStatus authorizationStatus() override
    {
        return platform::NotificationAuthorizationStatus::authorized;
    }
    bool requestAuthorization() override { return true; }
    void add(const platform::NotificationRequest&) override {}
    void removePendingNotificationRequests(const QStringList&) override {}
    std::vector<platform::PendingNotification> pendingNotificationRequests() override { return {}; }
};

// Set in main before the first save; savePixmap joins each picture's name to it.
QDir output;

// The name comes without an extension, and ".png" is added here; origin is the picture's top-left
// on the screen and is passed on to savePicture with it.
void savePixmap(const QPixmap& pixmap, const QString& name, QPoint origin)
{
    tools::savePicture(pixmap, output.filePath(name + QStringLiteral(".png")).toStdString(), origin);
}

// Long pages are cut into slices of at most 800 pixels, easier to look at.
void save(QWidget* widget, const QString& name)
{
    // The pause lets layouts and deferred loading finish painting before the widget is grabbed.
    tools::settle(150);
    const QPixmap shot = widget->grab();
    const int sliceHeight = 800;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    // A shot up to 900 pixels high is saved whole. Above that it is cut: a 2000-pixel page becomes
    // slices at 0, 800 and 1600 (the last 400 high), named -1, -2 and -3, each origin moved down
    // by its top.
    if (shot.height() <= sliceHeight + 100) {
        savePixmap(shot, name, origin);
        return;
    }
    for (int top = 0, part = 1; top < shot.height(); top += sliceHeight, ++part)
        savePixmap(shot.copy(0, top, shot.width(), std::min(sliceHeight, shot.height() - top)),
                   name + QStringLiteral("-%1").arg(part), origin + QPoint(0, top));
}

// The tab as shown, and its whole scrolled page.
void saveTab(QTabWidget* tabs, int index, const QString& name, QWidget* window)
{
    // The tab is switched before the window is grabbed, so the picture shows that tab's page.
    tabs->setCurrentIndex(index);
    save(window, name);
    // Only pages that are scroll areas get the extra "-page" picture; their inner widget is
    // grabbed at full height, not cut off by the viewport, and save slices it if it is tall.
    if (auto* area = qobject_cast<QScrollArea*>(tabs->widget(index)))
        save(area->widget(), name + QStringLiteral("-page"));
}

// Six records are inserted, and context.save() runs once after all of them.
void addSampleHistory(store::ModelContext& context)
{
    const auto now = std::chrono::system_clock::now();
    struct Sample {
        const char* path;
        const char* operation;
        std::int64_t before, after;
        bool success;
        const char* error;
    };
    const Sample samples[] = {
        {"/home/user/src/project/build/DerivedData/Index.noindex/DataStore/v5/records/ab/very-long-file-name-record.idx",
         "compress", 48'213'504, 9'123'456, true, nullptr},
        {"/home/user/Documents/notes.txt", "compress", 120'345, 40'100, true, nullptr},
        {"/home/user/Pictures/photo.jpg", "compress", 3'500'000, 3'500'000, false, "圧縮しても小さくなりませんでした"},
        {"/home/user/logs/server.log", "decompress", 12'000, 52'000, true, nullptr},
        {"/home/user/db/app.sqlite", "compress", 9'000'000, 9'000'000, false,
         "使用中のためスキップしました\n詳細: flock: errno=11"},
        {"/home/user/src/project/main.cpp", "compress", 24'576, 6'144, true, nullptr},
    };
    int minutes = 0;
    for (const Sample& s : samples) {
        // Each record is 37 minutes older than the one before (37, 74, up to 222 minutes ago), and
        // its duration of 12 + minutes grows with it, so the first record gets 49.
        minutes += 37;
        auto log = std::make_shared<store::CompressionLog>(
            store::Uuid::random(), now - std::chrono::minutes(minutes), s.operation, s.path, s.before, s.after,
            "LZFSE", 12 + minutes, s.success, s.error ? std::optional<std::string>(s.error) : std::nullopt);
        context.insert(log);
    }
    context.save();
}

}  // namespace

int main(int argc, char** argv)
{
    // The temporary folder is removed when main returns. HOME and the XDG variables are pointed
    // into it before QApplication exists, so the settings and the store land there rather than in
    // the user's own home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    QApplication app(argc, argv);
    kelvane::tools::applyScreenshotPalette();
    // Without an argument the pictures go to a folder in the current directory.
    output = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots-windows"));
    output.mkpath(QStringLiteral("."));

    // The store's folder is created before the store is opened at that path.
    QDir().mkpath(home.path() + QStringLiteral("/data/Kelvane"));
    auto container = store::ModelContainer::open(
        {std::filesystem::path(home.path().toStdString()) / "data" / "Kelvane" / "store.sqlite"});
    addSampleHistory(container->mainContext());
    platform::Settings settings;
    // A launch count and launch times 12 days and one day back give the views that read these
    // settings values that are not the defaults.
    settings.setValue(platform::settings_keys::launchCount, std::int64_t{3});
    settings.setValue(platform::settings_keys::firstLaunchAt, QDateTime::currentDateTime().addDays(-12));
    settings.setValue(platform::settings_keys::previousLaunchAt, QDateTime::currentDateTime().addDays(-1));

    QuietShell shell;
    ui::AboutEnvironment environment;
    environment.shortVersion = "0.1.0";
    environment.buildNumber = "1";
    environment.bundleIdentifier = "com.orbwright.kelvane";
    // Exporting logs gives an empty string, and the export file name is fixed.
    environment.exportLogs = [](double) { return std::string(); };
    environment.exportFileName = [](const QDateTime&) { return QStringLiteral("Kelvane-log.txt"); };
    environment.programFiles = operations::programFiles();
    environment.webSite = QUrl(QStringLiteral("https://orbwright.com/kelvane/"));
    environment.supportPage = QUrl(QStringLiteral("https://orbwright.com/kelvane/support/"));

    // The names follow the tab order, and both loops below count exactly five entries.
    const char* aboutTabs[] = {"overview", "explainer", "usage", "statistics", "credits"};
    for (const QSize size : {QSize(720, 620), QSize(560, 480)}) {
        // Each size builds a new About window, so both series start from the same state.
        ui::AboutView about(container, shell, environment);
        about.resize(size);
        about.show();
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        for (int i = 0; i < 5; ++i) {
            about.tabs()->setCurrentIndex(i);
            // The fourth tab is captured only after diagnostics have a value, so it is not saved
            // before they arrive.
            if (i == 3)
                tools::waitUntil([&] { return about.diagnostics().has_value(); });
            saveTab(about.tabs(), i, QStringLiteral("about-%1-%2").arg(i + 1).arg(QLatin1String(aboutTabs[i])) + suffix,
                    &about);
        }
        // The notices sheet is captured only at the larger window size.
        if (size == QSize(720, 620)) {
            about.showNotices();
            ui::NoticesSheet* sheet = about.noticesSheet();
            // Waits until the sheet's text is no longer the loading message.
            tools::waitUntil([&] { return sheet->content() != QStringLiteral("読み込み中…"); });
            save(sheet, QStringLiteral("notices-720x600"));
            sheet->resize(600, 480);
            save(sheet, QStringLiteral("notices-600x480"));
            sheet->close();
        }
    }

    AllowingCenter center;
    // The callback given here ignores what it is passed.
    ui::SettingsView settingsView(settings, center, [](bool, std::int64_t) {}, shell);
    settingsView.show();
    const char* settingsTabs[] = {"display", "algorithm", "compression", "notifications", "history"};
    for (int i = 0; i < 5; ++i)
        saveTab(settingsView.tabs(), i, QStringLiteral("settings-%1-%2").arg(i + 1).arg(QLatin1String(settingsTabs[i])),
                &settingsView);

    // It reads the same context the sample history went into.
    ui::LogScreen history(container, container->mainContext(), shell);
    history.show();
    save(&history, QStringLiteral("history-960x640"));
    history.resize(720, 480);
    save(&history, QStringLiteral("history-720x480"));
    // A query that matches no path shows the no-results state; clearing it afterwards keeps the
    // later empty shot from also being filtered.
    history.setSearchQuery(QStringLiteral("no such path"));
    save(&history, QStringLiteral("history-no-match"));
    history.setSearchQuery({});
    // Deleting all records comes last, after every shot that needs the sample history.
    history.deleteAllLogs();
    save(&history, QStringLiteral("history-empty"));
    return 0;
}
