// SPDX-License-Identifier: MIT
// The screenshot contrast check (tools/contrast_check) finds faint text the
// way a reader meets it, and leaves readable text alone.
#include "ContrastMeasure.h"

#include "support/WidgetApplication.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include <gtest/gtest.h>

namespace kelvane::tools {
namespace {

// A window's worth of rows: each text in its colour on its row's colour.
struct Line {
    QString text;
    QColor ink;
    QColor row;
};

QImage drawn(const std::vector<Line>& lines)
{
    QImage image(420, 40 * static_cast<int>(lines.size()) + 20, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0x20, 0x20));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    int y = 10;
    for (const Line& line : lines) {
        painter.fillRect(QRect(0, y, 420, 34), line.row);
        painter.setPen(line.ink);
        painter.drawText(QRect(16, y, 400, 34), Qt::AlignVCenter | Qt::AlignLeft, line.text);
        y += 40;
    }
    return image;
}

std::size_t flaggedIn(const std::vector<Glyph>& glyphs, int top, int bottom)
{
    return static_cast<std::size_t>(std::count_if(glyphs.begin(), glyphs.end(), [&](const Glyph& g) {
        return g.box.top() >= top && g.box.bottom() <= bottom;
    }));
}

TEST(ContrastMeasureTest, FaintTextOnItsRowIsFoundAndReadableTextIsNot)
{
    kelvane::test::widgetApplication();
    const QColor alternateRow(0x5c, 0x5b, 0x5a), button(0x42, 0x42, 0x42), base(0x3d, 0x3d, 0x3d);
    const std::vector<Line> lines{
        {QStringLiteral("12 KB  2.1 MB  物理"), QColor(0x12, 0x60, 0x8a), alternateRow},  // the accent on a row
        {QStringLiteral("12 KB  2.1 MB  物理"), QColor(0xf9, 0xf9, 0xf9), alternateRow},
        {QStringLiteral("全削除"), QColor(0xd7, 0x37, 0x2f), button},  // red on a dark face
        {QStringLiteral("全削除"), QColor(0xf2, 0x9c, 0x97), button},
        {QStringLiteral("圧縮  解除"), QColor(0x12, 0x60, 0x8a), base},
        {QStringLiteral("圧縮  解除"), QColor(0x6c, 0xb4, 0xe0), base},
    };
    const QImage image = drawn(lines);
    const std::vector<Glyph> glyphs = unreadableGlyphs(image);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int top = 10 + 40 * static_cast<int>(i), bottom = top + 34;
        if (i % 2 == 0)
            EXPECT_GE(flaggedIn(glyphs, top, bottom), 1u) << lines[i].text.toStdString();
        else
            EXPECT_EQ(flaggedIn(glyphs, top, bottom), 0u) << lines[i].text.toStdString();
    }
    for (const Glyph& g : glyphs)
        EXPECT_LT(g.contrast, minimumContrast);

    // A disabled control listed as exempt is left out.
    const std::vector<Glyph> none = unreadableGlyphs(image, {QRect(0, 0, image.width(), image.height())});
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace kelvane::tools
