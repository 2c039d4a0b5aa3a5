// SPDX-License-Identifier: MIT
#pragma once

// The palette a screenshot program draws in: the desktop's default, or a dark
// one when KELVANE_SCREENSHOT_PALETTE is "dark", as a dark desktop theme gives it.

#include "ui/common/TextStyles.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include <cstdlib>
#include <cstring>

namespace kelvane::tools {

inline void applyDarkPalette();

// Then keeps it readable, as the application does from its start.
inline void applyScreenshotPalette()
{
    const char* wanted = std::getenv("KELVANE_SCREENSHOT_PALETTE");
    if (wanted && std::strcmp(wanted, "dark") == 0)
        applyDarkPalette();
    ui::keepApplicationPaletteReadable();
}

inline void applyDarkPalette()
{
    // The darker scheme of a desktop's Qt settings tool, under Fusion: an
    // accent (#12608a) dark enough to vanish on the alternate rows
    // (#5c5b5a), which it must not.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor white(0xff, 0xff, 0xff);
    dark.setColor(QPalette::WindowText, white);
    dark.setColor(QPalette::Button, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::Light, QColor(0x97, 0x97, 0x97));
    dark.setColor(QPalette::Midlight, QColor(0x5e, 0x5c, 0x5b));
    dark.setColor(QPalette::Dark, QColor(0x30, 0x2f, 0x2e));
    dark.setColor(QPalette::Mid, QColor(0x4a, 0x49, 0x47));
    dark.setColor(QPalette::Text, white);
    dark.setColor(QPalette::BrightText, white);
    dark.setColor(QPalette::ButtonText, white);
    dark.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
    dark.setColor(QPalette::Window, QColor(0x22, 0x20, 0x20));
    dark.setColor(QPalette::Shadow, QColor(0xe7, 0xe4, 0xe0));
    dark.setColor(QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
    dark.setColor(QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9));
    dark.setColor(QPalette::Link, QColor(0x09, 0x86, 0xd3));
    dark.setColor(QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06));
    dark.setColor(QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a));
    dark.setColor(QPalette::ToolTipBase, QColor(0x3f, 0x3f, 0x36));
    dark.setColor(QPalette::ToolTipText, white);
    dark.setColor(QPalette::PlaceholderText, QColor(0xff, 0xff, 0xff, 0x80));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    QApplication::setPalette(dark);
}

}  // namespace kelvane::tools
