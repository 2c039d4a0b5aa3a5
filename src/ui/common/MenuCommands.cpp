// SPDX-License-Identifier: MIT
#include "ui/common/MenuCommands.h"

#include "ui/common/Shell.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace kelvane::ui {

// Builds an action's object name from a fixed prefix and a suffix for each command, so refreshAll
// ends in ".refreshAll". A value outside the switch gets an empty suffix and only the prefix.
QString menuCommandName(MenuCommand command)
{
    const char* suffix = "";
    switch (command) {
    case MenuCommand::openAddPanel: suffix = "openAddPanel"; break;
    case MenuCommand::openWizard: suffix = "openWizard"; break;
    case MenuCommand::openSearch: suffix = "openSearch"; break;
    case MenuCommand::refreshAll: suffix = "refreshAll"; break;
    case MenuCommand::openStorageStatus: suffix = "openStorageStatus"; break;
    case MenuCommand::openLogScreen: suffix = "openLogScreen"; break;
    case MenuCommand::openAbout: suffix = "openAbout"; break;
    }
    return QStringLiteral("com.orbwright.kelvane.command.") + QLatin1String(suffix);
}

MenuCommandCenter& MenuCommandCenter::shared()
{
    // Created on first use and never deleted, so the center stays valid for receivers and actions
    // alive at any point, including shutdown.
    static MenuCommandCenter* center = new MenuCommandCenter;
    return *center;
}

// Every connected receiver hears each post. Each receiver runs its own callback only if it handles
// the command, so a command handled by several receivers runs in each of them.
void MenuCommandCenter::post(MenuCommand command) { emit posted(command); }

MenuCommandReceiver::MenuCommandReceiver(Callbacks callbacks, QObject* owner)
    : QObject(owner), callbacks_(std::move(callbacks))
{
    // With this receiver as the context, the connection ends when the receiver is destroyed. The
    // handles check comes before at(), so at() never throws and an empty function is never called.
    connect(&MenuCommandCenter::shared(), &MenuCommandCenter::posted, this, [this](MenuCommand command) {
        if (handles(command))
            callbacks_.at(command)();
    });
}

bool MenuCommandReceiver::handles(MenuCommand command) const
{
    const auto it = callbacks_.find(command);
    // A command mapped to an empty function counts as not handled, the same as a command missing
    // from the map.
    return it != callbacks_.end() && it->second;
}

