// SPDX-License-Identifier: MIT
#include "ui/storage/StorageStyle.h"

#include "ui/common/Symbols.h"
#include "ui/common/TextStyles.h"

#include <QPainter>
#include <QPalette>

namespace kelvane::ui {
namespace storage_style {

QColor accent(const QWidget* widget)
{
    // The palette's highlight colour. Without a widget, a fixed colour is used instead.
    return widget ? widget->palette().color(QPalette::Highlight) : QColor(0x1e, 0x6f, 0xd9);
}

QColor secondary(const QWidget* widget)
{
    // Without a widget, the secondary colour is taken from a default QPalette.
    return secondaryColor(widget ? widget->palette() : QPalette());
}

// Readable on the window, whatever the desktop's palette.
QColor green() { return onWindow(QColor(0x28, 0xa7, 0x45)); }
QColor orange() { return onWindow(QColor(0xf5, 0x8a, 0x00)); }
QColor red() { return onWindow(QColor(0xe5, 0x39, 0x35)); }

// The three coloured tints map to their colours. secondary, and any value not listed, falls back
// to the widget's secondary colour.
QColor tintColor(volumes::CompressionAvailabilityVerdict::Tint tint, const QWidget* widget)
{
    switch (tint) {
    case volumes::CompressionAvailabilityVerdict::Tint::green: return green();
    case volumes::CompressionAvailabilityVerdict::Tint::orange: return orange();
    case volumes::CompressionAvailabilityVerdict::Tint::red: return red();
    case volumes::CompressionAvailabilityVerdict::Tint::secondary: break;
    }
    return secondary(widget);
}

QString typeText(const volumes::StorageVolume& volume)
{
    // Volumes flagged kelvanefs show a fixed name. Others show their file system type in upper
    // case.
    return volume.kelvanefs ? QStringLiteral("KELVANEFS") : QString::fromStdString(volume.fileSystemType).toUpper();
}

QString kelvanefsStateText(platform::KelvanefsMountHealth health)
{
    switch (health) {
    case platform::KelvanefsMountHealth::live: return QStringLiteral("稼働中");
    case platform::KelvanefsMountHealth::dead: return QStringLiteral("応答なし（マウントだけが残っています）");
    case platform::KelvanefsMountHealth::socketMissing: return QStringLiteral("ソケットがありません");
    }
    // Reached only for a health value not listed above, which gets empty text.
    return QString();
}

// Scales the base font's point size and sets a weight per style. A pixel-sized base, whose
// pointSizeF is -1, scales from 10 points. Example: a 12-point base with title2 gives 18.6 points,
// bold.
QFont font(TextStyle style, const QFont& base)
{
    QFont f = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    auto set = [&](qreal scale, QFont::Weight weight) {
        f.setPointSizeF(size * scale);
        f.setWeight(weight);
    };
    switch (style) {
    case TextStyle::title2: set(1.55, QFont::Bold); break;
    case TextStyle::title3: set(1.35, QFont::DemiBold); break;
    case TextStyle::headline: set(1.05, QFont::Bold); break;
    case TextStyle::subheadline: set(1.0, QFont::Normal); break;
    case TextStyle::body: set(1.0, QFont::Normal); break;
    case TextStyle::callout: set(0.95, QFont::Normal); break;
    case TextStyle::caption: set(0.85, QFont::Normal); break;
    case TextStyle::caption2: set(0.78, QFont::Normal); break;
    }
    return f;
}

}  // namespace storage_style

SymbolView::SymbolView(const QString& symbol, const QColor& color, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), size_(size)
{
    // A fixed size policy keeps the view at its square sizeHint of size_ by size_.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolView::sizeHint() const
{
    return {size_, size_};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Rendered at the widget's device pixel ratio and centred. Example: a 40-wide widget with size
    // 24 draws it 8 from the left.
    const QPixmap pixmap = symbolPixmap(symbol_, color_, size_, devicePixelRatioF());
    p.drawPixmap(QPointF((width() - size_) / 2.0, (height() - size_) / 2.0), pixmap);
}

}  // namespace kelvane::ui
