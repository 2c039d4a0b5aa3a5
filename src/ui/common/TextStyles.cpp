// SPDX-License-Identifier: MIT
#include "ui/common/TextStyles.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kelvane::ui {

namespace {

// Mixes each red, green and blue component linearly, `textShare` of `text` and the rest of
// `background`; the result is opaque whatever the inputs' alpha. For example, black text on a
// white window at 0.65 gives 0 × 0.65 + 1 × 0.35 = 0.35 in every channel.
QColor blend(const QColor& text, const QColor& background, qreal textShare)
{
    const auto mix = [&](float a, float b) { return float(a * textShare + b * (1 - textShare)); };
    return QColor::fromRgbF(mix(text.redF(), background.redF()), mix(text.greenF(), background.greenF()),
                            mix(text.blueF(), background.blueF()));
}

}  // namespace

QColor secondaryColor(const QPalette& palette)
{
    // 0.65: at 0.6 grey text on a light desktop's off-white window came out
    // at a contrast of 4.4, under the 4.5 body text wants.
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.65);
}

// Blends less of the text in than secondaryColor does, so tertiary text sits nearer the
// background: black on white gives 0.62 in each channel, against 0.35 for secondary.
QColor tertiaryColor(const QPalette& palette)
{
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.38);
}

namespace {

// Keeps a widget's text in the secondary colour of the palette around it.
// The widget's own palette cannot be the source: its text colour is the one
// set here, so only the parent's (or the application's) tells a change.
class SecondaryText final : public QObject {
public:
    // Parented to the widget, so it is destroyed with it. The object name is how setSecondaryText
    // finds an existing keeper, and apply runs at once so the colour is right before any event
    // arrives.
    explicit SecondaryText(QWidget* widget) : QObject(widget), widget_(widget)
    {
        setObjectName(QStringLiteral("secondaryText"));
        widget->installEventFilter(this);
        apply();
    }

protected:
    // A new parent or application palette can change the surroundings. A PaletteChange raised by
    // apply's own setPalette is skipped through `applying_`, because it arrives synchronously and
    // would otherwise recurse. Returning false lets the widget handle every event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ &&
            (event->type() == QEvent::ParentChange || event->type() == QEvent::ApplicationPaletteChange ||
             (event->type() == QEvent::PaletteChange && !applying_)))
            apply();
        return false;
    }

private:
    // Takes the colour from the parent's palette, or the application's for this widget when it has
    // no parent. On a widget that fills its own background, the colour is then pushed to a
    // contrast that reads on that fill.
    void apply()
    {
        const QPalette around =
            widget_->parentWidget() ? widget_->parentWidget()->palette() : QApplication::palette(widget_);
        QPalette own = widget_->palette();
        QColor color = secondaryColor(around);
        // On a background of its own (a box), readable there.
        if (widget_->autoFillBackground())
            color = readableOn(color, own.color(widget_->backgroundRole()));
        // Skipping an unchanged palette avoids a setPalette whose PaletteChange would only bring
        // apply back here.
        if (own.color(QPalette::WindowText) == color && own.color(QPalette::Text) == color)
            return;
        own.setColor(QPalette::WindowText, color);
        own.setColor(QPalette::Text, color);
        applying_ = true;
        widget_->setPalette(own);
        applying_ = false;
    }

    QWidget* widget_;
    bool applying_ = false;
};

}  // namespace

// Idempotent: a keeper found among the widget's direct children is reused, so repeated calls never
// stack filters. Deleting the keeper also removes its event filter, and the empty palette lets the
// widget inherit its surroundings' text colour again.
void setSecondaryText(QWidget* widget, bool secondary)
{
    auto* kept = widget->findChild<QObject*>(QStringLiteral("secondaryText"), Qt::FindDirectChildrenOnly);
    if (secondary && !kept)
        new SecondaryText(widget);
    if (!secondary && kept) {
        delete kept;
        widget->setPalette(QPalette());
    }
}

namespace {

// Converts one sRGB component in 0–1 to linear light: a straight line near black, a 2.4 power
// curve above it.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Weighted sum of the linearised channels after converting any colour spec to RGB: white gives 1
// and black 0, with green weighing most.
double luminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

}  // namespace

// Symmetric in its arguments. Black against white gives (1 + 0.05) / (0 + 0.05) = 21, and two
// equal colours give 1.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Alpha is dropped first because contrast is measured between opaque colours. With the default
// minimum the target becomes 5.0, and a colour already reaching it comes back unchanged.
QColor readableOn(const QColor& wanted, const QColor& background, double minimum)
{
    // Half a step above the minimum: a glyph's thin strokes are drawn
    // blended with the background, lighter than its colour.
    minimum += 0.5;
    const QColor opaque = QColor(wanted.rgb());
    if (contrastRatio(opaque, background) >= minimum)
        return opaque;
    // Towards white on a dark background, towards black on a light one; the
    // other way when that way cannot reach the contrast at all.
    const bool darkBackground = luminance(background) < 0.18;
    const double white = contrastRatio(Qt::white, background), black = contrastRatio(Qt::black, background);
    const bool lighten = darkBackground ? white >= minimum || white >= black : !(black >= minimum || black >= white);
    float h, s, l, a;
    opaque.getHslF(&h, &s, &l, &a);
    // The least change of lightness that reaches the contrast.
    float low = l, high = lighten ? 1.0f : 0.0f;
    QColor best = QColor::fromHslF(h, s, high);
    for (int i = 0; i < 24; ++i) {
        const float mid = (low + high) / 2;
        const QColor candidate = QColor::fromHslF(h, s, mid);
        if (contrastRatio(candidate, background) >= minimum) {
            best = candidate;
            high = mid;
        } else {
            low = mid;
        }
    }
    return best.toRgb();
}

