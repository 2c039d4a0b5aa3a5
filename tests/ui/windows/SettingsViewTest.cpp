// SPDX-License-Identifier: MIT
#include "ui/windows/SettingsView.h"

#include "WindowsTestSupport.h"
#include "app/FakeNotificationCenter.h"
#include "app/NotificationScheduler.h"
#include "display/Formatters.h"
#include "display/RatioDisplayMode.h"
#include "platform/LogStore.h"
#include "platform/qt/DesktopNotificationCenter.h"
#include "platform/qt/Settings.h"
#include "platform/qt/SettingsNotifier.h"
#include "support/FakeShell.h"

#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace kelvane::ui::test {
namespace {

namespace keys = platform::settings_keys;
using platform::NotificationAuthorizationStatus;

class SettingsViewTest : public WindowTest {
protected:
    // The base SetUp makes the test's folder the home first, so the settings object built here
    // reads and writes a file in that folder. This is why the settings are created here and not as
    // a plain member, which would be constructed before the home is redirected.
    void SetUp() override
    {
        WindowTest::SetUp();
        settingsFile_ = std::make_unique<platform::Settings>();  // inside the test's home
    }

    // Builds the window over this fixture's settings, fake center and fake shell. The reschedule
    // callback records each (enabled, count) pair in order and then runs the real scheduler over
    // the fake center, so the center's pending list shows the outcome. The view is shown so that
    // the isVisible checks in the tests mean something.
    std::unique_ptr<SettingsView> open()
    {
        auto view = std::make_unique<SettingsView>(
            settings(), center_,
            [this](bool enabled, std::int64_t count) {
                reschedules_.emplace_back(enabled, count);
                // As the application does: its scheduler, over the fake center.
                app::NotificationScheduler(center_).reschedule(enabled, count);
            },
            shell_);
        view->show();
        return view;
    }

    // Steppers are found by an object name equal to their settings key. The result is null when no
    // such child exists, and stepperText and press use it without checking.
    QWidget* stepper(SettingsView& view, const char* key) { return view.findChild<QWidget*>(QString::fromLatin1(key)); }
    QString stepperText(SettingsView& view, const char* key)
    {
        return stepper(view, key)->findChild<QLabel*>(QStringLiteral("value"))->text();
    }
    // Each click is a separate event, so a stepper clamps at its bound once per press. For
    // example, three increments from 364 days end at 365 and not at 367.
    void press(SettingsView& view, const char* key, const char* button, int times = 1)
    {
        auto* target = stepper(view, key)->findChild<QToolButton*>(QString::fromLatin1(button));
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(target, Qt::LeftButton);
    }

    // Held by pointer so that its construction can wait until SetUp has redirected the home.
    std::unique_ptr<platform::Settings> settingsFile_;
    platform::Settings& settings() { return *settingsFile_; }
    kelvane::test::FakeNotificationCenter center_;
    kelvane::test::FakeShell shell_;
    // Every call the view makes to its reschedule callback, in call order.
    std::vector<std::pair<bool, std::int64_t>> reschedules_;
};

// Checks the five tab titles, the fixed 560 by 420 tab area, and that each tab has an icon. Also
// checks the marks of the four algorithms, the default choices, and that only reading the settings
// writes no key.
TEST_F(SettingsViewTest, FreshSettingsShowTheDefaultsInFiveTabsOfAFixedSize)
{
    auto view = open();
    QTabWidget* tabs = view->tabs();
    ASSERT_EQ(tabs->count(), 5);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    EXPECT_EQ(titles, (QStringList{"表示", "アルゴリズム", "圧縮", "通知", "ログ"}));
    EXPECT_EQ(tabs->size(), QSize(560, 420));
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << "tab " << i << " shows its symbol";
    // LZFSE is marked in use, the three others as to come, each by its symbol.
    QStringList marks;
    // Each algorithm entry is a widget named "algorithm:" followed by its name, and its mark is a
    // label carrying a "symbol" property.
    for (const char* name : {"LZFSE", "ZLIB", "LZVN", "LZBitmap"}) {
        auto* entry = view->findChild<QWidget*>(QStringLiteral("algorithm:") + QLatin1String(name));
        ASSERT_NE(entry, nullptr) << name;
        marks << entry->findChild<QLabel*>(QStringLiteral("mark"))->property("symbol").toString();
    }
    EXPECT_EQ(marks, (QStringList{"checkmark.circle.fill", "circle.dotted", "circle.dotted", "circle.dotted"}));

    EXPECT_TRUE(view->findChild<QRadioButton*>(QStringLiteral("remaining"))->isChecked());
    EXPECT_EQ(view->findChild<QRadioButton*>(QStringLiteral("reduction"))->text(), "削減率（例: 75% 削減）");
    EXPECT_TRUE(view->findChild<QCheckBox*>(QStringLiteral("weeklyReminderEnabled"))->isChecked());
    EXPECT_EQ(stepperText(*view, "logRetentionDays"), "90 日");
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "10000 件");
    const auto* memory = view->findChild<QLabel*>(QStringLiteral("installedMemory"));
    // The installed-memory label must show something other than the text for zero bytes, so some
    // memory size was read.
    EXPECT_NE(memory->text(), display::formatBytes(0));
    // Nothing was written by looking.
    EXPECT_FALSE(settings().contains(keys::ratioDisplayMode.name));
    EXPECT_FALSE(settings().contains(keys::logRetentionDays.name));
}

