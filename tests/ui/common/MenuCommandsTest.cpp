// SPDX-License-Identifier: MIT
#include "ui/common/MenuCommands.h"

#include "support/FakeShell.h"
#include "support/MenuItem.h"
#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace kelvane::ui {
namespace {

// The open alert of `window` that tells the browser did not start, or nullptr.
QMessageBox* noBrowserAlert(const QMainWindow& window)
{
    // Alerts are found by object name, and only a visible one counts, so an alert that was closed
    // but still exists as a child reads as none.
    for (QMessageBox* box : window.findChildren<QMessageBox*>(QStringLiteral("noBrowser")))
        if (box->isVisible())
            return box;
    return nullptr;
}

TEST(MenuCommandsTest, TheReportItemOpensTheSupportPageOrShowsItsAddressToCopy)
{
    test::widgetApplication();
    test::FakeShell shell;
    QMainWindow window;
    // The receiver and menu bar take the fake shell, which records each opened URL and the
    // clipboard text and fails opens once openSucceeds is false.
    MenuCommandReceiver receiver({}, &window);
    populateMenuBar(window.menuBar(), receiver, shell, [] {});
    window.show();
    QAction* report = test::menuItem(window, QStringLiteral("supportPage"));
    ASSERT_NE(report, nullptr);
    const QString address = QString::fromLatin1(supportPageUrl);

    // With a browser: the page opens and nothing else shows.
    report->trigger();
    // Exactly one recorded URL shows that one trigger makes one attempt to open the page.
    ASSERT_EQ(shell.openedUrls.size(), 1u);
    EXPECT_EQ(shell.openedUrls.front().toString(), address);
    EXPECT_EQ(noBrowserAlert(window), nullptr);

    // Without one: the user is told, with the address to copy.
    shell.openSucceeds = false;
    report->trigger();
    // The failing attempt is still recorded, so the count reaches two before the alert is looked
    // for.
    EXPECT_EQ(shell.openedUrls.size(), 2u);
    QMessageBox* alert = noBrowserAlert(window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->text().contains("ブラウザを起動できませんでした")) << alert->text().toStdString();
    bool addressShown = false;
    // One label visible within the alert must end with a blank line and then the address, and must
    // be selectable by mouse; other labels may hold anything.
    for (const QLabel* label : alert->findChildren<QLabel*>())
        addressShown = addressShown || (label->isVisibleTo(alert) && label->text().endsWith("\n\n" + address) &&
                                        (label->textInteractionFlags() & Qt::TextSelectableByMouse));
    EXPECT_TRUE(addressShown) << "the address is shown on a line of its own, selectable";
    auto* copy = alert->findChild<QPushButton*>(QStringLiteral("copyAddress"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(shell.clipboard, address);
    // The same alert stays open after copying.
    EXPECT_EQ(noBrowserAlert(window), alert) << "copying leaves the address in view";
    // Escape closes it, and then no visible alert remains.
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_EQ(noBrowserAlert(window), nullptr);
}

}  // namespace
}  // namespace kelvane::ui
