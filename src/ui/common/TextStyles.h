// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <initializer_list>

class QPainter;
class QRect;

class QWidget;

namespace kelvane::ui {

// The text hierarchy of every window. Secondary and tertiary text are the
// palette's text colour blended towards the background, so they stay lighter
// than primary text in a light and a dark palette alike and keep their look
// where a colour loses its alpha (style sheets, pixmaps).
QColor secondaryColor(const QPalette& palette);
QColor tertiaryColor(const QPalette& palette);
// Draws `widget`'s text (a label, a note, a figure) in the secondary colour
// of the palette it sits in, and keeps doing so when the desktop's palette
// changes; `secondary` false gives it the palette's own text colour back.
// Every secondary text of the windows is set this way.
void setSecondaryText(QWidget* widget, bool secondary = true);
// The contrast of two opaque colours, 1 (the same) to 21 (black on white),
// by their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);
// Texts and symbols keep this contrast against what they are drawn on.
inline constexpr double readableContrast = 4.5;
// `wanted` made lighter or darker, its hue kept, until it stands out from
// `background` by `minimum` and half a step more; `wanted` itself when it
// already does. Every
// coloured text of the windows (green, orange, red, the accent) is drawn
// through it, so no palette of the desktop makes one unreadable.
QColor readableOn(const QColor& wanted, const QColor& background, double minimum = readableContrast);
// `wanted` readable on both colours of a table's rows (the palette's base and
// alternate base); the text colour when no one change serves both.
QColor readableOnRows(const QColor& wanted, const QPalette& palette);
// `wanted` readable on the application's window colour, where labels and
// symbols sit.
QColor onWindow(const QColor& wanted);
// The fill of an accent-coloured button: the palette's accent, darkened or
// lightened until the selection's text colour reads on all of the face the
// style draws with it (a gradient, lighter at its top).
QColor accentFill(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);
// `background` washed with `tint` at `alpha` (a tinted box's fill).
QColor washed(const QColor& tint, const QColor& background, double alpha);
// `wanted` readable on each of `backgrounds`; `fallback` when no one change
// serves them all.
QColor readableOnEach(const QColor& wanted, std::initializer_list<QColor> backgrounds, const QColor& fallback);
// Keeps the application's palette readable where the desktop's is not: the
// selection's text on the selection (the accent darkened or lightened),
// placeholder text and links on the fields. Now and after every change of
// the desktop's palette; called once the application exists.
void keepApplicationPaletteReadable();
// A keyboard focus ring inside `button` (a button's face filled with `fill`),
// in whichever of the palette's accent and text colours stands out from the
// fill more: the style's own ring is the accent, lost on an accent fill.
void paintFocusRing(QPainter* painter, const QRect& button, const QColor& fill, const QPalette& palette);

// A colour in style-sheet form, alpha included ("rgba(r, g, b, a)").
QString cssColor(const QColor& color);

// `base` for figures that change while they are watched: its digits all
// have the same advance, so a changing number never shifts the text after it.
QFont monospacedDigitsFont(const QFont& base);
bool hasMonospacedDigits(const QFont& font);

}  // namespace kelvane::ui