TEST_F(SettingsViewTest, ChoosingTheOtherRatioDisplayReachesAnOpenListenerAtOnce)
{
    // The stored value "sideways" is not one of the two modes, and the view must fall back to
    // "remaining".
    settings().setValue(keys::ratioDisplayMode, QStringLiteral("sideways"));
    auto view = open();
    // An unknown stored value shows the default.
    EXPECT_TRUE(view->findChild<QRadioButton*>(QStringLiteral("remaining"))->isChecked());

    // A main window's ratio cell, following the notifier with settings of its own.
    platform::Settings mainWindowSettings;
    // A second settings object reads the same file, so the cell reflects whatever the view has
    // written. With a ratio of 0.25, remaining mode shows 25% of the original, and reduction shows
    // 1 − 0.25 = 75%.
    QString cell = display::RatioDisplayMode::fromSettings(mainWindowSettings).format(0.25);
    QObject listener;
    QObject::connect(&platform::SettingsNotifier::instance(), &platform::SettingsNotifier::changed, &listener,
                     [&](const QString& key) {
                         if (key == u"ratioDisplayMode")
                             cell = display::RatioDisplayMode::fromSettings(mainWindowSettings).format(0.25);
                     });
    EXPECT_EQ(cell, "原本の 25%");

    // The cell is checked right after the click with no waiting, so the write and the changed
    // signal must happen synchronously within the click.
    clickIndicator(view->findChild<QRadioButton*>(QStringLiteral("reduction")));
    EXPECT_EQ(cell, "75% 削減");
    EXPECT_EQ(settings().value(keys::ratioDisplayMode), "reduction");
    clickIndicator(view->findChild<QRadioButton*>(QStringLiteral("remaining")));
    EXPECT_EQ(cell, "原本の 25%");
    EXPECT_EQ(settings().value(keys::ratioDisplayMode), "remaining");

    // Reopened, the window shows what was chosen last.
    view.reset();
    // Written after the old view is gone, so the reopened view can only learn the choice from the
    // settings file.
    settings().setValue(keys::ratioDisplayMode, QStringLiteral("reduction"));
    view = open();
    EXPECT_TRUE(view->findChild<QRadioButton*>(QStringLiteral("reduction"))->isChecked());
}

TEST_F(SettingsViewTest, TurningTheReminderOffRemovesItAndOnAgainSchedulesIt)
{
    // Starts authorized, with a cached item count of 3 and a reminder already pending, so turning
    // the reminder off has something to remove.
    center_.status = NotificationAuthorizationStatus::authorized;
    settings().setValue(keys::registeredItemCountCache, std::int64_t{3});
    center_.add({QStringLiteral("com.orbwright.kelvane.weekly-reminder"), QStringLiteral("Kelvane"), QStringLiteral("3"),
                 false, 2'592'000.0});
    auto view = open();
    // Index 3 is the notifications tab. It is made current so that its widgets are visible.
    view->tabs()->setCurrentIndex(3);
    auto* toggle = view->findChild<QCheckBox*>(QStringLiteral("weeklyReminderEnabled"));
    QSignalSpy announced(&platform::SettingsNotifier::instance(), &platform::SettingsNotifier::changed);

    clickIndicator(toggle);
    EXPECT_FALSE(settings().value(keys::weeklyReminderEnabled));
    EXPECT_TRUE(center_.pending.empty());
    // Exactly one changed signal per toggle, carrying the key name.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toString(), "weeklyReminderEnabled");

    clickIndicator(toggle);
    EXPECT_TRUE(settings().value(keys::weeklyReminderEnabled));
    ASSERT_EQ(center_.pending.size(), 1u);
    EXPECT_EQ(center_.pending[0].identifier, "com.orbwright.kelvane.weekly-reminder");
    // Both calls pass the cached count 3: first with false when turned off, then with true when
    // turned back on.
    EXPECT_EQ(reschedules_, (std::vector<std::pair<bool, std::int64_t>>{{false, 3}, {true, 3}}));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("authorizationStatus"))->text(), "許可済み");
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("deniedNote"))->isVisible());
}