// Each background's adjustment is tried in the order given, and the first that also reads on every
// other background wins. The check uses plain readableContrast, while readableOn aims half a step
// higher on its own background. An empty list returns `fallback`.
QColor readableOnEach(const QColor& wanted, std::initializer_list<QColor> backgrounds, const QColor& fallback)
{
    const auto servesAll = [&](const QColor& candidate) {
        return std::all_of(backgrounds.begin(), backgrounds.end(), [&](const QColor& background) {
            return contrastRatio(candidate, background) >= readableContrast;
        });
    };
    for (const QColor& background : backgrounds)
        if (const QColor candidate = readableOn(wanted, background); servesAll(candidate))
            return candidate;
    return fallback;
}

// Same mix as blend with a double weight: `alpha` 1 gives the tint and 0 gives the background; the
// result is opaque.
QColor washed(const QColor& tint, const QColor& background, double alpha)
{
    const auto mix = [alpha](double t, double b) { return static_cast<float>(t * alpha + b * (1 - alpha)); };
    return QColor::fromRgbF(mix(tint.redF(), background.redF()), mix(tint.greenF(), background.greenF()),
                            mix(tint.blueF(), background.blueF()));
}

// Tested against the fill lightened by 40 %, the face's lightest part. Each step darkens by 6 %
// under light text and lightens under dark text. It stops once the target is met or after 40
// steps, whichever comes first.
QColor accentFill(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor text = palette.color(group, QPalette::HighlightedText);
    QColor fill = palette.color(group, QPalette::Highlight);
    for (int i = 0; i < 40 && contrastRatio(text, fill.lighter(140)) < readableContrast + 0.5; ++i)
        fill = luminance(text) > 0.5 ? fill.darker(106) : fill.lighter(106);
    return fill;
}

// Measured against the application palette's window colour, not any particular widget's.
QColor onWindow(const QColor& wanted) { return readableOn(wanted, QApplication::palette().color(QPalette::Window)); }

QColor readableOnRows(const QColor& wanted, const QPalette& palette)
{
    return readableOnEach(wanted, {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)},
                          palette.color(QPalette::Text));
}

namespace {

// Composites `top` over `bottom` by top's alpha, giving an opaque colour: 50 % black over white
// yields mid-grey.
QColor over(const QColor& top, const QColor& bottom)
{
    const float a = top.alphaF();
    const auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

// Only the active and inactive groups are adjusted; disabled colours are left as the desktop gives
// them. Placeholder text may be translucent, so it is first composited over the field's base,
// since contrast is computed on opaque colours.
QPalette readablePalette(QPalette palette)
{
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor base = palette.color(group, QPalette::Base), window = palette.color(group, QPalette::Window);
        const QColor selectedText = palette.color(group, QPalette::HighlightedText);
        palette.setColor(group, QPalette::Highlight, readableOn(palette.color(group, QPalette::Highlight), selectedText));
        palette.setColor(group, QPalette::PlaceholderText,
                         readableOn(over(palette.color(group, QPalette::PlaceholderText), base), base));
        for (const auto role : {QPalette::Link, QPalette::LinkVisited})
            palette.setColor(group, role,
                             readableOnEach(palette.color(group, role), {base, window}, palette.color(group, QPalette::Text)));
    }
    return palette;
}

// Lives on the application object and watches it for palette changes. `applying_` ignores the
// change that its own setPalette announces.
class PaletteKeeper final : public QObject {
public:
    explicit PaletteKeeper(QObject* parent) : QObject(parent) { apply(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !applying_)
            apply();
        return false;
    }

private:
    void apply()
    {
        const QPalette now = QApplication::palette();
        const QPalette readable = readablePalette(now);
        // An already readable palette is left alone, which also ends any loop of palette changes.
        if (readable == now)
            return;
        applying_ = true;
        QApplication::setPalette(readable);
        applying_ = false;
    }
    bool applying_ = false;
};

}  // namespace

// The object name makes repeated calls no-ops, and without an application object nothing is
// installed.
void keepApplicationPaletteReadable()
{
    QApplication::style();  // its own palette comes first
    const QString name = QStringLiteral("readablePaletteKeeper");
    if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new PaletteKeeper(qApp);
    keeper->setObjectName(name);
    qApp->installEventFilter(keeper);
}

// Draws a 2-pixel antialiased rounded outline inset 3 pixels on every side. save/restore leaves
// the caller's pen, brush and hints unchanged.
void paintFocusRing(QPainter* painter, const QRect& button, const QColor& fill, const QPalette& palette)
{
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor text = palette.color(QPalette::ButtonText);
    const QColor ring = contrastRatio(accent, fill) >= contrastRatio(text, fill) ? accent : text;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(ring, 2.0);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(button).adjusted(3, 3, -3, -3), 3, 3);
    painter->restore();
}

// Colour components are 0–255 integers and alpha has three decimals: opaque red gives "rgba(255,
// 0, 0, 1.000)".
QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// True only when each digit 1 to 9 has, within qFuzzyCompare's tolerance, the same advance as 0.
bool hasMonospacedDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
            return false;
    return true;
}

QFont monospacedDigitsFont(const QFont& base)
{
    // Most desktop faces already draw tabular digits; the others give way to
    // the desktop's fixed-width face at the same size.
    if (hasMonospacedDigits(base))
        return base;
    QFont font = base;
    // The face the desktop's fixed font resolves to: its name is often an alias
    // ("monospace") that a list of families does not resolve.
    QStringList families{QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family()};
    // The base families follow as fallbacks for characters the fixed-width face lacks; size,
    // weight and style stay those of `base`.
    families << base.families();
    font.setFamilies(families);
    return font;
}

}  // namespace kelvane::ui
