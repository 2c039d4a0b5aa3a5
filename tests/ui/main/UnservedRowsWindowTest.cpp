// SPDX-License-Identifier: MIT
// What the window shows for files compressed where no kelvanefs mount serves
// them, and its action that mounts their folder again, as a user sees and
// presses them.
#include "MainWindowTestSupport.h"

#include "engine/Eligibility.h"
#include "engine/FileCompressor.h"
#include "operations/mounts/RegisteredMounts.h"
#include "ui/common/Popover.h"
#include "ui/main/ActionCell.h"
#include "support/KelvanefsMounts.h"
#include "support/ScopedEnvironment.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <sys/stat.h>

namespace kelvane::ui::test {
namespace {

using operations::MountKeeper;
using operations::MountKeeperSettings;
using operations::RegisteredMounts;

class UnservedRowsWindowTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first; everything below builds on its home_ folder.
        MainWindowFixture::SetUp();
        folder_ = home_ / "Docs";
        // The text is 60000 'z' bytes followed by "the end", 60007 bytes in all. Each read-back
        // compares the whole file against this, so a read that stops short or returns compressed
        // bytes fails.
        original_ = std::string(60000, 'z') + "the end";
        fs::create_directories(folder_);
        std::ofstream(folder_ / "packed.txt", std::ios::binary) << original_;
        makeFile(folder_ / "plain.txt");
        engine::FileCompressor{}.compressFile(folder_ / "packed.txt");  // the rule is still off
        // The socket of a mount goes to the test's own runtime folder.
        fs::create_directories(home_ / "run");
        ::chmod((home_ / "run").c_str(), 0700);
        // The environment override sits in an optional so TearDown can end it with reset() at a
        // chosen point. Until then, XDG_RUNTIME_DIR points at home_/run, which is kept private
        // with mode 0700.
        runtime_.emplace("XDG_RUNTIME_DIR", (home_ / "run").string());
        // The same kelvanefs binary is used by the keeper and by the tests that mount a folder
        // from a shell with QProcess.
        settings_.kelvanefs = fs::path(KELVANE_BINARY_DIR) / "kelvanefs";
        settings_.userUnits = false;  // no user manager in tests: kelvanefs is started here
        // The rule is turned on only after packed.txt was compressed above. TearDown turns it off
        // first, so it never carries over into later tests.
        engine::Eligibility::enforceMountRule(true);
    }

    void TearDown() override
    {
        engine::Eligibility::enforceMountRule(false);
        // The window closes before mounts_ is destroyed because model_ was handed mounts_'s raw
        // pointer in startWith.
        closeWindow();
        mounts_.reset();
        // Any kelvanefs mount left below the home is taken down while XDG_RUNTIME_DIR still names
        // the test's runtime folder. The override is ended only after that.
        kelvane::test::unmountKelvanefsBelow(home_.path());
        runtime_.reset();
        MainWindowFixture::TearDown();
    }

    // Registers the folder unless the caller already did (registered = true). It then builds the
    // RegisteredMounts from the container and a keeper made from settings, and gives it to the
    // model before the window opens. settings is taken by value, so a test edits settings_ first
    // and then passes it in.
    void startWith(MountKeeperSettings settings, bool registered = false)
    {
        if (!registered)
            registerItem(folder_, true);
        mounts_ = std::make_unique<RegisteredMounts>(*container_, MountKeeper(std::move(settings)));
        model_->setMounts(mounts_.get());
        openWindow();
        // An ASSERT here leaves only this helper. The calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(waitFor([&] { return rowNamed("Docs").isValid(); }));
        // Expanding the folder puts its file rows into the table, so later cell lookups by file
        // name find them.
        window_->table()->expand(rowNamed("Docs"));
    }

    QString status(const std::string& name) const { return cellText(name, MainColumn::status); }