TEST_F(SettingsViewTest, PermissionStatesReadAsTheirTextsAndADenialOffersTheSystemSettings)
{
    // Maps statuses to their label texts; a value outside the enumeration (7) reads as the unknown
    // text.
    EXPECT_EQ(SettingsView::authorizationText(NotificationAuthorizationStatus::notDetermined), "未確認");
    EXPECT_EQ(SettingsView::authorizationText(NotificationAuthorizationStatus::provisional), "暫定許可");
    EXPECT_EQ(SettingsView::authorizationText(NotificationAuthorizationStatus::ephemeral), "一時");
    EXPECT_EQ(SettingsView::authorizationText(static_cast<NotificationAuthorizationStatus>(7)), "不明");

    center_.status = NotificationAuthorizationStatus::denied;
    auto view = open();
    view->tabs()->setCurrentIndex(3);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("authorizationStatus"))->text(), "拒否");
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("deniedNote"))->isVisible());
    QPushButton* openSettings = nullptr;
    // Found by its caption. If several buttons share it, the last one found wins.
    for (auto* button : view->findChildren<QPushButton*>())
        if (button->text() == "システム設定を開く")
            openSettings = button;
    ASSERT_NE(openSettings, nullptr);
    QTest::mouseClick(openSettings, Qt::LeftButton);
    ASSERT_EQ(shell_.openedUrls.size(), 1u);
    // The click goes through the fake shell, which records the URL instead of opening it.
    EXPECT_EQ(shell_.openedUrls[0].scheme(), "x-apple.systempreferences");
}

// Nothing is ever shown through it.
class NoDelivery : public platform::NotificationDelivery {
public:
    // Reports failure at once, so a delivery never succeeds.
    void deliver(const platform::NotificationRequest&, std::function<void(bool)> done) override { done(false); }
};

// Uses the real desktop center, which reads its permission state from a JSON file in the test's
// folder. Each row pairs a raw stored value with the expected label. Numbers outside the known
// statuses, fractions and huge values read as unknown. A quoted string or a missing key reads as
// the not-determined text.
TEST_F(SettingsViewTest, APermissionValueTheTabDoesNotKnowReadsAsUnknownAndSchedulesNothing)
{
    const std::filesystem::path stateFile = dir_.path() / "notifications.json";
    NoDelivery delivery;
    settings().setValue(keys::registeredItemCountCache, std::int64_t{3});
    // What the desktop keeps: a value from a later platform, a fraction, a
    // text. Only a missing value means nobody was asked yet.
    const std::pair<const char*, const char*> stored[] = {
        {"7", "不明"}, {"-2", "不明"}, {"2.5", "不明"}, {"1e12", "不明"}, {"\"2\"", "未確認"}, {nullptr, "未確認"}};
    for (const auto& [raw, shown] : stored) {
        SCOPED_TRACE(raw ? raw : "absent");
        QFile file(QString::fromStdString(stateFile.string()));
        // Truncated on every pass so that no earlier row's content remains in the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(raw ? QByteArray("{\"authorizationStatus\": ") + raw + "}" : QByteArray("{}"));
        file.close();
        // Constructed after the file is written so that it reads this row's value. The view is
        // declared after it, so the view is destroyed first at the end of each pass while its
        // callback still refers to this center.
        platform::DesktopNotificationCenter center(stateFile, delivery);
        auto view = std::make_unique<SettingsView>(
            settings(), center,
            [&center](bool enabled, std::int64_t count) {
                app::NotificationScheduler(center).reschedule(enabled, count);
            },
            shell_);
        view->show();
        view->tabs()->setCurrentIndex(3);
        auto* status = view->findChild<QLabel*>(QStringLiteral("authorizationStatus"));
        EXPECT_EQ(status->text(), QString::fromUtf8(shown));
        // Only the rows that read as unknown go on to exercise the toggle.
        if (std::string_view(shown) != "不明")
            continue;
        // Off and on again: the reminder is removed and none is scheduled,
        // and the unknown permission is not asked for again.
        auto* toggle = view->findChild<QCheckBox*>(QStringLiteral("weeklyReminderEnabled"));
        clickIndicator(toggle);
        clickIndicator(toggle);
        EXPECT_TRUE(settings().value(keys::weeklyReminderEnabled));
        EXPECT_TRUE(center.pendingNotificationRequests().empty());
        EXPECT_EQ(status->text(), "不明");
        EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("deniedNote"))->isVisible());
    }
}