namespace {

QAction* addCommand(QMenu* menu, const MenuCommandReceiver& receiver, MenuCommand command, const QString& title,
                    const QKeySequence& shortcut = {})
{
    // Returns nullptr and adds nothing when the receiver does not handle the command, so a menu
    // shows only the commands this window serves.
    if (!receiver.handles(command))
        return nullptr;
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    action->setObjectName(menuCommandName(command));
    // The action posts through the shared center instead of calling the callback directly, so
    // every receiver that handles the command responds.
    QObject::connect(action, &QAction::triggered, action, [command] { MenuCommandCenter::shared().post(command); });
    return action;
}

void addSeparatorBetween(QMenu* menu)
{
    // Adds a separator only after a non-separator entry. This avoids a separator at the top, or
    // two in a row, when the commands before it were skipped.
    if (!menu->actions().isEmpty() && !menu->actions().last()->isSeparator())
        menu->addSeparator();
}

// Without a browser the click would otherwise do nothing at all: the address
// is shown to be copied, with a button that copies it.
void tellNoBrowser(QWidget* window, Shell& shell, const QUrl& url)
{
    auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("ブラウザを起動できませんでした"),
                                  QStringLiteral("ブラウザを起動できませんでした。次のアドレスをブラウザで開いてください。\n\n") +
                                      url.toString(),
                                  QMessageBox::Ok, window);
    alert->setObjectName(QStringLiteral("noBrowser"));
    alert->setTextFormat(Qt::PlainText);
    alert->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = alert->addButton(QStringLiteral("アドレスをコピー"), QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyAddress"));
    // An action button would close the box; the copy keeps it open.
    QObject::disconnect(copy, &QAbstractButton::clicked, nullptr, nullptr);
    // The button copies the address without closing the box. It holds shell by reference, so shell
    // must outlive the box.
    QObject::connect(copy, &QPushButton::clicked, alert, [&shell, url] { shell.setClipboardText(url.toString()); });
    alert->setEscapeButton(QMessageBox::Ok);
    // With WA_DeleteOnClose, the box deletes itself when closed. open() shows it window-modal
    // without blocking, so tellNoBrowser returns at once.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

}  // namespace

void populateMenuBar(QMenuBar* bar, const MenuCommandReceiver& receiver, Shell& shell, std::function<void()> quit,
                     std::function<void()> openSettings)
{
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    addCommand(file, receiver, MenuCommand::openAddPanel, QStringLiteral("ファイル / フォルダを追加(&A)…"),
               QKeySequence(Qt::CTRL | Qt::Key_O));
    addCommand(file, receiver, MenuCommand::openWizard, QStringLiteral("容量解放ウィザード(&W)…"),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    addSeparatorBetween(file);
    addCommand(file, receiver, MenuCommand::openSearch, QStringLiteral("条件で検索(&F)…"), QKeySequence(Qt::CTRL | Qt::Key_F));
    addCommand(file, receiver, MenuCommand::refreshAll, QStringLiteral("一覧を更新(&R)"), QKeySequence(Qt::CTRL | Qt::Key_R));
    addSeparatorBetween(file);
    if (openSettings) {
        // The settings window is not a window command: it opens without a main window too.
        QAction* settings = file->addAction(QStringLiteral("設定(&S)…"));
        settings->setObjectName(QStringLiteral("settings"));
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        settings->setMenuRole(QAction::PreferencesRole);
        // Settings appear only when a callback is given. It is moved into the lambda, which the
        // action keeps for as long as the action lives.
        QObject::connect(settings, &QAction::triggered, settings, [openSettings = std::move(openSettings)] {
            openSettings();
        });
    }
    QAction* quitAction = file->addAction(QStringLiteral("終了(&Q)"));
    quitAction->setObjectName(QStringLiteral("quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    // Quit is always in the menu. An empty quit function makes the action do nothing when
    // triggered.
    QObject::connect(quitAction, &QAction::triggered, quitAction, [quit = std::move(quit)] {
        if (quit)
            quit();
    });

    // The information menu is created only when at least one of its two commands is handled, so it
    // is never empty.
    if (receiver.handles(MenuCommand::openStorageStatus) || receiver.handles(MenuCommand::openLogScreen)) {
        QMenu* info = bar->addMenu(QStringLiteral("情報(&I)"));
        addCommand(info, receiver, MenuCommand::openStorageStatus, QStringLiteral("ストレージ詳細(&S)…"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
        addCommand(info, receiver, MenuCommand::openLogScreen, QStringLiteral("履歴ログ(&L)…"),
                   QKeySequence(Qt::CTRL | Qt::Key_L));
    }

    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    addCommand(help, receiver, MenuCommand::openAbout, QStringLiteral("Kelvane について(&A)"));
    // openAbout is added a second time under another title. Both actions post the same command,
    // and ".usage" keeps their object names apart. Nothing is added if openAbout is not handled.
    if (QAction* usage = addCommand(help, receiver, MenuCommand::openAbout, QStringLiteral("Kelvane の使い方を見る(&U)"),
                                    QKeySequence(Qt::CTRL | Qt::Key_Question)))
        usage->setObjectName(usage->objectName() + QStringLiteral(".usage"));
    addSeparatorBetween(help);
    QAction* report = help->addAction(QStringLiteral("不具合 / 機能要望を送る(&R)…"));
    report->setObjectName(QStringLiteral("supportPage"));
    // shell and bar are captured, so both must outlive the action. An invalid address does
    // nothing. If the browser fails to open, the address is shown in a box over bar's window.
    QObject::connect(report, &QAction::triggered, report, [&shell, bar] {
        const QUrl url(QString::fromLatin1(supportPageUrl));
        if (url.isValid() && !shell.openUrl(url))
            tellNoBrowser(bar->window(), shell, url);
    });
}

}  // namespace kelvane::ui