    // Clicks the row's first "操作" button as the mouse would.
    void pressActionOf(const std::string& name)
    {
        // The cell is scrolled into view first, so that visualRect gives on-screen coordinates the
        // click can use.
        const QModelIndex cell = rowNamed(name, MainColumn::action);
        window_->table()->scrollTo(cell);
        const QRect rect = window_->table()->visualRect(cell);
        const auto buttons = ActionCellDelegate::buttonsAt(cell);
        ASSERT_FALSE(buttons.empty());
        // The button rectangles are computed with the same layout call the cell uses, from the
        // cell rectangle, its buttons and the table font. The click then lands on the first
        // button's centre.
        const QRect button = ActionCell::buttonRects(rect, buttons, window_->table()->font()).front();
        QTest::mouseClick(window_->table()->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    }

    // Clicks the status cell and gives the popover's explanation.
    QString popoverText(const std::string& name)
    {
        const QModelIndex cell = rowNamed(name, MainColumn::status);
        window_->table()->scrollTo(cell);
        QTest::mouseClick(window_->table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          window_->table()->visualRect(cell).center());
        // A missing popover yields a placeholder string instead of a null dereference, so the
        // caller's EXPECT prints what went wrong.
        if (!waitFor([&] { return window_->popover() != nullptr; }))
            return QStringLiteral("<no popover>");
        return window_->popover()->findChild<QLabel*>(QStringLiteral("explanation"))->text();
    }

    // Reads all of packed.txt at its path inside the folder. The tests expect this to equal
    // original_ whenever the folder is mounted.
    std::string readThroughTheFolder() const
    {
        std::ifstream in(folder_ / "packed.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder_;
    std::string original_;
    MountKeeperSettings settings_;
    // Held in an optional so TearDown can end the override after the mounts are gone.
    std::optional<kelvane::test::ScopedEnvironment> runtime_;
    std::unique_ptr<RegisteredMounts> mounts_;
};

TEST_F(UnservedRowsWindowTest, WhereNothingCanBeMountedTheFolderRowSaysWhyAndOffersTheMountAlone)
{
    // The device tool points at a path that does not exist. The keeper's mount therefore fails,
    // with the device reason that the popovers, alert and notice all check for.
    settings_.tools.device = home_ / "no-such-device";
    startWith(settings_);
    // The folder's state is that no mount serves it, with the reason a click away.
    ASSERT_TRUE(waitFor([&] {
        // The compressed file and the folder show as unmounted. plain.txt stays merely
        // uncompressed, since it has nothing that needs a mount to read.
        return status("packed.txt") == QStringLiteral("⚠ 未マウント") && status("plain.txt") == QStringLiteral("○ 未圧縮") &&
               status("Docs") == QStringLiteral("⚠ 未マウント");
    })) << status("Docs").toStdString() << " / " << status("packed.txt").toStdString() << " / "
        << status("plain.txt").toStdString();
    // Its counts follow once the folder's summary has caught up with its files.
    const auto tip = [&] { return rowNamed("Docs", MainColumn::status).data(Qt::ToolTipRole).toString(); };
    // The tooltip is expected to count 1 unmounted file, because only packed.txt of the two files
    // was compressed.
    ASSERT_TRUE(waitFor([&] { return tip().contains(QStringLiteral("未マウント: 1 件")); })) << tip().toStdString();
    EXPECT_TRUE(tip().startsWith(QStringLiteral("kelvanefs のマウント外"))) << tip().toStdString();

    // One action, the mount, on the folder's row, in the cell and in its menu;
    // none on its files, where a run could only fail.
    const auto buttons = ActionCellDelegate::buttonsAt(rowNamed("Docs", MainColumn::action));
    // Exactly one button: the mount action and nothing else.
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].kind, RowAction::mount);
    EXPECT_EQ(buttons[0].title, QStringLiteral("マウント"));
    EXPECT_TRUE(ActionCellDelegate::buttonsAt(rowNamed("packed.txt", MainColumn::action)).empty());
    EXPECT_TRUE(ActionCellDelegate::buttonsAt(rowNamed("plain.txt", MainColumn::action)).empty());
    {
        // The context menu is built for the Docs row's id. The unique_ptr deletes it when this
        // block ends.
        std::unique_ptr<QMenu> menu(window_->makeContextMenu({rows().row(rowNamed("Docs"))->id}));
        ASSERT_NE(menu, nullptr);
        QAction* mount = menu->findChild<QAction*>(QStringLiteral("rowMount"));
        ASSERT_NE(mount, nullptr);
        EXPECT_EQ(mount->text(), QStringLiteral("マウント(&M)"));
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("rowCompress")), nullptr);
        EXPECT_NE(menu->findChild<QAction*>(QStringLiteral("refreshSelection")), nullptr) << "beside the others";
    }
    // Selected, the folder gives the bottom bar nothing to run.
    window_->table()->selectIds({rows().row(rowNamed("Docs"))->id});
    auto* bulkCompress = window_->findChild<QPushButton*>(QStringLiteral("bulkCompress"));
    ASSERT_NE(bulkCompress, nullptr);
    // With only the unserved folder selected, the bulk button counts 0 items and stays disabled.
    ASSERT_TRUE(waitFor([&] { return bulkCompress->text() == QStringLiteral("一括圧縮 (0)"); }))
        << bulkCompress->text().toStdString();
    EXPECT_FALSE(bulkCompress->isEnabled());

    // The popovers give the keeper's refusal: the folder's and its plain
    // file's say why nothing there is compressed, the compressed file's what
    // other programs read.
    ASSERT_TRUE(waitFor([&] { return !mounts_->isWorking() && mounts_->outcome(folder_); }));
    // The folder and its plain file give the same explanation, and each popover offers a mount
    // button.
    for (const char* name : {"Docs", "plain.txt"}) {
        const QString why = popoverText(name);
        EXPECT_TRUE(why.contains(QStringLiteral("ここのファイルは圧縮しません"))) << name << ": " << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("理由: FUSE のデバイスがない"))) << name << ": " << why.toStdString();
        // The reason's detail must keep real line breaks, not the two characters backslash and n.
        EXPECT_TRUE(why.contains(QStringLiteral("\n詳細: "))) << "the reason's lines stay lines: " << why.toStdString();
        EXPECT_FALSE(why.contains(QStringLiteral("\\n"))) << why.toStdString();
        // popoverText may have returned its placeholder, so the popover is checked before it is
        // used.
        ASSERT_NE(window_->popover(), nullptr);
        EXPECT_NE(buttonNamed(window_->popover(), "mount"), nullptr) << name;
        window_->popover()->close();
    }
    const QString reason = popoverText("packed.txt");
    EXPECT_TRUE(reason.contains(QStringLiteral("kelvanefs のマウントがない場所"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("マウントできなかった理由: FUSE のデバイスがない"))) << reason.toStdString();
    window_->popover()->close();

    // The folder's button asks the keeper, whose refusal is said with its reason.
    int asked = 0;
    // Counts each report from the keeper, so the wait below knows the press reached it.
    QObject::connect(mounts_.get(), &RegisteredMounts::changed, [&] { ++asked; });
    pressActionOf("Docs");
    // Both are needed: the keeper must have reported, and the model must hold the resulting error.
    ASSERT_TRUE(waitFor([&] { return asked >= 1 && model_->errorMessage(); }));
    auto* alert = window_->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QStringLiteral("やり直せませんでした"))) << alert->text().toStdString();
    EXPECT_TRUE(alert->text().contains(QStringLiteral("FUSE のデバイスがない"))) << alert->text().toStdString();
    alert->close();
    // Closing the alert clears the model's error. Waiting for that keeps it from leaking into the
    // later check that no error is set.
    ASSERT_TRUE(waitFor([&] { return !model_->errorMessage(); }));

    // A folder registered now is said to be registered, with what it lacks,
    // not as an error.
    const fs::path more = home_ / "More";
    makeFile(more / "one.txt");
    // A second folder registered while nothing can be mounted must produce a notice, not the error
    // alert.
    registerItem(more, true);
    ASSERT_TRUE(waitFor([&] { return window_->noticeAlert() != nullptr; }));
    QMessageBox* notice = window_->noticeAlert();
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("登録しました"));
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("登録しました。ただし kelvanefs をマウントできない")))
        << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(QStringLiteral("FUSE のデバイスがない"))) << notice->text().toStdString();
    EXPECT_EQ(window_->errorAlert(), nullptr);
    EXPECT_FALSE(model_->errorMessage());
    ASSERT_TRUE(waitFor([&] { return status("More") == QStringLiteral("⚠ 未マウント"); })) << status("More").toStdString();
}