TEST_F(SettingsViewTest, ASettingThatCannotBeWrittenIsToldLoggedAndNotShownAsChanged)
{
    center_.status = NotificationAuthorizationStatus::authorized;
    settings().setValue(keys::registeredItemCountCache, std::int64_t{3});
    auto view = open();
    // One second earlier, so that log entries written during this test fall after the cut-off.
    const auto since = std::chrono::system_clock::now() - std::chrono::seconds(1);
    // The settings file cannot be replaced any more (a folder took its name;
    // permissions would not stop the root user the tests may run as).
    const std::filesystem::path file = settings().file();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    QSignalSpy announced(&platform::SettingsNotifier::instance(), &platform::SettingsNotifier::changed);

    // The alert may appear only after the event loop runs, hence the wait. Waiting again after
    // accepting makes sure the next check cannot find this same box.
    auto expectAlert = [&](const char* what) {
        SCOPED_TRACE(what);
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            alert = view->window()->findChild<QMessageBox*>(QStringLiteral("settingNotSaved"));
            return alert && alert->isVisible();
        }));
        EXPECT_EQ(alert->text(), "設定を保存できませんでした。変更は反映されていません。");
        EXPECT_EQ(alert->informativeText(), QStringLiteral("保存先: ") + QString::fromStdString(file.string()));
        alert->accept();
        ASSERT_TRUE(waitUntil([&] { return !view->window()->findChild<QMessageBox*>(QStringLiteral("settingNotSaved")); }));
    };

    // A failed write must leave the previous choice selected.
    clickIndicator(view->findChild<QRadioButton*>(QStringLiteral("reduction")));
    expectAlert("ratio");
    EXPECT_TRUE(view->findChild<QRadioButton*>(QStringLiteral("remaining"))->isChecked());
    EXPECT_FALSE(view->findChild<QRadioButton*>(QStringLiteral("reduction"))->isChecked());

    view->tabs()->setCurrentIndex(3);
    auto* toggle = view->findChild<QCheckBox*>(QStringLiteral("weeklyReminderEnabled"));
    // The toggle stays checked, and no reschedule happens.
    clickIndicator(toggle);
    expectAlert("reminder");
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(reschedules_.empty());  // nothing changed, so nothing is rescheduled

    view->tabs()->setCurrentIndex(4);
    // An increment from 90 would give 91; the stepper stays at 90 because the write fails.
    press(*view, "logRetentionDays", "increment");
    expectAlert("retention");
    EXPECT_EQ(stepperText(*view, "logRetentionDays"), "90 日");

    EXPECT_EQ(announced.size(), 0);  // no open window follows a change that did not happen
    // The three failed writes (ratio, reminder, retention) must each leave one "ui" log entry that
    // names the setting and where it was not saved.
    int logged = 0;
    for (const auto& entry : platform::LogStore::currentProcess().entries(since))
        if (entry.category == "ui" && entry.message.starts_with("setting ") &&
            entry.message.find(" not saved to ") != std::string::npos)
            ++logged;
    EXPECT_EQ(logged, 3);
}

