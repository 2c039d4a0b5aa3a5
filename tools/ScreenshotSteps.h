// SPDX-License-Identifier: MIT
#pragma once

// The steps every screenshot program takes: let the windows paint, wait for a
// state, save a picture and say where it went, and lay out sample files.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <QString>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kelvane::tools {

// Runs the event loop until `condition` holds; false when it still does not
// after `milliseconds`.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 30'000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets the windows lay out and paint for a while.
inline void settle(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

// Writes FILE.exempt beside a picture whose top left corner is `origin` on
// the screen: a line "x y w h" for each disabled control on it (and each
// disabled item of an open menu), whose faint text the contrast check
// (tools/contrast_check) leaves out, and for the style's clear button of a
// field.
inline void writeExemptions(const std::filesystem::path& file, QPoint origin, QSize size)
{
    std::ofstream out(file.string() + ".exempt");
    const QRect picture(QPoint(0, 0), size);
    const auto note = [&](const QRect& onScreen) {
        const QRect r = onScreen.translated(-origin);
        if (r.intersects(picture))
            out << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << '\n';
    };
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->isVisible())
            continue;
        if (!w->isEnabled() && !(w->parentWidget() && !w->parentWidget()->isEnabled()))
            note(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
        // The clear button the style draws at a field's end, while it holds text.
        if (auto* field = qobject_cast<QLineEdit*>(w); field && field->isClearButtonEnabled() && !field->text().isEmpty())
            note(QRect(field->mapToGlobal(QPoint(field->width() - field->height(), 0)),
                       QSize(field->height(), field->height())));
        if (auto* menu = qobject_cast<QMenu*>(w))
            for (QAction* action : menu->actions())
                if (!action->isEnabled() && !action->isSeparator())
                    note(menu->actionGeometry(action).translated(menu->mapToGlobal(QPoint(0, 0))));
    }
}

// Prints "saved FILE", or "FAILED FILE" where the picture could not be
// written; `origin` is where the picture's top left corner is on the screen.
inline void savePicture(const QPixmap& picture, const std::filesystem::path& file, QPoint origin = {})
{
    const bool saved = picture.save(QString::fromStdString(file.string()));
    writeExemptions(file, origin, picture.size());
    std::printf("%s %s\n", saved ? "saved" : "FAILED", file.c_str());
}

// The picture of `widget` with where it is on the screen.
inline void saveWidget(QWidget* widget, const std::filesystem::path& file)
{
    savePicture(widget->grab(), file, widget->mapToGlobal(QPoint(0, 0)));
}

inline QPixmap wholeScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0);
}

// A file of `size` bytes of `fill`, last written `daysOld` days ago.
inline void writeFile(const std::filesystem::path& path, std::size_t size, char fill = 'k', int daysOld = 0)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    if (daysOld > 0)
        std::filesystem::last_write_time(path,
                                         std::filesystem::last_write_time(path) - std::chrono::hours(24 * daysOld));
}

}  // namespace kelvane::tools