TEST_F(UnservedRowsWindowTest, AKilledDaemonIsSeenWithoutARefreshAndTheFolderComesBackByItself)
{
    // These tests need real kelvanefs mounts and are skipped where they cannot be made.
    if (const auto why = kelvane::test::whyNoKelvanefsMounts())
        GTEST_SKIP() << "kelvanefs mounts cannot be made here: " << *why;
    startWith(settings_);
    // "1 / 2" means one of the folder's two files is compressed.
    ASSERT_TRUE(waitFor([&] { return status("packed.txt") == QStringLiteral("● 圧縮済み") && status("Docs") == QStringLiteral("1 / 2"); }))
        << status("packed.txt").toStdString() << " / " << status("Docs").toStdString();
    ASSERT_EQ(readThroughTheFolder(), original_);
    // The folder's sizes are kept so they can be compared after the daemon dies and after the
    // folder is mounted again.
    const QString logical = cellText("Docs", MainColumn::logicalSize);
    const QString physical = cellText("Docs", MainColumn::physicalSize);
    auto* reduction = window_->findChild<QLabel*>(QStringLiteral("currentReduction"));
    ASSERT_NE(reduction, nullptr);

    // Killed, the daemon is seen gone without a press of "更新".
    ASSERT_TRUE(kelvane::test::killKelvanefsDaemon(folder_));
    const auto unserved = [&](const char* name) { return status(name) == QStringLiteral("⚠ 未マウント"); };
    // The daemon's death must show up without a refresh, so the wait is given up to 30 seconds.
    ASSERT_TRUE(waitFor([&] { return unserved("Docs") && unserved("packed.txt") && unserved("plain.txt"); }, 30s))
        << status("Docs").toStdString() << " / " << status("packed.txt").toStdString() << " / "
        << status("plain.txt").toStdString();
    EXPECT_FALSE(model_->errorMessage()) << "the mount's end is the rows' state, not an alert";
    // What cannot be read now is unknown, not 0; what was listed stays.
    EXPECT_EQ(cellText("Docs", MainColumn::logicalSize), logical);
    // The physical size can no longer be read, so it shows as a dash rather than 0. The logical
    // size listed earlier stays.
    EXPECT_EQ(cellText("Docs", MainColumn::physicalSize), QStringLiteral("—")) << "was " << physical.toStdString();
    EXPECT_EQ(cellText("Docs", MainColumn::ratio), QStringLiteral("—"));
    EXPECT_EQ(cellText("packed.txt", MainColumn::physicalSize), QStringLiteral("—"));
    ASSERT_TRUE(waitFor([&] { return reduction->text() == QStringLiteral("—"); })) << reduction->text().toStdString();
    // One mount action, on the folder's row.
    const auto buttons = ActionCellDelegate::buttonsAt(rowNamed("Docs", MainColumn::action));
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].kind, RowAction::mount);
    EXPECT_TRUE(ActionCellDelegate::buttonsAt(rowNamed("packed.txt", MainColumn::action)).empty());
    EXPECT_TRUE(ActionCellDelegate::buttonsAt(rowNamed("plain.txt", MainColumn::action)).empty());
    const QString reason = popoverText("Docs");
    EXPECT_TRUE(reason.contains(QStringLiteral("kelvanefs が終了しています"))) << reason.toStdString();
    window_->popover()->close();

    // "更新" reads what it can: the same, not a loss.
    for (QAction* action : window_->findChild<QToolBar*>(QStringLiteral("toolbar"))->actions())
        if (action->text() == QStringLiteral("更新"))
            action->trigger();
    // Waits until no row spins, meaning the refresh has finished, and the rows are still
    // unmounted.
    ASSERT_TRUE(waitFor([&] { return unserved("Docs") && unserved("packed.txt") && !anyRowSpins(); }, 30s))
        << status("Docs").toStdString() << " / " << status("packed.txt").toStdString();
    EXPECT_EQ(cellText("Docs", MainColumn::physicalSize), QStringLiteral("—"));
    EXPECT_EQ(cellText("Docs", MainColumn::ratio), QStringLiteral("—"));
    // The refresh keeps the two file rows listed before the daemon died.
    EXPECT_EQ(rows().rowCount(rowNamed("Docs")), 2) << "the files listed last stay";
    EXPECT_FALSE(model_->errorMessage());

    // Its button mounts the folder again, and the folder is read again.
    pressActionOf("Docs");
    ASSERT_TRUE(waitFor([&] {
        return status("packed.txt") == QStringLiteral("● 圧縮済み") && status("plain.txt") == QStringLiteral("○ 未圧縮") &&
               status("Docs") == QStringLiteral("1 / 2");
    })) << status("Docs").toStdString() << " / " << status("packed.txt").toStdString();
    EXPECT_FALSE(model_->errorMessage());
    // After the remount the physical size is read again and matches the figure from before the
    // kill.
    EXPECT_EQ(cellText("Docs", MainColumn::physicalSize), physical);
    EXPECT_EQ(readThroughTheFolder(), original_);

    // Killed again and mounted from a shell: the window loads the folder by itself.
    ASSERT_TRUE(kelvane::test::killKelvanefsDaemon(folder_));
    ASSERT_TRUE(waitFor([&] { return unserved("Docs"); }, 30s)) << status("Docs").toStdString();
    // Runs kelvanefs directly on the folder, as a user would from a shell, and expects exit code
    // 0.
    ASSERT_EQ(QProcess::execute(QString::fromStdString(settings_.kelvanefs.string()),
                                {QString::fromStdString(folder_.string())}),
              0);
    // The window must reload the folder on its own, with both file rows back.
    ASSERT_TRUE(waitFor([&] { return status("Docs") == QStringLiteral("1 / 2") && rows().rowCount(rowNamed("Docs")) == 2; }, 30s))
        << status("Docs").toStdString();
    EXPECT_EQ(status("packed.txt"), QStringLiteral("● 圧縮済み"));
    EXPECT_EQ(cellText("Docs", MainColumn::physicalSize), physical);
    EXPECT_FALSE(model_->errorMessage());
}