// The algorithm and compression tabs tell where the data goes on this machine,
// in words and units a user reads, not the other platform's field names.
TEST_F(SettingsViewTest, TheStorageTabsSpeakOfThisMachineInOneKindOfUnit)
{
    auto view = open();
    const QStringList algorithm = labelTexts(view->tabs()->widget(1));
    const QStringList compression = labelTexts(view->tabs()->widget(2));
    for (const QString& text : algorithm + compression) {
        for (const char* word : {"リソースフォーク", "ResourceFork", "uncompressed_size", "xattr", "Bundle ID", "BSD 名",
                                 "Apple Silicon", "macOS の透過圧縮"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << word << " in " << text.toStdString();
        // A figure in bytes comes with its KiB, never alone beside them.
        if (text.contains("バイト")) {
            EXPECT_TRUE(text.contains("KiB")) << text.toStdString();
        }
    }
    EXPECT_TRUE(algorithm.contains("インライン → データ領域への切替"));
    EXPECT_TRUE(algorithm.contains("16 KiB（16,384 バイト）を超えるとき"));
    EXPECT_TRUE(algorithm.contains("約 3.7 KiB（3,802 バイト）"));
    EXPECT_TRUE(algorithm.contains("64 KiB（65,536 バイト）"));
}

TEST_F(SettingsViewTest, RetentionSteppersMoveByTheirStepsAndStopAtTheirBounds)
{
    // Installed before the view is opened, so that the view's labels are created under a font
    // whose digits differ in width. Held in an optional so it can be dropped before pressing,
    // which restores the application font.
    std::optional<ProportionalDigitsFont> proportional(std::in_place);
    auto view = open();
    // The numbers change under the buttons: their digits keep one width.
    if (proportional->found()) {
        for (const char* stepper : {"logRetentionDays", "logRetentionMaxCount"}) {
            EXPECT_TRUE(hasMonospacedDigits(
                view->findChild<QWidget*>(QString::fromLatin1(stepper))->findChild<QLabel*>("value")->font()))
                << stepper;
        }
    }
    proportional.reset();
    // Days move by 1 (90 to 91) and the count by 1000 (10000 to 11000).
    press(*view, "logRetentionDays", "increment");
    EXPECT_EQ(stepperText(*view, "logRetentionDays"), "91 日");
    EXPECT_EQ(settings().value(keys::logRetentionDays), 91);
    press(*view, "logRetentionMaxCount", "increment");
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "11000 件");
    EXPECT_EQ(settings().value(keys::logRetentionMaxCount), 11000);

    // Near the bounds.
    view.reset();
    settings().setValue(keys::logRetentionDays, std::int64_t{364});
    settings().setValue(keys::logRetentionMaxCount, std::int64_t{100});
    view = open();
    press(*view, "logRetentionDays", "increment", 3);
    EXPECT_EQ(stepperText(*view, "logRetentionDays"), "365 日");
    EXPECT_EQ(settings().value(keys::logRetentionDays), 365);
    // The count's lower bound is 100, so a decrement stays at 100. An increment from there gives
    // 1100, since the step is added and not rounded to a multiple of 1000.
    press(*view, "logRetentionMaxCount", "decrement");
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "100 件");
    press(*view, "logRetentionMaxCount", "increment");
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "1100 件");

    view.reset();
    settings().setValue(keys::logRetentionDays, std::int64_t{2});
    settings().setValue(keys::logRetentionMaxCount, std::int64_t{99500});
    view = open();
    press(*view, "logRetentionDays", "decrement", 3);
    EXPECT_EQ(settings().value(keys::logRetentionDays), 1);
    // 99500 + 1000 = 100500 clamps to 100000, and the second press stays there. A decrement then
    // gives 99000.
    press(*view, "logRetentionMaxCount", "increment", 2);
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "100000 件");
    press(*view, "logRetentionMaxCount", "decrement");
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "99000 件");
}

// Out-of-range stored values are displayed unchanged. The first press applies the step and then
// clamps: 500 − 1 = 499 becomes the maximum 365, while 0 + 1000 = 1000 is already inside the
// range.
TEST_F(SettingsViewTest, StoredRetentionOutsideTheRangeIsShownAsStoredAndTheFirstPressBringsItIn)
{
    settings().setValue(keys::logRetentionDays, std::int64_t{500});
    settings().setValue(keys::logRetentionMaxCount, std::int64_t{0});
    auto view = open();
    EXPECT_EQ(stepperText(*view, "logRetentionDays"), "500 日");
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "0 件");
    press(*view, "logRetentionDays", "decrement");
    EXPECT_EQ(stepperText(*view, "logRetentionDays"), "365 日");
    press(*view, "logRetentionMaxCount", "increment");
    EXPECT_EQ(stepperText(*view, "logRetentionMaxCount"), "1000 件");
}

}  // namespace
}  // namespace kelvane::ui::test