TEST_F(UnservedRowsWindowTest, AFolderWhoseMountDiedBeforeTheWindowOpenedIsLoadedOnceTheKeeperHealsIt)
{
    if (const auto why = kelvane::test::whyNoKelvanefsMounts())
        GTEST_SKIP() << "kelvanefs mounts cannot be made here: " << *why;
    // The folder is registered, mounted from a shell, read once and then has its daemon killed,
    // all before any window or keeper exists.
    registerItem(folder_, true);
    ASSERT_EQ(QProcess::execute(QString::fromStdString(settings_.kelvanefs.string()),
                                {QString::fromStdString(folder_.string())}),
              0);
    ASSERT_EQ(readThroughTheFolder(), original_);
    ASSERT_TRUE(kelvane::test::killKelvanefsDaemon(folder_));

    // Passing true stops startWith from registering the folder a second time.
    startWith(settings_, true);
    ASSERT_TRUE(waitFor([&] {
        return status("Docs") == QStringLiteral("1 / 2") && rows().rowCount(rowNamed("Docs")) == 2 &&
               status("packed.txt") == QStringLiteral("● 圧縮済み");
    }, 30s)) << status("Docs").toStdString();
    EXPECT_FALSE(model_->errorMessage());
    EXPECT_EQ(readThroughTheFolder(), original_);
}

}  // namespace
}  // namespace kelvane::ui::test
